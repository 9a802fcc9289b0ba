// Reading and writing audio files: through libsndfile where it is built in (any format it
// reads), otherwise WAV through our own reader and writer.
#pragma once

#include "tools/tarvello5/audio_data.h"

#include <optional>
#include <string>

namespace trvl::tool {

// Throws a runtime failure when the file cannot be read.
AudioData readAudioFile(const std::string& path);

// Checks that the output path names a format this build writes, and that the sample format
// fits it (a usage error otherwise). Returns the sample format to write: the requested one,
// else 32-bit float where the container takes it and 24-bit PCM where it does not.
SampleFormat checkOutputFormat(const std::string& path, std::optional<SampleFormat> requested);

// Throws a runtime failure when the file cannot be written.
void writeAudioFile(const std::string& path, const AudioData& audio, SampleFormat format);

// What the help text says about file formats.
const char* audioFormatsHelp();

} // namespace trvl::tool
