// The pair lists of the designed rows 1..268, generated at build time from the design text in
// core/presets/factory/ (see scripts/gen_factory_bank.py).
#pragma once

#include "core/presets/factory_bank.h"
#include "core/presets/factory_names.h"

#include <cstdint>

namespace trvl {

struct FactoryRowPairs {
    const FactoryPair* pairs;
    uint32_t count;
};

// Index 0 is unused: the "Empty Preset" row keeps its hand-written list.
extern const FactoryRowPairs kFactoryRowPairs[kFactoryCount];

} // namespace trvl
