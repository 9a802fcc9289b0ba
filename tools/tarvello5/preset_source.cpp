/*
 * Turns the --preset argument into a factory row or a file's bytes, and puts that preset into a
 * hosted plug-in. parsePresetArgument classifies the text, and preparePreset resolves a name or
 * reads the file before the module loads, so mistakes fail early. applyBeforeInit puts a factory
 * row into the environment. After init, applyAfterInit either checks through summarizeState that
 * the row arrived, or hands the file bytes to the state extension. Unknown names fall back to
 * closeFactoryNames, which ranks factory names by edit distance for the error message.
 * stateRefusalReason rebuilds a reason for a refused file from the size limit and the preset
 * reader.
 */
#include "tools/tarvello5/preset_source.h"

#include "core/presets/factory_names.h"
#include "core/presets/fxp.h"
#include "core/presets/preset_files.h"
#include "core/presets/state_chunk.h"
#include "tools/tarvello5/platform.h"
#include "tools/tarvello5/tool_error.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace trvl::tool {

namespace {

std::string lowered(std::string text) {
    // Only ASCII letters are lowered; other bytes, including those of UTF-8 sequences, pass
    // through unchanged.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Edits that turn a into b; with `within`, into the best-matching part of b (what b has
// before and after that part costs nothing).
size_t editDistance(const std::string& a, const std::string& b, bool within = false) {
    // A single row of the dynamic-programming table, updated in place. diagonal carries the
    // previous row's value at j-1 before it is overwritten.
    std::vector<size_t> row(b.size() + 1);
    // With within, a row of zeros lets the match start anywhere in b at no cost; taking the
    // minimum over the last row lets it end anywhere. So "pad" within "warm pad" scores 0.
    for (size_t j = 0; j <= b.size(); ++j) row[j] = within ? 0 : j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return within ? *std::min_element(row.begin(), row.end()) : row[b.size()];
}

std::string quotedList(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += "\n  \"" + name + "\"";
    return text;
}

} // namespace

PresetRequest parsePresetArgument(const std::string& text) {
    PresetRequest request;
    request.text = text;
    const bool digits =
        !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        request.kind = PresetRequest::Kind::FactoryRow;
        request.row = std::strtol(text.c_str(), nullptr, 10);
    } else if (isRegularFile(text) || text.find_first_of("./\\") != std::string::npos) {
        request.kind = PresetRequest::Kind::File;
    } else {
        request.kind = PresetRequest::Kind::FactoryName;
    }
    return request;
}

std::vector<std::string> closeFactoryNames(const std::string& text, size_t limit) {
    const std::string wanted = lowered(text);
    if (wanted.empty()) return {};
    // A whole name may be a few letters off; a part of one (a name without its category, a
    // word) only about one letter in four.
    const size_t wholeTolerance = std::max<size_t>(2, wanted.size() / 3);
    const size_t partTolerance = std::max<size_t>(1, wanted.size() / 4);
    std::vector<std::pair<size_t, int>> scored; // (distance, row)
    for (int row = 0; row < kFactoryCount; ++row) {
        const std::string name = lowered(kFactoryNames[row]);
        const size_t whole = editDistance(wanted, name);
        const size_t part = editDistance(wanted, name, true);
        // A name is kept when either test passes, and it is scored by the smaller of the two
        // distances.
        if (whole <= wholeTolerance || part <= partTolerance) scored.emplace_back(std::min(whole, part), row);
    }
    // The stable sort keeps row order among names at equal distance.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (size_t i = 0; i < scored.size() && i < limit; ++i)
        names.emplace_back(kFactoryNames[scored[i].second]);
    return names;
}

int resolveFactoryName(const std::string& name) {
    // An exact, case-sensitive match is tried first, so it wins even when several names differ
    // from it only in case.
    for (int row = 0; row < kFactoryCount; ++row)
        if (name == kFactoryNames[row]) return row;
    const std::string wanted = lowered(name);
    std::vector<int> matches;
    for (int row = 0; row < kFactoryCount; ++row)
        if (lowered(kFactoryNames[row]) == wanted) matches.push_back(row);
    // Several case-insensitive matches are ambiguous, so the error lists them instead of guessing.
    if (matches.size() == 1) return matches.front();
    if (matches.size() > 1) {
        std::vector<std::string> names;
        for (const int row : matches) names.emplace_back(kFactoryNames[row]);
        throw usageError("\"" + name +
                         "\" matches several factory presets; give the exact name:" + quotedList(names));
    }
    constexpr size_t kShown = 10;
    // All close names are fetched, with the count as the limit, so the message can show the first
    // ten and count the rest.
    std::vector<std::string> close = closeFactoryNames(name, kFactoryCount);
    if (close.empty())
        throw usageError("no factory preset is called \"" + name + "\" (tarvello5 presets lists them)");
    const size_t more = close.size() > kShown ? close.size() - kShown : 0;
    close.resize(close.size() - more);
    throw usageError("no factory preset is called \"" + name + "\"; close names:" + quotedList(close) +
                     (more > 0 ? "\n  ... and " + std::to_string(more) + " more" : ""));
}

PreparedPreset preparePreset(const PresetRequest& request) {
    PreparedPreset prepared;
    switch (request.kind) {
    case PresetRequest::Kind::FactoryRow:
        if (request.row < 0 || request.row >= kFactoryCount)
            throw usageError("--preset " + request.text + ": factory rows are 0 to " +
                             std::to_string(kFactoryCount - 1));
        prepared.factoryRow = static_cast<int>(request.row);
        break;
    case PresetRequest::Kind::FactoryName:
        prepared.factoryRow = resolveFactoryName(request.text);
        break;
    case PresetRequest::Kind::File:
        // The file is read before the module loads, and reading stops at kMaxPresetFileSize.
        prepared.fileData = readFileBytes(request.text, kMaxPresetFileSize);
        prepared.source = request.text;
        // Returns early so that source stays the file path; the factory cases fall through and get
        // a row description instead.
        return prepared;
    }
    prepared.source = "factory row " + std::to_string(prepared.factoryRow);
    return prepared;
}

void applyBeforeInit(const PreparedPreset& preset) {
    // A file preset sets nothing here; it is applied only after init.
    if (preset.factoryRow >= 0) setEnvironment(kStartupPresetVariable, std::to_string(preset.factoryRow));
}

void applyAfterInit(HostedPlugin& plugin, const PreparedPreset& preset) {
    if (preset.factoryRow >= 0) {
        // The row travels through the environment; make sure it arrived.
        const PluginStateSummary state = summarizeState(plugin);
        // Both the row and the name must agree, which catches a plug-in that ignored the variable
        // and kept some other preset.
        if (state.factoryRow != preset.factoryRow || state.presetName != kFactoryNames[preset.factoryRow])
            throw failure("the plug-in did not take " + preset.source + " from " + kStartupPresetVariable +
                          " (it reports row " + std::to_string(state.factoryRow) + ", \"" + state.presetName +
                          "\")");
        return;
    }
    // If the state extension refuses the bytes, its reason is not visible here, so one is rebuilt
    // from the bytes themselves.
    if (plugin.loadState(preset.fileData)) return;
    throw failure("the plug-in refused " + preset.source + ": " + stateRefusalReason(preset.fileData));
}

PluginStateSummary summarizeState(const HostedPlugin& plugin) {
    const std::vector<uint8_t> chunk = plugin.saveState();
    PresetRecord record;
    std::string settings;
    // A state must begin with the four bytes "TRVL" before the chunk reader is tried; shorter
    // chunks fail the length test first.
    if (chunk.size() < 4 || !std::equal(chunk.begin(), chunk.begin() + 4, "TRVL") ||
        !readStateChunk(chunk.data(), chunk.size(), record, settings))
        throw failure("the plug-in saved a state the preset reader does not understand");
    PluginStateSummary summary;
    summary.presetName = record.name;
    const double row = findNumber(settings, "factory", -1.0);
    // A missing factory setting gives -1, as does any value outside the factory rows; otherwise
    // the value is truncated to a row.
    summary.factoryRow = row >= 0.0 && row < kFactoryCount ? static_cast<int>(row) : -1;
    summary.bypass = findNumber(settings, "bypass", 0.0) >= 0.5;
    return summary;
}

std::string presetReaderError(const std::vector<uint8_t>& bytes) {
    std::string error;
    // A non-empty result means the reader accepted the bytes, and the empty string signals that.
    // When it rejects them without a message, "unreadable" still keeps the result non-empty.
    if (!readPresetFile(bytes.data(), bytes.size(), &error).empty()) return {};
    return error.empty() ? "unreadable" : error;
}

std::string stateRefusalReason(const std::vector<uint8_t>& bytes) {
    // The size limit is tested first, so oversized bytes are never handed to the preset reader.
    if (bytes.size() > kMaxStateBytes)
        return "it holds " + std::to_string(bytes.size()) + " bytes, more than the " +
               std::to_string(kMaxStateBytes) + " a state may hold";
    const std::string why = presetReaderError(bytes);
    return why.empty() ? "the preset reader accepts it, yet the state extension gave no reason" : why;
}

} // namespace trvl::tool
