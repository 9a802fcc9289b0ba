// A named full image of the parameter array: what presets, files and states carry.
#pragma once

#include "core/params/param_values.h"

#include <array>
#include <string>

namespace trvl {

struct PresetRecord {
    std::string name; // UTF-8
    std::array<float, kParamCount> values{};
};

} // namespace trvl
