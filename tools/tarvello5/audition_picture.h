// The picture of one audition render: a spectrogram over a log-frequency axis above a
// waveform envelope, both spanning the whole render.
#pragma once

#include "tools/tarvello5/audio_data.h"
#include "tools/tarvello5/png_writer.h"

namespace trvl::tool {

inline constexpr uint32_t kPictureWidth = 640;
inline constexpr uint32_t kSpectrogramHeight = 192;
inline constexpr uint32_t kWaveformHeight = 96;

// Spectrogram: -96 to 0 dB of a full-scale sine, 30 Hz to 20 kHz (or Nyquist), with faint
// marks at 100 Hz, 1 kHz and 10 kHz. Waveform: the min/max of both channels with their RMS
// inside; columns that reach full scale are marked red at the edges.
IndexedImage drawAuditionPicture(const AudioData& audio);

} // namespace trvl::tool
