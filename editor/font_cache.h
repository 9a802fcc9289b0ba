// The font sets of this module's editors, shared by every editor at the same scale: rasterizing
// the atlas is the largest part of opening an editor, and its pixels do not depend on the window.
// Each editor still uploads the atlas into a texture of its own graphics context, and points the
// atlas at that texture before each of its frames.
//
// GUI thread only. A set lives while an editor uses it; the set used last is also kept, with the
// RGBA copy of its pixels the renderers upload (7 MB at scale 1, 14 MB at 1.5), so closing and
// opening the editor again, as hosts do all the time, rasterizes and converts nothing.
#pragma once

#include <imgui.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace trvl {

inline constexpr int kFontSetSize = 18;

struct SharedFontSet {
    float scale = 1.0f;
    ImFontAtlas atlas;
    std::array<ImFont*, kFontSetSize> fonts{}; // in the order they were added
    std::vector<std::pair<const ImFont*, float>> capCentres;
};

// The built set for the scale, or null; remembers it as the one used last.
std::shared_ptr<SharedFontSet> findSharedFontSet(float scale);
// Offers a newly built set to the editors that open after.
void rememberSharedFontSet(const std::shared_ptr<SharedFontSet>& set);
// How many sets were rasterized since the module loaded (the tests' view of sharing).
long sharedFontSetsBuilt();

} // namespace trvl
