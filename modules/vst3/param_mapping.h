// How a CLAP parameter appears to a VST3 host: its value range mapped onto [0, 1], and the step
// count of a stepped parameter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace trvl::vst3 {

struct ParamMapping {
    uint32_t id = 0;
    double minValue = 0.0;
    double maxValue = 1.0;
    double defaultValue = 0.0;
    int32_t stepCount = 0; // 0: continuous
};

// A plain (CLAP) value to the host's normalised value; stepped values land on k / stepCount.
double toNormalized(const ParamMapping& m, double plain);

// The host's normalised value to a plain value. Stepped parameters split [0, 1] into
// stepCount + 1 equal bins, as the SDK's own range parameters do.
double toPlain(const ParamMapping& m, double normalized);

// The grid of a stepped parameter is not part of the CLAP record (our stepped ranges are not
// integers: Routing runs 0..1.4 in steps of 0.2), so it is counted from the display texts:
// each step has its own text. `text` gives the text of a plain value (false: none).
int32_t countSteps(double minValue, double maxValue,
                   const std::function<bool(double plain, std::string& text)>& text);

} // namespace trvl::vst3
