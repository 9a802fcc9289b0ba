/*
 * Implements the info command. It reads a module path from the arguments, loads that CLAP module,
 * and prints the entry's CLAP version and any VST3 info factories. It then builds each plug-in the
 * factory offers, one at a time, and prints its descriptor, audio and note ports, parameters,
 * extensions, editor, tail and latency. One HostRecord serves every plug-in, and each HostedPlugin
 * lives for one loop pass. The print helpers only read, except printGui, which briefly changes
 * what the host offers, and printExtensions, which activates and deactivates the plug-in to ask
 * its latency.
 */
#include "tools/tarvello5/clap_host.h"
#include "tools/tarvello5/clap_module.h"
#include "tools/tarvello5/commands.h"
#include "tools/tarvello5/hosted_plugin.h"
#include "tools/tarvello5/options.h"
#include "tools/tarvello5/tool_error.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace trvl::tool {

// Printed for --help or -h, after which runInfo returns success before any module is loaded.
const char* const kInfoHelp = R"(usage: tarvello5 info [--module PATH] [MODULE]

Loads the CLAP module (by default Tarvello5.clap beside this program) and prints its
descriptor, audio and note ports, every parameter (index, id, name, module, flags, min,
max, default and the default's display text), latency, tail and the extensions offered.
)";

// An empty path, which is what runInfo holds when neither --module nor a positional MODULE was
// given, falls back to defaultModulePath().
std::string modulePathOrDefault(const std::string& given) {
    return given.empty() ? defaultModulePath() : given;
}

// Converts a linear amplitude to decibels with two decimals: 0.5 gives 20 * log10(0.5) = "-6.02"
// and 1.0 gives "0.00". The negated test sends zero, negative values and NaN to "-inf" instead of
// into log10.
std::string decibelText(double linear) {
    if (!(linear > 0.0)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", 20.0 * std::log10(linear));
    return text;
}

namespace {

// Extension ids a plug-in may offer; the tool asks for each and lists the ones answered.
constexpr const char* kKnownExtensions[] = {
    CLAP_EXT_AUDIO_PORTS,
    "clap.audio-ports-config",
    "clap.audio-ports-activation/2",
    "clap.configurable-audio-ports/1",
    CLAP_EXT_NOTE_PORTS,
    "clap.note-name",
    CLAP_EXT_PARAMS,
    "clap.param-indication/4",
    CLAP_EXT_STATE,
    "clap.state-context/2",
    CLAP_EXT_LATENCY,
    CLAP_EXT_TAIL,
    CLAP_EXT_GUI,
    CLAP_EXT_TIMER_SUPPORT,
    CLAP_EXT_POSIX_FD_SUPPORT,
    "clap.render",
    "clap.voice-info",
    "clap.preset-load/2",
    "clap.remote-controls/2",
    "clap.context-menu/1",
    "clap.thread-pool",
    "clap.surround/4",
    "clap.ambisonic/3",
};

// Substitutes "(null)" for a null C string, so the printf calls never receive a null %s argument.
std::string orEmpty(const char* text) { return text != nullptr ? text : "(null)"; }

// Wraps the text in double quotes, so an empty string prints as "" and can be told apart from a
// null one, which prints as an unquoted (null).
std::string quoted(const char* text) {
    if (text == nullptr) return "(null)";
    std::string out(1, '"');
    out += text;
    out += '"';
    return out;
}

// Names each set bit by its position in the table, lowest bit first, joined with "|". For example,
// 0x21 (bits 0 and 5) gives "stepped|automatable". Bits past the 17 names print as "bitN", and a
// value with no bits set prints as "-".
std::string paramFlagsText(uint32_t flags) {
    static const char* const names[] = {
        "stepped",          "periodic",      "hidden",       "readonly",         "bypass",
        "automatable",      "auto-per-note", "auto-per-key", "auto-per-channel", "auto-per-port",
        "modulatable",      "mod-per-note",  "mod-per-key",  "mod-per-channel",  "mod-per-port",
        "requires-process", "enum"};
    std::string text;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if ((flags & (1u << bit)) == 0) continue;
        if (!text.empty()) text += "|";
        text += bit < std::size(names) ? names[bit] : "bit" + std::to_string(bit);
    }
    return text.empty() ? "-" : text;
}

// Works like paramFlagsText with the audio port flag names; for example, 0x11 gives "main|bit4".
std::string audioPortFlagsText(uint32_t flags) {
    static const char* const names[] = {"main", "64-bit", "prefers-64-bit", "common-sample-size"};
    std::string text;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if ((flags & (1u << bit)) == 0) continue;
        if (!text.empty()) text += "|";
        text += bit < std::size(names) ? names[bit] : "bit" + std::to_string(bit);
    }
    return text.empty() ? "-" : text;
}

// Used for both the supported-dialects mask and the preferred dialect; a value with one bit set
// prints as a single name.
std::string dialectsText(uint32_t dialects) {
    static const char* const names[] = {"clap", "midi", "midi-mpe", "midi2"};
    std::string text;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if ((dialects & (1u << bit)) == 0) continue;
        if (!text.empty()) text += "|";
        text += bit < std::size(names) ? names[bit] : "bit" + std::to_string(bit);
    }
    return text.empty() ? "-" : text;
}

// CLAP_INVALID_ID marks a port with no in-place partner and prints as "none".
std::string idText(clap_id id) { return id == CLAP_INVALID_ID ? "none" : std::to_string(id); }

void printDescriptor(const clap_plugin_descriptor_t& d) {
    std::printf("  id           %s\n", orEmpty(d.id).c_str());
    std::printf("  name         %s\n", orEmpty(d.name).c_str());
    std::printf("  vendor       %s\n", orEmpty(d.vendor).c_str());
    std::printf("  version      %s\n", orEmpty(d.version).c_str());
    std::printf("  url          %s\n", quoted(d.url).c_str());
    std::printf("  manual url   %s\n", quoted(d.manual_url).c_str());
    std::printf("  support url  %s\n", quoted(d.support_url).c_str());
    std::printf("  description  %s\n", orEmpty(d.description).c_str());
    // The features list ends at its first null entry, and its entries are joined with ", ". A null
    // list prints "(null)", while a list holding only the terminator prints nothing after the
    // label.
    std::string features;
    if (d.features != nullptr)
        for (const char* const* f = d.features; *f != nullptr; ++f)
            features += (features.empty() ? "" : ", ") + std::string(*f);
    std::printf("  features     %s\n", d.features == nullptr ? "(null)" : features.c_str());
    std::printf("  CLAP         %s\n", versionText(d.clap_version).c_str());
}

void printAudioPorts(const HostedPlugin& plugin) {
    // Inputs are listed before outputs, and each direction prints its count even when it is zero.
    for (const bool input : {true, false}) {
        const auto ports = plugin.audioPorts(input);
        std::printf("audio %s ports: %zu\n", input ? "input" : "output", ports.size());
        for (size_t i = 0; i < ports.size(); ++i) {
            const auto& p = ports[i];
            std::printf("  %zu: id %u \"%s\", %u channels, type %s, flags %s, in-place pair %s\n", i, p.id,
                        p.name, p.channel_count, quoted(p.port_type).c_str(),
                        audioPortFlagsText(p.flags).c_str(), idText(p.in_place_pair).c_str());
        }
    }
}

void printNotePorts(const HostedPlugin& plugin) {
    for (const bool input : {true, false}) {
        const auto ports = plugin.notePorts(input);
        std::printf("note %s ports: %zu\n", input ? "input" : "output", ports.size());
        for (size_t i = 0; i < ports.size(); ++i) {
            const auto& p = ports[i];
            std::printf("  %zu: id %u \"%s\", dialects %s, preferred %s\n", i, p.id, p.name,
                        dialectsText(p.supported_dialects).c_str(),
                        dialectsText(p.preferred_dialect).c_str());
        }
    }
}

void printParams(const HostedPlugin& plugin) {
    // Without the params extension no parameter can be listed, so the section prints that note
    // instead of an empty table.
    if (plugin.params() == nullptr) {
        std::printf("parameters: none (no \"clap.params\")\n");
        return;
    }
    const auto infos = plugin.paramInfos();
    std::printf("parameters: %zu\n", infos.size());
    // The header uses the same column widths as the row format below, so values line up under
    // their labels.
    std::printf("  %5s %5s  %-30s %-12s %-26s %11s %11s %11s  %s\n", "index", "id", "name", "module", "flags",
                "min", "max", "default", "default text");
    for (size_t i = 0; i < infos.size(); ++i) {
        const auto& p = infos[i];
        // The plug-in's own text for the default value; an empty optional prints "(no text)"
        // instead of failing the command.
        const auto text = plugin.valueText(p.id, p.default_value);
        std::printf("  %5zu %5u  %-30s %-12s %-26s %11.9g %11.9g %11.9g  %s\n", i, p.id, p.name, p.module,
                    paramFlagsText(p.flags).c_str(), p.min_value, p.max_value, p.default_value,
                    text ? quoted(text->c_str()).c_str() : "(no text)");
    }
}

// The editor: its window API and size, and whether it needs something of the host. An X11 editor
// draws from the host's timer support, which plain `info` does not offer and `gui` does.
void printGui(HostedPlugin& plugin, HostRecord& host) {
    // Returns without printing anything when the plug-in answers no editor extension.
    const auto* gui = static_cast<const clap_plugin_gui_t*>(plugin.extension(CLAP_EXT_GUI));
    if (gui == nullptr) return;
    const clap_plugin_t* p = plugin.clap();
    const char* api = nullptr;
    bool floating = false;
    uint32_t width = 0, height = 0;
    // Without a preferred API there is nothing to test, so the size and support checks are
    // skipped.
    if (!gui->get_preferred_api(p, &api, &floating) || api == nullptr) {
        std::printf("gui: get_preferred_api returned false\n");
        return;
    }
    const bool sized = gui->get_size(p, &width, &height);
    // The same API is asked about twice: first with the host as info presents it, then with GUI
    // support offered. Turning the offer off again keeps the later queries and the next plug-in
    // seeing the plain host. It also lets the output tell a refusal caused by the missing offer
    // apart from a plain refusal.
    const bool here = gui->is_api_supported(p, api, floating);
    host.offerGuiSupport(true);
    const bool withTimers = gui->is_api_supported(p, api, floating);
    host.offerGuiSupport(false);
    std::printf("gui: api %s%s, %s, %s\n", api, floating ? " (floating)" : "",
                sized ? (std::to_string(width) + " x " + std::to_string(height)).c_str() : "no size",
                gui->can_resize(p) ? "resizable" : "fixed size");
    if (here)
        std::printf("gui: supported by this host\n");
    else if (withTimers)
        std::printf("gui: not supported without clap.timer-support, which info does not offer (tarvello5 gui "
                    "does)\n");
    else
        std::printf("gui: not supported by this host\n");
}

void printExtensions(HostedPlugin& plugin, HostRecord& host) {
    std::printf("extensions:");
    // Each known id is asked of the plug-in, and only those answered with a non-null pointer are
    // printed, in the table's order.
    for (const char* id : kKnownExtensions)
        if (plugin.extension(id) != nullptr) std::printf(" %s", id);
    std::printf("\n");
    printGui(plugin, host);

    if (const auto tail = plugin.tail()) {
        // A tail of INT32_MAX or more is reported as endless along with its raw value; a smaller
        // tail is printed as a sample count.
        if (*tail >= static_cast<uint32_t>(INT32_MAX))
            std::printf("tail: endless (%u)\n", *tail);
        else
            std::printf("tail: %u samples\n", *tail);
    }
    // Latency may only be asked of an active plug-in.
    plugin.activate(48000.0, 1, 512);
    // The latency printed belongs to the 48000 Hz activation with blocks of 1 to 512 frames just
    // made. The plug-in is deactivated again before this pass ends.
    if (const auto latency = plugin.latency()) std::printf("latency: %u samples at 48000 Hz\n", *latency);
    plugin.deactivate();
}

} // namespace

int runInfo(const std::vector<std::string>& arguments) {
    ArgList args(arguments);
    std::string modulePath;
    // The first positional becomes the module path unless --module already set one. A later
    // --module replaces it, while a second positional, or a positional after --module, is a usage
    // error.
    while (!args.done()) {
        if (args.flag("--help") || args.flag("-h")) {
            std::fputs(kInfoHelp, stdout);
            return kExitOk;
        }
        if (args.option("--module")) {
            modulePath = args.value();
        } else if (args.atUnknownOption()) {
            throw usageError("info: unknown option " + args.peek());
        } else if (modulePath.empty()) {
            modulePath = args.takePositional();
        } else {
            throw usageError("info: unexpected argument " + args.peek());
        }
    }

    // The path printed next comes from the loaded module, so it shows the resolved default when no
    // path was given.
    const auto module = ClapModule::load(modulePathOrDefault(modulePath));
    std::printf("module: %s\n", module->path().c_str());
    std::printf("clap_entry: CLAP %s\n", versionText(module->entry().clap_version).c_str());
    const clap_plugin_factory_t& factory = module->pluginFactory();
    const uint32_t count = factory.get_plugin_count(&factory);
    // Both VST3 info factory ids are tried. Each one the module answers is printed with its vendor
    // fields and whether get_vst3_info is set.
    for (const char* id : {CLAP_PLUGIN_FACTORY_INFO_VST3, CLAP_PLUGIN_FACTORY_INFO_VST3_1}) {
        const auto* vst3 = static_cast<const clap_plugin_factory_as_vst3_t*>(module->factory(id));
        if (vst3 != nullptr)
            std::printf("factory %s: vendor %s, vendor url %s, email %s, get_vst3_info %s\n", id,
                        quoted(vst3->vendor).c_str(), quoted(vst3->vendor_url).c_str(),
                        quoted(vst3->email_contact).c_str(), vst3->get_vst3_info != nullptr ? "set" : "null");
    }
    std::printf("plug-ins: %u\n", count);
    // The plug-in count is printed first, so the zero case still shows it before the command
    // fails.
    if (count == 0) throw failure("the factory offers no plug-in");

    // One host record is shared by all plug-ins, which are built by factory index and destroyed at
    // the end of each pass.
    HostRecord host;
    for (uint32_t index = 0; index < count; ++index) {
        HostedPlugin plugin(*module, host, index);
        std::printf("\nplug-in %u\n", index);
        printDescriptor(plugin.descriptor());
        printAudioPorts(plugin);
        printNotePorts(plugin);
        printParams(plugin);
        printExtensions(plugin, host);
    }
    return kExitOk;
}

} // namespace trvl::tool
