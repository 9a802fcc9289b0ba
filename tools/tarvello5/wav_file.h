// A small RIFF/WAVE reader and writer: 16, 24 and 32-bit PCM and 32-bit float, plain or
// WAVE_FORMAT_EXTENSIBLE. Used where libsndfile is not built in.
#pragma once

#include "tools/tarvello5/audio_data.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trvl::tool {

// Parses a whole file held in memory; every read is bounds-checked. Throws a runtime
// failure naming what is wrong.
AudioData parseWav(const uint8_t* data, size_t size);

// The complete file for the audio (RIFF sizes limit it to 4 GiB; larger throws).
std::vector<uint8_t> encodeWav(const AudioData& audio, SampleFormat format);

// One sample as a 16- or 24-bit integer: scaled by 2^15 or 2^23, rounded to nearest (ties to
// even), overs clipped, non-finite values written as 0. Every file this tool writes uses it,
// so the same audio gives the same integers whatever writes the container.
int32_t pcmSample(float sample, SampleFormat format);

} // namespace trvl::tool
