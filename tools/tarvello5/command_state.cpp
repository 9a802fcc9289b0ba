/*
 * Implements the state command, whose save and load actions each load the CLAP module and host one
 * plug-in. save applies an optional preset around plug-in creation, writes the bytes of the
 * plug-in's state save to FILE and reports the resulting preset. load reads FILE within a size
 * limit and passes it to the plug-in's state load, throwing with a reason if it is refused. On
 * success, load activates and deactivates the plug-in once. runState picks the action from the
 * first argument and parses the rest.
 */
#include "core/presets/preset_files.h"
#include "tools/tarvello5/clap_host.h"
#include "tools/tarvello5/clap_module.h"
#include "tools/tarvello5/commands.h"
#include "tools/tarvello5/hosted_plugin.h"
#include "tools/tarvello5/options.h"
#include "tools/tarvello5/platform.h"
#include "tools/tarvello5/preset_source.h"
#include "tools/tarvello5/tool_error.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace trvl::tool {

const char* const kStateHelp = R"(usage: tarvello5 state save [--preset NAME|ROW|FILE] [--module PATH] FILE
       tarvello5 state load [--module PATH] FILE

save creates a plug-in (with the preset, if given) and writes what its "clap.state"
save produces, as a DAW stores it in a project, to FILE.

load hands FILE (a saved state or a .fxp/.fxb preset file) to the state extension's load
and reports the preset name the plug-in then holds, or why it refused (exit 1).
)";

namespace {

// Prints one line. For "saved" an arrow points to the path; for any other verb the path follows
// "from". The factory row is shown only when it is not negative.
void printSummary(const char* verb, const PluginStateSummary& state, const std::string& path) {
    std::printf("%s \"%s\" %s %s", verb, state.presetName.c_str(), verb[0] == 's' ? "->" : "from",
                path.c_str());
    if (state.factoryRow >= 0) std::printf(" (factory row %d)", state.factoryRow);
    std::printf(", bypass %s\n", state.bypass ? "on" : "off");
}

int stateSave(const std::string& path, const std::optional<PresetRequest>& request,
              const std::string& modulePath) {
    // As in render, the preset is prepared before the module loads, and its two steps straddle the
    // HostedPlugin constructor.
    std::optional<PreparedPreset> preset;
    if (request) preset = preparePreset(*request);
    const auto module = ClapModule::load(modulePathOrDefault(modulePath));
    HostRecord host;
    if (preset) applyBeforeInit(*preset);
    HostedPlugin plugin(*module, host);
    if (preset) applyAfterInit(plugin, *preset);
    const std::vector<uint8_t> chunk = plugin.saveState();
    // The chunk is written to FILE as returned; its size is printed after the summary.
    writeFileBytes(path, chunk);
    printSummary("saved", summarizeState(plugin), path);
    std::printf("%zu bytes\n", chunk.size());
    return kExitOk;
}

int stateLoad(const std::string& path, const std::string& modulePath) {
    // The file is read, within the kMaxPresetFileSize limit, before the module loads, so a bad
    // path fails early.
    const std::vector<uint8_t> bytes = readFileBytes(path, kMaxPresetFileSize);
    const auto module = ClapModule::load(modulePathOrDefault(modulePath));
    HostRecord host;
    HostedPlugin plugin(*module, host);
    // A refusal becomes a failure that carries stateRefusalReason's account of the bytes, so the
    // exit code is non-zero.
    if (!plugin.loadState(bytes))
        throw failure("the plug-in refused " + path + ": " + stateRefusalReason(bytes));
    printSummary("loaded", summarizeState(plugin), path);
    // A loaded state must also survive the step into processing.
    plugin.activate(48000.0, 1, 512);
    plugin.deactivate();
    // "ok" is printed only after both activation and deactivation have returned.
    std::printf("ok\n");
    return kExitOk;
}

} // namespace

int runState(const std::vector<std::string>& arguments) {
    // The first argument must be the action, though help is also accepted there before any action
    // is named.
    if (arguments.empty()) throw usageError("state: save or load? (see tarvello5 state --help)");
    const std::string& action = arguments[0];
    if (action == "--help" || action == "-h") {
        std::fputs(kStateHelp, stdout);
        return kExitOk;
    }
    if (action != "save" && action != "load")
        throw usageError("state: unknown action \"" + action + "\" (see tarvello5 state --help)");

    // Options and FILE are parsed only from the arguments after the action.
    ArgList args(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    std::optional<PresetRequest> preset;
    std::string modulePath;
    std::vector<std::string> positionals;
    while (!args.done()) {
        if (args.flag("--help") || args.flag("-h")) {
            std::fputs(kStateHelp, stdout);
            return kExitOk;
        }
        // --preset is recognised only for save; under load it falls through to the unknown-option
        // error.
        if (action == "save" && args.option("--preset")) {
            preset = parsePresetArgument(args.value());
        } else if (args.option("--module")) {
            modulePath = args.value();
        } else if (args.atUnknownOption()) {
            throw usageError("state " + action + ": unknown option " + args.peek());
        } else {
            positionals.push_back(args.takePositional());
        }
    }
    // Exactly one FILE is required; none or several is a usage error.
    if (positionals.size() != 1)
        throw usageError("state " + action + " takes one FILE (see tarvello5 state --help)");
    if (action == "save") return stateSave(positionals[0], preset, modulePath);
    return stateLoad(positionals[0], modulePath);
}

} // namespace trvl::tool
