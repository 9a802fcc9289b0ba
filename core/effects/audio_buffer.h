// Channel and stereo views handed to the engine's slots and the effects.
#pragma once

#include <cstdint>

namespace trvl {

// One channel of float32 audio. Engine views into host or scratch arrays are non-owning;
// the scratch arrays themselves are owned by the engine.
struct ChannelBuffer {
    int64_t frames = 0;
    float* samples = nullptr;
    int32_t sampleRate = 44100;
    bool nonOwning = true;
};

// Right samples may be absent: effects then process the left channel only.
struct StereoBuffer {
    ChannelBuffer left;
    ChannelBuffer right;
};

} // namespace trvl
