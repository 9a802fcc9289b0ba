// EditorWindowWin32: the editor as a Win32 child window of the host's window, drawn with Dear
// ImGui's Win32 and Direct3D 11 back-ends on a swap chain of its own and paced by a 16 ms timer.
// A thread keyboard hook hands key strokes to an active text field whatever the host's message
// loop does with them. Every entry point makes the window's ImGui context current and restores
// the one before, so editors of several instances share one thread.
#ifdef _WIN32

#include "editor/editor_window.h"

#include "core/plugin/plugin_instance.h"
#include "editor/editor_ui.h"
#include "editor/frame_clock.h"
#include "editor/keyboard_gate.h"
#include "editor/screenshot.h"

#include <imgui.h>
#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>

#include <windows.h>

#include <d3d11.h>
#include <dxgi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

// Declared by the back-end's header only inside "#if 0", so that it need not include windows.h.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM wParam,
                                                             LPARAM lParam);

namespace trvl {
namespace {

// Timer id of the frame timer; handleMessage draws a frame only for WM_TIMER messages carrying
// this id.
constexpr UINT_PTR kFrameTimer = 1;

// Module-wide counters. openWindows, opens, fontBuilds, frames and lastOpen are kept up to date
// here, while editorWindowCounters fills in the class and hook fields only when it is asked.
EditorWindowCounters counters;
// Open windows that hold the registered window class; the close that brings it back to zero
// unregisters the class.
int classReferences = 0;
// Filled once by windowClassName on first use and kept for the module's lifetime.
wchar_t className[64] = {};

// The keyboard hook of each GUI thread and how many windows of that thread use it. Kept in a
// small table rather than in C++ thread_local storage: mingw's emulated TLS would leave a
// destructor of this module to run when the thread ends, which may be after the host unloaded us.
struct ThreadHook {
    // GUI thread the slot belongs to; it only counts while users > 0.
    DWORD thread = 0;
    // Null until the first user installs the hook, or when SetWindowsHookExW failed, or after the
    // last user removed it.
    HHOOK hook = nullptr;
    // Windows of that thread counting on the hook; 0 marks the slot as free for reuse.
    int users = 0;
};
// A thread that finds no free slot here opens its editor without the keyboard hook.
ThreadHook threadHooks[16];

// Returns the slot of this thread among the slots in use. With create it otherwise claims the
// first free slot, reset to this thread with no hook and no users, and the caller counts itself
// in. Returns null when nothing is found and create is false, or when all slots are taken.
ThreadHook* hookOfThisThread(bool create) {
    const DWORD me = GetCurrentThreadId();
    for (ThreadHook& h : threadHooks)
        if (h.users > 0 && h.thread == me) return &h;
    if (!create) return nullptr;
    for (ThreadHook& h : threadHooks)
        if (h.users == 0) {
            h = ThreadHook{me, nullptr, 0};
            return &h;
        }
    return nullptr;
}

// Finds the module that holds this code from the address of this very function, not the host's
// executable. The reference count is left unchanged, so nothing has to be freed afterwards.
HINSTANCE moduleInstance() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&moduleInstance), &module);
    return module;
}

// Each loaded module registers a class of its own, named after its instance handle.
const wchar_t* windowClassName() {
    // The %p of the instance handle makes the name differ between two loaded copies of the module,
    // so each copy registers its own class with its own window procedure.
    if (className[0] == 0)
        std::swprintf(className, sizeof className / sizeof className[0], L"Tarvello5Editor_%p",
                      static_cast<void*>(moduleInstance()));
    return className;
}

// Releases a COM object and nulls the pointer, so a second call or a call on null does nothing.
template <typename T> void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Two passes: the first asks for the size including the terminator. bytes <= 1 covers both a
// failed conversion (0) and an empty text (1). Example: L"ab" needs 3 bytes, and the string is cut
// back to 2.
std::string toUtf8(const wchar_t* text) {
    const int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(static_cast<size_t>(bytes - 1));
    return out;
}

// Declared ahead because open registers windowProc and the hook compares window procedures against
// it.
LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK keyboardHookProc(int code, WPARAM wParam, LPARAM lParam);

// Owns the child window, the Direct3D 11 device, context, swap chain and render target, the ImGui
// context and the EditorUi. releaseGraphics and close take them down in roughly the reverse order
// that open builds them.
class EditorWindowWin32 final : public EditorWindow {
public:
    EditorWindowWin32(PluginInstance& plugin, int width, int height, double scale)
        : plugin_(plugin), width_(width), height_(height), scale_(static_cast<float>(scale)) {}
    // Closing here means nothing made by open outlives the object, even if the host never closed
    // the editor.
    ~EditorWindowWin32() override { close(); }
    EditorWindowWin32(const EditorWindowWin32&) = delete;
    EditorWindowWin32& operator=(const EditorWindowWin32&) = delete;

    bool setParent(const clap_window_t* parent) override;
    void setSize(uint32_t width, uint32_t height) override;
    void setScale(double scale) override;
    bool show(bool visible) override;
    EditorUi* ui() const override { return ui_.get(); }

    LRESULT handleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void hookKey(MSG& msg);
    // Lets the keyboard hook route keys only to a window whose context still exists.
    ImGuiContext* imgui() const { return imgui_; }

private:
    bool open(HWND parent);
    bool createRenderTarget();
    void releaseGraphics();
    void close();
    void frame();
    void writeScreenshot();
    void dropFiles(HDROP drop);

    PluginInstance& plugin_;
    int width_, height_;
    float scale_;
    // Set by setScale; the next frame rebuilds the fonts and then recreates the device objects for
    // the new atlas.
    bool fontsDirty_ = false;
    // Set for the whole of frame, so timer messages pumped by a modal dialog inside an action do
    // not start a nested frame.
    bool inFrame_ = false;
    // Frames passed through writeScreenshot, compared with screenshotFrame().
    long frameCount_ = 0;
    FrameClock frameClock_;
    KeyboardGate keyboardGate_;
    // Whether this object is counted in classReferences.
    bool classRegistered_ = false;
    HWND window_ = nullptr;
    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    IDXGISwapChain* swapChain_ = nullptr;
    ID3D11RenderTargetView* renderTarget_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
    // Whether this window is counted among its thread's hook users.
    bool hookInstalled_ = false;
    // For each virtual key, whether its key-down went to the text field. The matching key-up then
    // takes the same way even if the field closed in between.
    uint8_t keyRouted_[256] = {};
    std::unique_ptr<EditorUi> ui_;
    // Whether this window is counted in counters.openWindows.
    bool counted_ = false;
    // Makes the first frame after an open record its timings into counters.lastOpen.
    bool firstFrameDue_ = false;
    // Makes the next frame create the back-end's shaders and font texture before NewFrame.
    bool deviceObjectsDue_ = true;
    // This window's texture of the font atlas, which may be shared with other editors. It is set
    // on the atlas before every frame.
    ImTextureID fontTexture_ = nullptr;
};

// The object pointer stored at WM_NCCREATE; null once close or WM_NCDESTROY has cleared it.
EditorWindowWin32* windowObject(HWND hwnd) {
    return reinterpret_cast<EditorWindowWin32*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Makes one context current for a scope and restores the previous one at its end, so an entry
// point called while another editor's context is current leaves it as it found it.
class ImGuiContextGuard {
public:
    explicit ImGuiContextGuard(ImGuiContext* ours) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(ours);
    }
    ~ImGuiContextGuard() { ImGui::SetCurrentContext(previous_); }
    ImGuiContextGuard(const ImGuiContextGuard&) = delete;
    ImGuiContextGuard& operator=(const ImGuiContextGuard&) = delete;
    // Called after destroying a context that was also the previous one, so the destructor does not
    // make a destroyed context current again.
    void forget(ImGuiContext* destroyed) {
        if (previous_ == destroyed) previous_ = nullptr;
    }

private:
    ImGuiContext* previous_;
};

bool EditorWindowWin32::setParent(const clap_window_t* parent) {
    // A null api string is accepted; a named api other than win32 is refused.
    if (!parent || !parent->win32) return false;
    if (parent->api && std::strcmp(parent->api, CLAP_WINDOW_API_WIN32) != 0) return false;
    const auto parentWindow = static_cast<HWND>(parent->win32);
    // Already open: only moves the window under the new parent, keeping the graphics and the UI.
    if (window_) {
        SetParent(window_, parentWindow);
        return true;
    }
    // Cleared so the recorded step times belong to this attempt only.
    counters.lastOpen = {};
    if (open(parentWindow)) {
        firstFrameDue_ = true;
        deviceObjectsDue_ = true;
        ++counters.opens;
        return true;
    }
    // open can stop after any step, and close undoes whatever was made, so the host may try again.
    close();
    return false;
}

bool EditorWindowWin32::open(HWND parent) {
    StepTimer windowTime(counters.lastOpen.window);
    const HINSTANCE instance = moduleInstance();
    // Registers when no window of the module holds the class or when this object has not counted
    // itself in. ERROR_CLASS_ALREADY_EXISTS is accepted because another window of the module may
    // have registered the class already.
    if (classReferences == 0 || !classRegistered_) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_OWNDC | CS_DBLCLKS;
        wc.lpfnWndProc = windowProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = windowClassName();
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    }
    if (!classRegistered_) {
        ++classReferences;
        classRegistered_ = true;
    }

    // this is passed as the creation parameter. windowProc stores it at WM_NCCREATE, so messages
    // sent during CreateWindowExW already reach handleMessage.
    window_ = CreateWindowExW(0, windowClassName(), L"Tarvello5",
                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, width_,
                              height_, parent, nullptr, instance, this);
    if (!window_) return false;
    // Counted at once, so close takes the window out again even if a later step fails.
    counted_ = true;
    ++counters.openWindows;

    windowTime.stop();
    StepTimer contextTime(counters.lastOpen.context);
    RECT client{};
    GetClientRect(window_, &client);
    DXGI_SWAP_CHAIN_DESC desc{};
    // The client size is clamped to at least 1, so a zero-sized parent never gives a zero-sized
    // buffer description.
    desc.BufferDesc.Width = static_cast<UINT>(std::max<LONG>(client.right - client.left, 1));
    desc.BufferDesc.Height = static_cast<UINT>(std::max<LONG>(client.bottom - client.top, 1));
    desc.BufferDesc.RefreshRate.Numerator = 0;
    desc.BufferDesc.RefreshRate.Denominator = 0;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = window_;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = 0;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL obtained{};
    HRESULT hr =
        D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2,
                                      D3D11_SDK_VERSION, &desc, &swapChain_, &device_, &obtained, &context_);
    // When no hardware device offers feature level 11_0 or 10_0, falls back to the WARP software
    // device.
    if (FAILED(hr))
        hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, levels, 2,
                                           D3D11_SDK_VERSION, &desc, &swapChain_, &device_, &obtained,
                                           &context_);
    if (FAILED(hr)) return false;
    // If no view is made, frame draws nothing while renderTarget_ stays null.
    createRenderTarget();
    contextTime.stop();

    StepTimer backendTime(counters.lastOpen.backend);
    imgui_ = ImGui::CreateContext();
    {
        ImGuiContextGuard guard(imgui_);
        ImGuiIO& io = ImGui::GetIO();
        // No ini or log files are written for this context.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        ImGui_ImplWin32_Init(window_);
        ImGui_ImplDX11_Init(device_, context_);
        // Created inside the guard, so the font calls below work on this window's context and its
        // atlas.
        ui_ = std::make_unique<EditorUi>(plugin_, window_);
        backendTime.stop();
        StepTimer fontsTime(counters.lastOpen.fonts);
        // Built for the scale of now: a scale set before the window opened needs no second build.
        fontsDirty_ = false;
        ui_->useSharedFonts(scale_);
        ++counters.fontBuilds;
    }

    DragAcceptFiles(window_, TRUE);
    // A 16 ms timer paces the frames, about 60 per second.
    SetTimer(window_, kFrameTimer, 16, nullptr);

    if (!hookInstalled_) {
        // The first window of this thread installs the WH_GETMESSAGE hook, and later ones only add
        // to users. If SetWindowsHookExW fails, users still counts and hook stays null.
        if (ThreadHook* h = hookOfThisThread(true)) {
            hookInstalled_ = true;
            if (h->users++ == 0)
                h->hook = SetWindowsHookExW(WH_GETMESSAGE, keyboardHookProc, nullptr, GetCurrentThreadId());
        }
    }
    return true;
}

// Makes a render target view of back buffer 0. The view keeps its own reference, so the local one
// is released. Returns false when either step fails.
bool EditorWindowWin32::createRenderTarget() {
    ID3D11Texture2D* backBuffer = nullptr;
    if (FAILED(swapChain_->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&backBuffer))) ||
        !backBuffer)
        return false;
    device_->CreateRenderTargetView(backBuffer, nullptr, &renderTarget_);
    backBuffer->Release();
    return renderTarget_ != nullptr;
}

// The graphics go before their window: a swap chain outliving its window stalls the driver.
void EditorWindowWin32::releaseGraphics() {
    // Only the last window of this thread to leave removes the hook.
    if (hookInstalled_) {
        hookInstalled_ = false;
        ThreadHook* h = hookOfThisThread(false);
        if (h && --h->users == 0 && h->hook) {
            UnhookWindowsHookEx(h->hook);
            h->hook = nullptr;
        }
    }
    // Stops the frame timer so no further frames are asked of a window being torn down.
    if (window_) KillTimer(window_, kFrameTimer);
    if (imgui_) {
        ImGuiContextGuard guard(imgui_);
        // The UI goes first, with its context current, because its destructor ends a lost drag and
        // gives the context back its own atlas.
        ui_.reset();
        // Each back-end is shut down only if its Init ran, which an open that failed earlier never
        // reached.
        if (ImGui::GetIO().BackendRendererUserData) ImGui_ImplDX11_Shutdown();
        if (ImGui::GetIO().BackendPlatformUserData) ImGui_ImplWin32_Shutdown();
        ImGui::DestroyContext(imgui_);
        guard.forget(imgui_);
        imgui_ = nullptr;
    }
    // Released after the back-end stops using them; the view goes before the swap chain whose
    // buffer it shows.
    release(renderTarget_);
    release(swapChain_);
    release(context_);
    release(device_);
}

void EditorWindowWin32::close() {
    releaseGraphics();
    if (window_) {
        // Cleared before DestroyWindow, so messages sent while destroying go to DefWindowProcW
        // instead of this object.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
        window_ = nullptr;
    }
    if (counted_) {
        counted_ = false;
        --counters.openWindows;
    }
    if (classRegistered_) {
        classRegistered_ = false;
        // The last window of the module to close unregisters the shared class.
        if (--classReferences == 0) UnregisterClassW(windowClassName(), moduleInstance());
    }
}

void EditorWindowWin32::setSize(uint32_t width, uint32_t height) {
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    // Before an open the size is only stored for CreateWindowExW; afterwards the WM_SIZE this
    // causes resizes the buffers.
    if (window_)
        SetWindowPos(window_, nullptr, 0, 0, width_, height_, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

void EditorWindowWin32::setScale(double scale) {
    const auto s = static_cast<float>(scale);
    // The same scale is ignored, so no font rebuild is queued.
    if (s == scale_) return;
    scale_ = s;
    fontsDirty_ = true;
}

bool EditorWindowWin32::show(bool visible) {
    // SW_SHOWNA shows the window without activating it. The call reports success even when no
    // window is open.
    if (window_) ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
    return true;
}

LRESULT EditorWindowWin32::handleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (imgui_) {
        ImGuiContextGuard guard(imgui_);
        // When the back-end's handler returns nonzero, the message counts as handled and gets no
        // further processing.
        if (ImGui_ImplWin32_WndProcHandler(hwnd, msg, wParam, lParam)) return 1;
    }
    switch (msg) {
    case WM_SIZE:
        // The view on the old back buffer has to be released before ResizeBuffers. A zero width or
        // height, as when minimized, leaves the buffers as they are.
        if (swapChain_ && LOWORD(lParam) != 0 && HIWORD(lParam) != 0) {
            release(renderTarget_);
            swapChain_->ResizeBuffers(0, LOWORD(lParam), HIWORD(lParam), DXGI_FORMAT_UNKNOWN, 0);
            createRenderTarget();
        }
        return 0;
    case WM_ERASEBKGND:
        // Claiming the background as erased keeps Windows from filling it between frames.
        return 1;
    case WM_DESTROY:
        // The host destroyed its window, and ours with it, before closing the editor.
        releaseGraphics();
        break;
    // The window's last message: clearing the pointer and window_ keeps close from destroying it a
    // second time.
    case WM_NCDESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        window_ = nullptr;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_MOUSEACTIVATE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // A click or an activation takes the keyboard focus, so key messages come to this window.
        if (GetFocus() != hwnd) SetFocus(hwnd);
        break;
    case WM_GETDLGCODE:
        // Asks a host that filters dialog keys to pass on every key and character, Tab and Enter
        // included.
        return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    case WM_TIMER:
        if (wParam == kFrameTimer) frame();
        return 0;
    case WM_DROPFILES:
        dropFiles(reinterpret_cast<HDROP>(wParam));
        // Frees the drop handle once its files have been read.
        DragFinish(reinterpret_cast<HDROP>(wParam));
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void EditorWindowWin32::frame() {
    // Skips a nested call, a window before open or after release, and any frame without a render
    // target.
    if (inFrame_ || !imgui_ || !renderTarget_) return;
    inFrame_ = true;
    {
        ImGuiContextGuard guard(imgui_);
        if (fontsDirty_) {
            fontsDirty_ = false;
            ui_->useSharedFonts(scale_);
            ++counters.fontBuilds;
            // The new atlas needs a new font texture, so the old device objects are dropped and
            // recreated below.
            ImGui_ImplDX11_InvalidateDeviceObjects();
            deviceObjectsDue_ = true;
        }
        const bool first = firstFrameDue_;
        firstFrameDue_ = false;
        if (deviceObjectsDue_) {
            // Shaders and the font texture, which NewFrame would make anyway: made here, the
            // texture the back-end uploads is known to be this device's.
            std::optional<StepTimer> deviceTime;
            if (first) deviceTime.emplace(counters.lastOpen.deviceObjects);
            deviceObjectsDue_ = false;
            ImGui_ImplDX11_CreateDeviceObjects();
            // Remembers the texture the back-end just uploaded for this device.
            fontTexture_ = ImGui::GetIO().Fonts->TexID;
        }
        // The atlas is shared with the editors of other devices: draw with our texture of it.
        ImGui::GetIO().Fonts->SetTexID(fontTexture_);
        std::optional<StepTimer> frameTime;
        if (first) frameTime.emplace(counters.lastOpen.firstFrame);
        ImGui_ImplDX11_NewFrame();
        ImGui_ImplWin32_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        // frameClock_ decides the delta time given to ImGui, based on the one the back-end
        // measured.
        io.DeltaTime = frameClock_.deltaTime(io.DeltaTime);
        // keyboardGate_ is told before NewFrame and after Render whether a text field wants the
        // keys; hookKey reads its answer.
        keyboardGate_.beforeNewFrame(ui_->textFieldAsked());
        ImGui::NewFrame();
        frameClock_.frameBegun();
        ui_->drawFrame();
        ImGui::Render();
        keyboardGate_.afterRender(ui_->textFieldAsked());
        context_->OMSetRenderTargets(1, &renderTarget_, nullptr);
        // Grey wherever ImGui draws nothing.
        const float clear[4] = {0.72f, 0.72f, 0.72f, 1.0f};
        context_->ClearRenderTargetView(renderTarget_, clear);
        ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
        writeScreenshot();
        // Presents without waiting for vertical sync; the timer sets the pace.
        swapChain_->Present(0, 0);
        ++counters.frames;
        // Ends the first-frame timing before the actions run, so time spent in a dialog is not
        // counted.
        frameTime.reset();
        // A modal dialog inside an action pumps timer messages; inFrame_ keeps them from drawing.
        for (auto& action : ui_->takePendingActions())
            if (action) action();
        ui_->pollPresetDialog();
    }
    inFrame_ = false;
}

void EditorWindowWin32::writeScreenshot() {
    ++frameCount_;
    // Only at the frame number screenshotFrame() gives, and only when TRVL_EDITOR_SCREENSHOT names
    // a path.
    if (frameCount_ != screenshotFrame()) return;
    const wchar_t* path = _wgetenv(L"TRVL_EDITOR_SCREENSHOT");
    if (!path || !*path) return;
    ID3D11Texture2D* backBuffer = nullptr;
    if (FAILED(swapChain_->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&backBuffer))) ||
        !backBuffer)
        return;
    D3D11_TEXTURE2D_DESC desc{};
    backBuffer->GetDesc(&desc);
    // A back buffer cannot be mapped for reading, so a CPU-readable staging copy with the same
    // size and format is made.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    std::vector<uint8_t> bmp;
    if (SUCCEEDED(device_->CreateTexture2D(&desc, nullptr, &staging)) && staging) {
        context_->CopyResource(staging, backBuffer);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (SUCCEEDED(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            // RowPitch is passed because mapped rows may be longer than width times four bytes.
            bmp = encodeBmp(static_cast<int>(desc.Width), static_cast<int>(desc.Height),
                            static_cast<const uint8_t*>(mapped.pData), mapped.RowPitch, false);
            context_->Unmap(staging, 0);
        }
        staging->Release();
    }
    backBuffer->Release();
    if (bmp.empty()) return;
    if (std::FILE* file = _wfopen(path, L"wb")) {
        std::fwrite(bmp.data(), 1, bmp.size(), file);
        std::fclose(file);
    }
}

void EditorWindowWin32::dropFiles(HDROP drop) {
    // The index 0xFFFFFFFF asks DragQueryFileW for the number of dropped files.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    // Skips unreadable or empty names; only the first readable file is loaded, then the loop
    // stops.
    for (UINT i = 0; i < count && ui_; ++i) {
        wchar_t name[1040] = {};
        if (DragQueryFileW(drop, i, name, 1040) == 0 || name[0] == 0) continue;
        ImGuiContextGuard guard(imgui_);
        ui_->loadPresetFile(toUtf8(name));
        break;
    }
}

void EditorWindowWin32::hookKey(MSG& msg) {
    // As of the last frame, so the first keys after the double-click that opens a field are its.
    const bool wantText = keyboardGate_.wantsKeys();
    // The low byte of wParam, the virtual key, indexes keyRouted_.
    const auto k = static_cast<uint8_t>(msg.wParam & 0xFF);
    bool route = false;
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
        keyRouted_[k] = wantText ? 1 : 0;
        route = wantText;
    } else if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) {
        route = keyRouted_[k] != 0;
        keyRouted_[k] = 0;
    } else {
        // Character messages and the others in the hooked range follow the text field's wish
        // directly.
        route = wantText;
    }
    if (!route) return;
    // Translated and sent to the window here, then turned into WM_NULL, so the host's own loop
    // does nothing with the message after the hook.
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    msg.message = WM_NULL;
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Stores the pointer passed to CreateWindowExW before anything else. Messages that arrive
    // before WM_NCCREATE go to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (EditorWindowWin32* self = windowObject(hwnd)) return self->handleMessage(hwnd, msg, wParam, lParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK keyboardHookProc(int code, WPARAM wParam, LPARAM lParam) {
    // Only messages being taken from the queue, so a look without removal does not route a key
    // twice.
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        MSG* msg = reinterpret_cast<MSG*>(lParam);
        // Only key messages from WM_KEYDOWN up to the bound, and only for windows whose procedure
        // is this module's windowProc. Windows of another loaded copy have their own windowProc.
        if (msg && msg->message >= WM_KEYDOWN && msg->message <= 0x109 && msg->hwnd &&
            reinterpret_cast<WNDPROC>(GetWindowLongPtrW(msg->hwnd, GWLP_WNDPROC)) == windowProc) {
            EditorWindowWin32* self = windowObject(msg->hwnd);
            if (self && self->imgui()) self->hookKey(*msg);
        }
    }
    // Every message is passed on to the next hook, routed or not.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

std::unique_ptr<EditorWindow> createEditorWindow(PluginInstance& plugin, int width, int height,
                                                 double scale) {
    // Only constructs the object; window and graphics wait for setParent.
    return std::make_unique<EditorWindowWin32>(plugin, width, height, scale);
}

const char* editorWindowApi() { return CLAP_WINDOW_API_WIN32; }

// The Win32 window draws from its own timer, so every host is accepted.
bool editorHostSupported(const clap_host_t*) { return true; }

// A copy of the counters; the hook fields describe the calling thread only.
EditorWindowCounters editorWindowCounters() {
    EditorWindowCounters c = counters;
    c.classReferences = classReferences;
    const ThreadHook* h = hookOfThisThread(false);
    c.hookUsers = h ? h->users : 0;
    c.hookInstalled = h && h->hook != nullptr;
    return c;
}

} // namespace trvl

#endif
