// The panel after the slots (EditorUi::outputPanel, output_panel.cpp): the routing with its
// diagram and menu, the dry/wet knob, the master volume fader and the stereo peak meter. These
// are the pieces of it that are plain data or formulas.
#pragma once

#include <string>

namespace trvl {

// How a routing wires the slots (numbered 1..6): a head chain, parallel branches that are
// summed, and a tail chain. The engine's routing switch runs exactly these.
struct RoutingShape {
    int head[6], headCount;
    int branch[6][6], branchSize[6], branchCount;
    int tail[6], tailCount;
};

// Routing 0..7; anything else reads as the nearest of them.
const RoutingShape& routingShape(int routing);

// The diagram's caption after "R<n> · ": "(1-2 || 3-4)-5-6" for routing 1.
std::string routingText(int routing);

// dB at a fraction (0..1) of the meter's height: -48, -24, -12, -6, 0 at the quarters, linear
// in between.
float meterScaleDb(float fraction);

// One frame of a meter channel. peak is the channel's linear peak since the last frame. The bar
// falls by 40 dB per second; a peak is held for 1.2 s, then the hold drops to the bar.
void meterBallistics(float& level, float& hold, double& holdUntil, float peak, double now,
                     float frameSeconds);

// Whether segment k (0 at the bottom .. 19) of a meter column is lit.
bool meterSegmentLit(float level, float hold, int k);

// " · peak -12.3" (with U+2212) for the larger hold, " · peak –" for silence.
std::string peakText(float holdDb);

} // namespace trvl
