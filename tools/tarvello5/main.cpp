// tarvello5: a command-line CLAP host for the Tarvello5 module. It loads the module through
// clap_entry as a DAW does and speaks nothing but the CLAP ABI to it.
#include "tools/tarvello5/commands.h"
#include "tools/tarvello5/platform.h"
#include "tools/tarvello5/tool_error.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#ifndef TRVL_TOOL_VERSION
// The version printed by --version when the build does not define one.
#define TRVL_TOOL_VERSION "0.0.0"
#endif

namespace {

// Printed to stderr for a missing or unknown command and to stdout for an explicit help request.
const char* const kUsage = R"(usage: tarvello5 COMMAND [options]

commands:
  info [MODULE]             descriptor, ports, parameters and extensions of the module
  render [options] [IN] OUT process an audio file (or a built-in drum loop) through the plug-in
  bench [options] [MODULE]  real-time factor, time per frame and memory per instance
  presets                   list the factory presets (row, category, name)
  presets audition DIR      render every factory preset to WAV, PNG and an HTML page
  preset info FILE          container, programs and changed values of a preset file
  preset convert IN OUT     any readable preset or state file to an .fxp program
  state save FILE           the plug-in's saved state (optionally with --preset)
  state load FILE           feed a state or preset file to the plug-in's state load
  gui [options]             open the plug-in's editor in a window, with audio playing

MODULE defaults to Tarvello5.clap beside this program.
"tarvello5 COMMAND --help" tells more. Exit codes: 0 ok, 1 failure, 2 usage error.
)";

} // namespace

int main(int argc, char** argv) {
    using namespace trvl::tool;
    // args[0] is the program name and args[1] the command; on Windows these come from the wide
    // command line as UTF-8.
    const std::vector<std::string> args = utf8Arguments(argc, argv);
    if (args.size() < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string& command = args[1];
    // Everything after the command name goes to the command's runner.
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    // Each runner returns its own exit code; anything thrown from a runner is turned into a
    // message and an exit code below.
    try {
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (command == "--version") {
            std::printf("tarvello5 %s\n", TRVL_TOOL_VERSION);
            return kExitOk;
        }
        if (command == "info") return runInfo(rest);
        if (command == "render") return runRender(rest);
        if (command == "bench") return runBench(rest);
        if (command == "presets") return runPresets(rest);
        if (command == "preset") return runPreset(rest);
        if (command == "state") return runState(rest);
        if (command == "gui") return runGui(rest);
        std::fprintf(stderr, "tarvello5: unknown command \"%s\"\n\n%s", command.c_str(), kUsage);
        return kExitUsage;
    } catch (const ToolError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "tarvello5: %s\n", e.what());
        return e.exitCode;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "tarvello5: %s\n", e.what());
        return kExitFailure;
    }
}
