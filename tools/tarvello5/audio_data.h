// Audio held in memory: interleaved float frames at one sample rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trvl::tool {

struct AudioData {
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    std::vector<float> samples; // interleaved

    size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

enum class SampleFormat { Pcm16, Pcm24, Float32 };

} // namespace trvl::tool
