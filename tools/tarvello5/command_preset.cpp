/*
 * Implements the preset command, which inspects or converts preset and state files with the
 * plug-in's own readers and writers and no CLAP host. runPreset takes the action word first, then
 * --program and the file names. readPresets parses the file into programs and keeps its raw bytes,
 * which containerText and presetInfo read directly for tags and header fields. presetInfo lists
 * the programs and compares each one, or only the chosen one, to the empty preset; presetConvert
 * writes one chosen program as an FxCk file.
 */
#include "core/params/param_table.h"
#include "core/presets/byte_io.h"
#include "core/presets/factory_bank.h"
#include "core/presets/fxp.h"
#include "core/presets/preset_files.h"
#include "core/presets/state_chunk.h"
#include "tools/tarvello5/commands.h"
#include "tools/tarvello5/options.h"
#include "tools/tarvello5/platform.h"
#include "tools/tarvello5/tool_error.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace trvl::tool {

const char* const kPresetHelp = R"(usage: tarvello5 preset info [--program N] FILE
       tarvello5 preset convert [--program N] IN OUT.fxp

info tells the container of a preset or state file (TRVL state, FxCk or FPCh program,
FxBk or FBCh bank), its programs and their names, and for each program the values that
differ from the "Empty Preset": id, parameter name (or "-" for a value the host does not
see as a parameter), old -> new.

convert writes one program of any readable preset or state file as a plain .fxp
program file (the first program, or --program N of a bank).

These read files with the plug-in's own preset code; nothing is loaded into a plug-in.
)";

namespace {

// Holds the parsed programs and the raw file bytes side by side, so header fields the reader does
// not return can still be printed.
struct PresetFile {
    std::string path;
    std::vector<PresetRecord> programs;
    std::vector<uint8_t> bytes;
};

// Reads with the plug-in's reader; its error text is the message when it refuses.
PresetFile readPresets(const std::string& path) {
    PresetFile file;
    file.path = path;
    std::string error;
    if (!readPresetFileAt(path, file.programs, error)) throw failure(path + ": " + error);
    // The file is read a second time as raw bytes, capped at kMaxPresetFileSize, only after the
    // parser has accepted it.
    file.bytes = readFileBytes(path, kMaxPresetFileSize);
    return file;
}

// Reads tags at fixed offsets. A TRVL state stores its version as a little-endian 32-bit value at
// byte 4, and a CcnK file stores its kind at byte 8. Anything too short or carrying other tags is
// reported as "unknown".
std::string containerText(const std::vector<uint8_t>& b) {
    if (b.size() >= 8 && bytes::hasTag(b.data(), "TRVL"))
        return "TRVL state, version " + std::to_string(bytes::readU32le(b.data() + 4));
    if (b.size() >= 12 && bytes::hasTag(b.data(), "CcnK")) {
        const uint8_t* kind = b.data() + 8;
        if (bytes::hasTag(kind, "FxCk")) return "FxCk (program file, values)";
        if (bytes::hasTag(kind, "FPCh")) return "FPCh (program file, opaque chunk)";
        if (bytes::hasTag(kind, "FxBk")) return "FxBk (bank, values)";
        if (bytes::hasTag(kind, "FBCh")) return "FBCh (bank, opaque chunk)";
    }
    return "unknown";
}

// Nine significant digits are enough to tell any two distinct floats apart, so a listed change
// never shows the same number on both sides.
std::string numberText(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    return text;
}

// Values are compared exactly, so even the smallest difference from the empty preset is listed.
// The summary agrees in number: "1 value differs" but "3 values differ".
void printDifferences(const PresetRecord& program, const PresetRecord& empty) {
    std::vector<int> ids;
    for (int id = 0; id < kParamCount; ++id)
        if (program.values[static_cast<size_t>(id)] != empty.values[static_cast<size_t>(id)])
            ids.push_back(id);
    std::printf("  %zu value%s differ%s from \"%s\"\n", ids.size(), ids.size() == 1 ? "" : "s",
                ids.size() == 1 ? "s" : "", empty.name.c_str());
    for (const int id : ids) {
        // An id with no parameter entry still holds a stored value, so it is listed with "-" as
        // its name.
        const ParamInfo* param = findParam(id);
        std::printf("    %4d  %-32s %s -> %s\n", id, param ? param->name.c_str() : "-",
                    numberText(empty.values[static_cast<size_t>(id)]).c_str(),
                    numberText(program.values[static_cast<size_t>(id)]).c_str());
    }
}

// Without --program the first program is used. Otherwise the index must be below the program
// count; for example, --program 3 on a one-program file is refused with "holds 1 program; there is
// no program 3".
size_t programIndex(const PresetFile& file, std::optional<uint32_t> wanted) {
    if (!wanted) return 0;
    if (*wanted >= file.programs.size())
        throw usageError(file.path + " holds " + std::to_string(file.programs.size()) + " program" +
                         (file.programs.size() == 1 ? "" : "s") + "; there is no program " +
                         std::to_string(*wanted));
    return *wanted;
}

int presetInfo(const std::string& path, std::optional<uint32_t> only) {
    const PresetFile file = readPresets(path);
    const size_t chosen = programIndex(file, only);
    std::printf("file: %s\n", path.c_str());
    std::printf("container: %s, %zu bytes\n", containerText(file.bytes).c_str(), file.bytes.size());
    if (file.bytes.size() >= 8 && bytes::hasTag(file.bytes.data(), "TRVL")) {
        PresetRecord record;
        std::string settings;
        // The state chunk is parsed again only for its settings text; if the chunk is rejected, no
        // settings line is printed.
        if (readStateChunk(file.bytes.data(), file.bytes.size(), record, settings))
            std::printf("settings: %s\n", settings.empty() ? "(none)" : settings.c_str());
    } else if (file.bytes.size() >= 28 && (bytes::hasTag(file.bytes.data() + 8, "FxBk") ||
                                           bytes::hasTag(file.bytes.data() + 8, "FxCk"))) {
        // For FxBk and FxCk files, the big-endian count at byte 24 is the number of programs or
        // values as the header declares it. This is printed separately from the count of programs
        // actually read.
        const uint32_t declared = bytes::readU32be(file.bytes.data() + 24);
        std::printf("declared %s: %u\n", bytes::hasTag(file.bytes.data() + 8, "FxBk") ? "programs" : "values",
                    declared);
    }
    std::printf("programs: %zu\n", file.programs.size());
    // The program list always names every program; --program only narrows the difference listings
    // below.
    for (size_t i = 0; i < file.programs.size(); ++i)
        std::printf("  %zu \"%s\"\n", i, file.programs[i].name.c_str());

    const PresetRecord empty = emptyPreset();
    for (size_t i = 0; i < file.programs.size(); ++i) {
        if (only && i != chosen) continue;
        std::printf("program %zu \"%s\":\n", i, file.programs[i].name.c_str());
        printDifferences(file.programs[i], empty);
    }
    return kExitOk;
}

int presetConvert(const std::string& in, const std::string& out, std::optional<uint32_t> only) {
    const PresetFile file = readPresets(in);
    const size_t chosen = programIndex(file, only);
    const PresetRecord& program = file.programs[chosen];
    if (!writePresetFileAt(out, program)) throw failure("cannot write " + out);
    std::printf("program %zu \"%s\" of %s -> %s (FxCk, %zu bytes)\n", chosen, program.name.c_str(),
                in.c_str(), out.c_str(), kFxpFileSize);
    // When a bank is converted without --program, this note reports that only its first program
    // was written.
    if (file.programs.size() > 1 && !only)
        std::printf("%s holds %zu programs; --program N picks another\n", in.c_str(), file.programs.size());
    return kExitOk;
}

} // namespace

int runPreset(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw usageError("preset: info or convert? (see tarvello5 preset --help)");
    const std::string& action = arguments[0];
    if (action == "--help" || action == "-h") {
        std::fputs(kPresetHelp, stdout);
        return kExitOk;
    }
    if (action != "info" && action != "convert")
        throw usageError("preset: unknown action \"" + action + "\" (see tarvello5 preset --help)");

    // The action word is removed here, so options and file names are accepted only after it.
    ArgList args(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    std::optional<uint32_t> program;
    std::vector<std::string> positionals;
    while (!args.done()) {
        if (args.flag("--help") || args.flag("-h")) {
            std::fputs(kPresetHelp, stdout);
            return kExitOk;
        }
        if (args.option("--program")) {
            // parseCount limits --program to 0 .. kMaxPresetsPerFile - 1. Whether the file
            // actually holds that many programs is checked later by programIndex.
            program = parseCount(args.value(), "--program", 0, static_cast<uint32_t>(kMaxPresetsPerFile - 1));
        } else if (args.atUnknownOption()) {
            throw usageError("preset " + action + ": unknown option " + args.peek());
        } else {
            positionals.push_back(args.takePositional());
        }
    }
    // info takes exactly one file and convert exactly one input and one output; any other count is
    // a usage error.
    const size_t wanted = action == "info" ? 1 : 2;
    if (positionals.size() != wanted)
        throw usageError("preset " + action + " takes " + (wanted == 1 ? "FILE" : "IN and OUT") +
                         " (see tarvello5 preset --help)");
    if (action == "info") return presetInfo(positionals[0], program);
    return presetConvert(positionals[0], positionals[1], program);
}

} // namespace trvl::tool
