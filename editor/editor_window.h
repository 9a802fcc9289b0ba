// The plug-in's own editor window inside the host's window; one implementation per platform.
#pragma once

#include <cstdint>

namespace trvl {

class EditorWindow {
public:
    virtual ~EditorWindow() = default;
    virtual bool setParent(const void* parentHandle) = 0;
    virtual void setSize(uint32_t width, uint32_t height) = 0;
    virtual void setScale(double scale) = 0;
    virtual bool show(bool visible) = 0;
};

} // namespace trvl
