// The range each of the 1117 stored values may take. Values that come from outside (saved
// states, preset files) are brought into it before they reach ParamValues, so a damaged file
// cannot set a gain of 1e38 or a knob the host is told lies outside its declared range.
#pragma once

#include "core/params/param_values.h"

namespace trvl {

struct ValueDomain {
    float lo = 0.0f;
    float hi = 1.0f;
};

// Host parameters: their table range. Sequencer steps, envelope counts and x positions:
// [0, 1]. Envelope y values: [-1, 1]. Spare entries: [0, 1] like every normalised value.
// An id outside the array gets [0, 1].
ValueDomain valueDomain(int id);

// The value limited to the domain of its id; NaN gives 0, which lies in every domain.
float clampToDomain(int id, float value);

// clampToDomain over a whole image of the parameter array (kParamCount values).
void clampToDomains(float* values);

} // namespace trvl
