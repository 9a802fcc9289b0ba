// The screenshot mode shared by the platform windows: which frame to capture and the bottom-up
// 24-bit BMP both write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trvl {

// TRVL_EDITOR_SCREENSHOT_FRAME as a decimal integer, 90 when unset or empty.
long screenshotFrame();

// TRVL_EDITOR_SCREENSHOT, empty when unset.
std::string screenshotPath();

// A BMP file of RGBA pixels. rowsBottomUp: row 0 of `rgba` is the bottom row (OpenGL's order);
// otherwise row 0 is the top (Direct3D's). rowPitch is the distance between rows in bytes.
std::vector<uint8_t> encodeBmp(int width, int height, const uint8_t* rgba, size_t rowPitch,
                               bool rowsBottomUp);

} // namespace trvl
