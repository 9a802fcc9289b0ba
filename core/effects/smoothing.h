// One-pole glide used throughout the effects: current moves toward target by (1 - c).
#pragma once

namespace trvl {

template <typename T> constexpr T onePole(T current, T target, T c) {
    return current * c + target * (T(1) - c);
}

} // namespace trvl
