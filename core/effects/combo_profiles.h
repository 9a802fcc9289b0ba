// The sixteen characters of the combo simulator.
#pragma once

namespace trvl {

inline constexpr int kComboProfileCount = 16;
inline constexpr int kComboProfileBands = 20;

// All values in [0, 1]. Band i: centre 20 exp(7 f + size) Hz, gain (a - 0.5) 60 depth dB,
// Q 20 q^2 + 0.1; the output gain is (10 g + 0.01)^depth.
struct ComboProfile {
    float g;
    float band[kComboProfileBands][3]; // f, a, q
};

extern const ComboProfile kComboProfiles[kComboProfileCount];

} // namespace trvl
