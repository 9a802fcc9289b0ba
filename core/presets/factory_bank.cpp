/*
 * Builds the factory table once from the names and the generated pair lists, then expands a
 * requested row into a full PresetRecord in which unlisted parameters stay zero. Row 0 takes the
 * hand-written empty-preset list, and emptyPreset finds that row by its name.
 */
#include "core/presets/factory_bank.h"

#include "core/presets/factory_empty_preset.h"
#include "core/presets/factory_names.h"
#include "core/presets/factory_rows.h"

#include <array>
#include <cstring>

namespace trvl {
namespace {

std::array<FactoryRow, kFactoryCount> buildRows() {
    std::array<FactoryRow, kFactoryCount> rows{};
    for (int i = 0; i < kFactoryCount; ++i) {
        const FactoryRowPairs& data = kFactoryRowPairs[i];
        rows[static_cast<size_t>(i)] = {kFactoryNames[i], data.pairs, data.count};
    }
    // The loop has already put the generated entry for index 0 here, so this replaces it with the
    // hand-written list.
    rows[0].pairs = kEmptyPresetPairs;
    rows[0].count = static_cast<uint32_t>(std::size(kEmptyPresetPairs));
    return rows;
}

const std::array<FactoryRow, kFactoryCount>& rows() {
    // Built on the first call and kept, so later calls return the same table.
    static const std::array<FactoryRow, kFactoryCount> table = buildRows();
    return table;
}

} // namespace

int factoryCount() { return kFactoryCount; }

const FactoryRow& factoryRow(int row) { return rows()[static_cast<size_t>(row)]; }

PresetRecord factoryPreset(int row) {
    if (row < 0 || row >= kFactoryCount) return emptyPreset();
    const FactoryRow& r = factoryRow(row);
    PresetRecord p;
    p.name = r.name;
    for (uint32_t i = 0; i < r.count; ++i) {
        const FactoryPair& pair = r.pairs[i];
        // Ids outside 0..kParamCount-1 are skipped rather than written.
        if (pair.id >= 0 && pair.id < kParamCount) p.values[static_cast<size_t>(pair.id)] = pair.value;
    }
    return p;
}

PresetRecord emptyPreset() {
    // Falls back to row 0 when no row has this name. Both paths pass an index in range, so
    // factoryPreset never calls back here.
    for (int i = 0; i < kFactoryCount; ++i)
        if (std::strcmp(rows()[static_cast<size_t>(i)].name, "Empty Preset") == 0) return factoryPreset(i);
    return factoryPreset(0);
}

std::string categoryOf(const std::string& name) {
    const size_t space = name.find(' ');
    return space == std::string::npos ? std::string() : name.substr(0, space);
}

} // namespace trvl
