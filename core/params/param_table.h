// The host-visible parameters: 137 records in the order the host lists them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace trvl {

struct ParamInfo {
    int32_t id = 0; // index into ParamValues
    std::string name;
    std::string module; // the host's grouping
    bool stepped = false;
    float defaultValue = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
};

struct ParamTable {
    std::vector<ParamInfo> rows;          // host order
    std::array<int32_t, 1117> position{}; // id -> row, -1 where the id is not a parameter
};

inline constexpr int kTableParamCount = 137;

// Built once per process on first use; any thread may be first.
const ParamTable& paramTable();

// The record of an id, or null when the id is outside the array or not a parameter.
const ParamInfo* findParam(int64_t id);

float clampToRange(const ParamInfo& info, float value);
double clampToRange(const ParamInfo& info, double value);

} // namespace trvl
