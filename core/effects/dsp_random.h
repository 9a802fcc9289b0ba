// Per-thread random numbers for the audio side (LFO random wave, noise sources).
#pragma once

namespace trvl {

// Next value in [0, 1) of this thread's generator; every thread starts from the same seed.
float nextRandom();

} // namespace trvl
