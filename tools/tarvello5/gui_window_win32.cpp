// The host window on Windows: a plain Win32 top-level window and a message loop that, like a
// DAW's, looks at key messages before dispatching them (Space plays or stops, Ctrl+Q quits).
#ifdef _WIN32

#include "tools/tarvello5/gui_window.h"
#include "tools/tarvello5/tool_error.h"

#include <windows.h>

namespace trvl::tool {
namespace {

// Set by hostWindowProc when the host window gets WM_CLOSE and read at the end of each wait.
// Nothing clears it, so once it is set every later wait reports quit.
bool closeRequested = false;

// Swallows WM_CLOSE by returning 0, so DefWindowProcW never destroys the window on a close; only
// the destructor destroys it. Every other message gets the default handling.
LRESULT CALLBACK hostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
        closeRequested = true;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Converts UTF-8 to UTF-16 for the window title. With -1 as the length, the count n includes the
// terminating zero, so the buffer holds n characters and the last one is dropped: for "Tarvello5"
// n is 10 and the result has 9. If the conversion fails (n is 0), the one-character buffer is
// trimmed to an empty string.
std::wstring widen(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    out.resize(out.size() - 1);
    return out;
}

class HostWindowWin32 final : public HostWindow {
public:
    HostWindowWin32(uint32_t width, uint32_t height, const std::string& title) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = hostWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = L"Tarvello5Host";
        // The result is not checked, so a class already registered does no harm; CreateWindowExW
        // below is what decides whether construction succeeds.
        RegisterClassExW(&wc);
        const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
        RECT rect{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        // Grows the rectangle by the caption and borders, so the client area where the editor sits
        // is exactly width by height.
        AdjustWindowRect(&rect, style, FALSE);
        window_ =
            CreateWindowExW(0, L"Tarvello5Host", widen(title).c_str(), style, 0, 0, rect.right - rect.left,
                            rect.bottom - rect.top, nullptr, nullptr, wc.hInstance, nullptr);
        if (!window_) throw failure("cannot create the host window");
        ShowWindow(window_, SW_SHOW);
        UpdateWindow(window_);
    }
    ~HostWindowWin32() override { DestroyWindow(window_); }
    HostWindowWin32(const HostWindowWin32&) = delete;
    HostWindowWin32& operator=(const HostWindowWin32&) = delete;

    clap_window_t clapWindow() const override {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_WIN32;
        w.win32 = window_;
        return w;
    }
    const char* api() const override { return CLAP_WINDOW_API_WIN32; }

    HostInput wait(std::chrono::milliseconds timeout, const HostRecord&,
                   const std::function<void(int, clap_posix_fd_flags_t)>&) override {
        HostInput input;
        // Sleeps until any input is queued or the timeout passes. The result is ignored because
        // the queue is drained below in either case.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(timeout.count()), QS_ALLINPUT);
        // Bounded, so a run of slow frames cannot keep the loop from its clock and its timers.
        MSG msg;
        // With a null window handle, PM_REMOVE takes messages for every window of this thread, the
        // editor's windows included.
        for (int n = 0; n < 64 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
            // The editor's keyboard hook has already turned keys meant for a text field into WM_NULL.
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_SPACE) {
                // Space is consumed here and never reaches the editor; the caller decides what a
                // toggle does.
                ++input.transportToggles;
                continue;
            }
            // The high bit of GetKeyState says Ctrl was down when this key message was queued.
            if (msg.message == WM_KEYDOWN && msg.wParam == 'Q' && (GetKeyState(VK_CONTROL) & 0x8000)) {
                input.quit = true;
                continue;
            }
            // Any WM_TIMER addressed to a window other than the host's is counted as the
            // plug-in's, so the two hooks bracket its dispatch.
            const bool pluginTimer = msg.message == WM_TIMER && msg.hwnd != window_;
            if (pluginTimer && beforePluginTimer) beforePluginTimer();
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (pluginTimer && afterPluginTimer) afterPluginTimer();
        }
        // Checked after the loop because WM_CLOSE reaches hostWindowProc through DispatchMessageW
        // or by a direct send, not as a value the loop sees.
        if (closeRequested) input.quit = true;
        return input;
    }

private:
    HWND window_ = nullptr;
};

} // namespace

// The exception thrown when the window cannot be made passes through to the caller.
std::unique_ptr<HostWindow> HostWindow::create(uint32_t width, uint32_t height, const std::string& title) {
    return std::make_unique<HostWindowWin32>(width, height, title);
}

// FILETIME counts 100-nanosecond units, so the 64-bit value times 1e-7 is seconds: 25,000,000
// units is 2.5 s. Kernel plus user time gives the thread's CPU time, and a failing GetThreadTimes
// gives 0.0.
double threadCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0.0;
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

} // namespace trvl::tool

#endif
