// `tarvello5 bench --memory`: what the audio thread pays for sample memory, and what an
// instance holds.
#pragma once

#include "tools/tarvello5/audio_data.h"
#include "tools/tarvello5/clap_host.h"
#include "tools/tarvello5/clap_module.h"

namespace trvl::tool {

// Prints, at 48000 Hz in 128-frame blocks over the input:
// - the first block after automation switches slot 1 to each type (fresh instances, best and
//   median of `repeats`, with the page faults it took);
// - browsing every factory preset through the state extension: the first block after each
//   load and the instance's resident memory;
// - every type run in all six slots: the resident memory, then what a reset costs, against
//   a reset of a fresh instance, and the memory once the empty preset is loaded.
void benchMemory(const ClapModule& module, HostRecord& host, const AudioData& input, int repeats);

} // namespace trvl::tool
