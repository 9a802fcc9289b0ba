// A drag source of the XDND protocol, as a file manager is one: drops files on whatever window
// takes drops under a point of the screen. It picks the deepest window with XdndAware under the
// point (or, with --toplevel, only looks at the top-level window there and follows its XdndProxy,
// as GTK's sources do), sends Enter, Position and Drop, serves the "text/uri-list" of the
// XdndSelection and waits for Finished.
//
//   xdnd_source [--toplevel] X Y PATH...      (root coordinates; needs DISPLAY)
//
// Prints "status accepted|refused" and "finished accepted|refused"; exits 0 when the target
// finished the drop, 1 when it refused or did not answer, 2 on bad arguments.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

Display* display = nullptr;

Atom atom(const char* name) { return XInternAtom(display, name, False); }

bool isAware(Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool aware = XGetWindowProperty(display, w, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format,
                                          &count, &after, &data) == Success &&
                       data && count == 1;
    if (data) XFree(data);
    return aware;
}

// The window of the property (0 when it has none).
Window windowProperty(Window w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window value = 0;
    if (XGetWindowProperty(display, w, atom(name), 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        value = *reinterpret_cast<const Window*>(data);
    if (data) XFree(data);
    return value;
}

// The top-level under (x, y) when it takes drops (there is no window manager here).
Window findTopLevel(int x, int y) {
    const Window root = DefaultRootWindow(display);
    int cx = 0, cy = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, root, root, x, y, &cx, &cy, &child) || child == 0) return 0;
    return isAware(child) ? child : 0;
}

// Walks down from the root through the windows under (x, y), keeping the deepest aware one.
Window findTarget(int x, int y) {
    const Window root = DefaultRootWindow(display);
    Window current = root, found = 0;
    for (int depth = 0; depth < 32; ++depth) {
        int cx = 0, cy = 0;
        Window child = 0;
        if (!XTranslateCoordinates(display, root, current, x, y, &cx, &cy, &child) || child == 0) break;
        current = child;
        if (isAware(current)) found = current;
    }
    return found;
}

std::string fileUri(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

void send(Window to, Window target, Window source, Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(display, to, False, NoEventMask, &e);
    XFlush(display);
}

// The next event of the kind wanted, serving selection requests meanwhile; false after 20 s.
bool waitFor(Atom messageType, XEvent& out, Window source, const std::string& list) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                reply.xselection.property = None;
                if (r.target == atom("text/uri-list") && r.property != None) {
                    XChangeProperty(display, r.requestor, r.property, r.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list.data()),
                                    static_cast<int>(list.size()));
                    reply.xselection.property = r.property;
                }
                XSendEvent(display, r.requestor, False, NoEventMask, &reply);
                XFlush(display);
                continue;
            }
            if (e.type == ClientMessage && e.xclient.window == source &&
                e.xclient.message_type == messageType) {
                out = e;
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const bool topLevelOnly = argc > 1 && std::string(argv[1]) == "--toplevel";
    if (topLevelOnly) {
        --argc;
        ++argv;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: xdnd_source [--toplevel] X Y PATH...\n");
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    // A comment line, then one URI per line, CRLF separated, as file managers send them.
    std::string list = "# dropped by xdnd_source\r\n";
    for (int i = 3; i < argc; ++i) list += fileUri(argv[i]) + "\r\n";

    const Window root = DefaultRootWindow(display);
    const Window source = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    const Window target = topLevelOnly ? findTopLevel(x, y) : findTarget(x, y);
    if (target == 0) {
        std::printf("no drop target under %d %d\n", x, y);
        return 1;
    }
    // Messages go to the proxy, naming the target.
    const Window proxy = windowProperty(target, "XdndProxy");
    const Window to = proxy ? proxy : target;
    std::printf("target 0x%lx%s\n", target, proxy ? " through its proxy" : "");
    XSetSelectionOwner(display, atom("XdndSelection"), source, CurrentTime);
    // Four types: more than fit in the Enter message, so the target reads XdndTypeList.
    const Atom types[] = {atom("text/x-moz-url"), atom("UTF8_STRING"), atom("text/plain"),
                          atom("text/uri-list")};
    XChangeProperty(display, source, atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(types), 4);
    send(to, target, source, atom("XdndEnter"), (5L << 24) | 1, static_cast<long>(types[0]),
         static_cast<long>(types[1]), static_cast<long>(types[2]));
    send(to, target, source, atom("XdndPosition"), 0, (static_cast<long>(x) << 16) | y, CurrentTime,
         static_cast<long>(atom("XdndActionCopy")));
    XEvent status;
    if (!waitFor(atom("XdndStatus"), status, source, list)) {
        std::printf("no status\n");
        return 1;
    }
    if (static_cast<Window>(status.xclient.data.l[0]) != target) {
        std::printf("status names 0x%lx, not the target\n", static_cast<Window>(status.xclient.data.l[0]));
        return 1;
    }
    const bool accepted = (status.xclient.data.l[1] & 1) != 0;
    std::printf("status %s\n", accepted ? "accepted" : "refused");
    if (!accepted) {
        send(to, target, source, atom("XdndLeave"), 0, 0, 0, 0);
        return 1;
    }
    send(to, target, source, atom("XdndDrop"), 0, CurrentTime, 0, 0);
    XEvent finished;
    if (!waitFor(atom("XdndFinished"), finished, source, list)) {
        std::printf("no finished\n");
        return 1;
    }
    const bool done = (finished.xclient.data.l[1] & 1) != 0;
    std::printf("finished %s\n", done ? "accepted" : "refused");
    std::fflush(stdout);
    XDestroyWindow(display, source);
    XCloseDisplay(display);
    return done ? 0 : 1;
}
