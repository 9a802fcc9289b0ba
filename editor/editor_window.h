// The plug-in's own editor window inside the host's window; one implementation per platform
// (EditorWindowWin32 on Windows, EditorWindowX11 on Linux). Everything runs on the host's GUI thread.
#pragma once

#include <cstdint>
#include <memory>

namespace trvl {

struct PluginInstance;

class EditorWindow {
public:
    virtual ~EditorWindow() = default;
    // Opens the editor inside the host's window (the platform's native handle), or re-parents it.
    virtual bool setParent(const void* parentHandle) = 0;
    virtual void setSize(uint32_t width, uint32_t height) = 0;
    virtual void setScale(double scale) = 0;
    virtual bool show(bool visible) = 0;
};

// Nothing is opened until setParent.
std::unique_ptr<EditorWindow> createEditorWindow(PluginInstance& plugin, int width, int height, double scale);

} // namespace trvl
