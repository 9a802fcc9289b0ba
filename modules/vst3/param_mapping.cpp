#include "modules/vst3/param_mapping.h"

#include <algorithm>
#include <cmath>

namespace trvl::vst3 {

double toNormalized(const ParamMapping& m, double plain) {
    const double span = m.maxValue - m.minValue;
    if (!(span > 0.0) || !(plain == plain)) return 0.0;
    const double n = std::clamp((plain - m.minValue) / span, 0.0, 1.0);
    if (m.stepCount <= 0) return n;
    return std::round(n * m.stepCount) / m.stepCount;
}

double toPlain(const ParamMapping& m, double normalized) {
    const double n = normalized == normalized ? std::clamp(normalized, 0.0, 1.0) : 0.0;
    const double span = m.maxValue - m.minValue;
    if (m.stepCount <= 0) return m.minValue + n * span;
    const double step = std::min(static_cast<double>(m.stepCount), std::floor(n * (m.stepCount + 1)));
    return m.minValue + span * step / m.stepCount;
}

int32_t countSteps(double minValue, double maxValue,
                   const std::function<bool(double plain, std::string& text)>& text) {
    // At least four probes per step of the finest grid the plug-in uses (60 steps, whose end
    // steps are half as wide), so no step falls between two probes.
    constexpr int kProbes = 480;
    std::string last, current;
    int32_t changes = 0;
    for (int i = 0; i <= kProbes; ++i) {
        const double plain = minValue + (maxValue - minValue) * i / kProbes;
        if (!text(plain, current)) return 0;
        if (i > 0 && current != last) ++changes;
        last.swap(current);
    }
    return changes;
}

} // namespace trvl::vst3
