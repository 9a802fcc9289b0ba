// The transport of one host block as the engine sees it.
#pragma once

namespace trvl {

struct TransportInfo {
    bool hasTempo = false;
    double tempo = 120.0; // beats per minute
    bool hasBeatsTimeline = false;
    double songPosition = 0.0; // beats
    bool playing = false;
};

} // namespace trvl
