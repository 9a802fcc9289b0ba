/*
 * Implements the target side of an XDND drop onto one X11 window and hands back the first local
 * path of a dropped "text/uri-list". attach interns the protocol atoms, marks the window XdndAware
 * and, when the client top-level takes no drops of its own, points that top-level's XdndProxy at
 * our window; detach takes those two properties back while they still name us. handleEvent is a
 * small state machine over source_, addressed_, version_, acceptable_, inside_ and awaitingData_.
 * Enter records the drag, Position answers Status, Drop asks the selection owner for the list, and
 * the later SelectionNotify reads it, parses it and sends Finished. Leave, Finished or a new Enter
 * end the drag, after which messages from the old source are swallowed without reply.
 */
#ifndef _WIN32
#include "editor/xdnd.h"

#include "editor/uri_list.h"

#include <X11/Xatom.h>

#include <unistd.h>

#include <cctype>
#include <cstring>

namespace trvl {

namespace {

// The version written into XdndAware; finish reports the accepted action only to sources that
// announced version 5 or later.
constexpr long kXdndVersion = 5;
// A list of a few thousand paths; a source offering more is not sending preset files.
constexpr long kMaxListBytes = 1 << 20;

// Passing size minus one keeps the zeroed last byte, so the name stays terminated even when
// gethostname truncates it; a failure gives an empty name, which is handed to parseUriList
// unchanged.
std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

} // namespace

// detach first, so a second attach (after a re-parent) removes what the previous call put on the
// old top-level before looking at the new one.
void XdndTarget::attach(Display* display, Window window) {
    detach();
    display_ = display;
    window_ = window;
    const char* names[] = {"XdndAware",    "XdndEnter",      "XdndPosition",  "XdndStatus",
                           "XdndLeave",    "XdndDrop",       "XdndFinished",  "XdndSelection",
                           "XdndTypeList", "XdndActionCopy", "text/uri-list", "TRVL_XDND_DATA",
                           "XdndProxy"};
    // The indexes below follow the order of names; the two lists must change together.
    Atom atoms[13] = {};
    // One round trip for all 13 atoms; with only_if_exists False, atoms that do not exist yet are
    // created.
    XInternAtoms(display_, const_cast<char**>(names), 13, False, atoms);
    aware_ = atoms[0];
    enter_ = atoms[1];
    position_ = atoms[2];
    status_ = atoms[3];
    leave_ = atoms[4];
    drop_ = atoms[5];
    finished_ = atoms[6];
    selection_ = atoms[7];
    typeList_ = atoms[8];
    actionCopy_ = atoms[9];
    uriList_ = atoms[10];
    property_ = atoms[11];
    proxy_ = atoms[12];
    // Xlib takes format-32 property data as an array of long, hence a long here rather than a
    // 32-bit integer.
    const long version = kXdndVersion;
    XChangeProperty(display_, window_, aware_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);

    // No proxy when the tree cannot be read (0), when our window already is its own top-level, or
    // when the top-level already carries XdndAware or XdndProxy; in that last case the host keeps
    // its own drops.
    const Window top = clientTopLevel(display_, window_);
    if (top == 0 || top == window_ || hasProperty(top, aware_) || hasProperty(top, proxy_)) return;
    // The proxy names itself too, as the protocol asks of a proxy window.
    const auto self = static_cast<long>(window_);
    XChangeProperty(display_, window_, proxy_, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&self), 1);
    // The top-level's proxy points at us and the top-level itself is marked aware, so a source
    // that checks only the top-level still finds a target and then sends to our window.
    XChangeProperty(display_, top, proxy_, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&self), 1);
    XChangeProperty(display_, top, aware_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    // Only set on this path, so detach and proxiedWindow see a top-level only when we actually
    // took it over.
    topLevel_ = top;
}

void XdndTarget::detach() {
    // Nothing to undo when attach never proxied a top-level.
    if (!display_ || topLevel_ == 0) return;
    // Only while it still names us: the host may have set its own meanwhile.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool ours = false;
    // Reads one 32-bit XA_WINDOW item; anything else, or a different window, leaves ours false and
    // the properties alone.
    if (XGetWindowProperty(display_, topLevel_, proxy_, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1 && format == 32)
        ours = *reinterpret_cast<const Window*>(data) == window_;
    if (data) XFree(data);
    // Only the top-level's two properties are removed; the XdndAware and XdndProxy on our own
    // window stay.
    if (ours) {
        XDeleteProperty(display_, topLevel_, proxy_);
        XDeleteProperty(display_, topLevel_, aware_);
    }
    // Cleared even when the proxy no longer names us, so later calls to detach do nothing.
    topLevel_ = 0;
}

bool XdndTarget::hasProperty(Window w, Atom property) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for one item of any type; a returned type of None means the window has no such
    // property.
    const bool found = XGetWindowProperty(display_, w, property, 0, 1, False, AnyPropertyType, &type, &format,
                                          &count, &after, &data) == Success &&
                       type != None;
    if (data) XFree(data);
    return found;
}

// Walks up from window through at most 64 parents. The starting window is never tested for
// WM_STATE, and managed is overwritten at every level, so the highest managed ancestor wins.
// Example: our window, inside the host window (WM_STATE), inside a frame whose parent is the root:
// managed is the host window and rootChild the frame, and the host window is returned. When 64
// levels pass before reaching the root and no ancestor is managed, the result is 0.
Window clientTopLevel(Display* display, Window window) {
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    Window w = window, managed = 0, rootChild = 0;
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A failed query means the chain cannot be followed; 0 tells attach to set up no proxy.
        if (!XQueryTree(display, w, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (w != window) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, w, wmState, 0, 1, False, AnyPropertyType, &type, &format, &items,
                                   &after, &data) == Success &&
                type != None)
                managed = w;
            if (data) XFree(data);
        }
        // A parent of 0 or the root ends the walk; w is then the child of the root, used when no
        // ancestor has WM_STATE.
        if (parent == 0 || parent == root) {
            rootChild = w;
            break;
        }
        w = parent;
    }
    return managed ? managed : rootChild;
}

// Position messages pack root coordinates as x in the high 16 bits and y in the low 16. Example: x
// 300, y 200 arrive as (300 << 16) | 200. The point is translated into our window's space and
// tested against its size; a failed translation or attribute query counts as outside.
bool XdndTarget::pointerInside(long rootXY) const {
    const int x = static_cast<int>((static_cast<unsigned long>(rootXY) >> 16) & 0xFFFF);
    const int y = static_cast<int>(static_cast<unsigned long>(rootXY) & 0xFFFF);
    Window child = 0;
    int wx = 0, wy = 0;
    if (!XTranslateCoordinates(display_, DefaultRootWindow(display_), window_, x, y, &wx, &wy, &child))
        return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window_, &attributes)) return false;
    return wx >= 0 && wy >= 0 && wx < attributes.width && wy < attributes.height;
}

// Does nothing once no drag is current. Field 0 carries the window the source addressed, which is
// the top-level when the drag came through the proxy, since that is the window the source sent its
// messages to.
void XdndTarget::sendToSource(Atom type, long l1, long l2, long l3, long l4) {
    if (source_ == 0) return;
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = display_;
    reply.xclient.window = source_;
    reply.xclient.message_type = type;
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = static_cast<long>(addressed_ ? addressed_ : window_);
    reply.xclient.data.l[1] = l1;
    reply.xclient.data.l[2] = l2;
    reply.xclient.data.l[3] = l3;
    reply.xclient.data.l[4] = l4;
    XSendEvent(display_, source_, False, NoEventMask, &reply);
    // Flushed so the reply leaves at once rather than with the next request.
    XFlush(display_);
}

// Field 1 bit 0 says whether the drop was accepted; field 2 names the copy action only for an
// accepted drop from a version 5 source. Clearing source_ afterwards makes later messages from
// that source fall into the "not for us" branch.
void XdndTarget::finish(bool accepted) {
    sendToSource(finished_, accepted ? 1 : 0, accepted && version_ >= 5 ? static_cast<long>(actionCopy_) : 0,
                 0, 0);
    source_ = 0;
    acceptable_ = false;
    awaitingData_ = false;
}

bool XdndTarget::offersUriList(const XClientMessageEvent& enter) {
    // Bit 0 of field 1 clear means the source listed at most three types, in fields 2 to 4.
    if ((enter.data.l[1] & 1) == 0) {
        for (int i = 2; i < 5; ++i)
            if (static_cast<Atom>(enter.data.l[i]) == uriList_) return true;
        return false;
    }
    // More than three types: the list is a property of the source window.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // Reads up to 256 atoms of XdndTypeList from the source window; a missing or mistyped property
    // counts as no uri-list.
    if (XGetWindowProperty(display_, source_, typeList_, 0, 256, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            if (atoms[i] == uriList_) found = true;
    }
    if (data) XFree(data);
    return found;
}

// dropped is reset at the start, so it is true only after the one call that delivers a path.
bool XdndTarget::handleEvent(const XEvent& event, std::string& droppedPath, bool& dropped) {
    dropped = false;
    if (!display_) return false;
    if (event.type == SelectionNotify) {
        const XSelectionEvent& answer = event.xselection;
        // Only the answer to our own XdndSelection request, and only while a Drop is waiting for
        // it; any other SelectionNotify is left to the caller.
        if (answer.selection != selection_ || !awaitingData_) return false;
        std::string list;
        bool tooLong = false;
        // A property of None means the owner could not convert; the list stays empty and the drop
        // is rejected below.
        if (answer.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length is counted in 32-bit units, so kMaxListBytes / 4 asks for at most 1 MiB;
            // delete True removes the property once read. Only 8-bit data is taken as text.
            if (XGetWindowProperty(display_, window_, answer.property, 0, kMaxListBytes / 4, True,
                                   AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                data && format == 8) {
                list.assign(reinterpret_cast<const char*>(data), count);
                // Bytes still left after 1 MiB mean an oversized list; the whole list is then
                // discarded, so the drop is rejected rather than cut short.
                tooLong = after > 0;
            }
            if (data) XFree(data);
        }
        if (tooLong) list.clear();
        // Only the first parsed path is delivered; further files of the same drop are not.
        const std::vector<std::string> paths = parseUriList(list, hostName());
        // Finished is sent before returning, accepted exactly when at least one path was parsed.
        finish(!paths.empty());
        if (paths.empty()) return true;
        droppedPath = paths.front();
        dropped = true;
        return true;
    }
    // Every XDND message is a format-32 ClientMessage; anything else is not ours.
    if (event.type != ClientMessage || event.xclient.format != 32) return false;
    const XClientMessageEvent& message = event.xclient;
    // Field 0 of each XDND message names the source window.
    const auto from = static_cast<Window>(message.data.l[0]);
    // Enter starts a new drag and replaces any current one. The source's protocol version sits in
    // the top byte of field 1; sources below version 2 are never accepted.
    if (message.message_type == enter_) {
        source_ = from;
        // Either our window or the proxied top-level; pointerInside and sendToSource depend on
        // which.
        addressed_ = message.window;
        inside_ = false;
        version_ = static_cast<int>((static_cast<unsigned long>(message.data.l[1]) >> 24) & 0xFF);
        awaitingData_ = false;
        acceptable_ = version_ >= 2 && offersUriList(message);
        return true;
    }
    // Position, Leave and Drop from a source we are not tracking are claimed so the caller does
    // not act on them, but they get no reply; other message types return false.
    if (from != source_ || source_ == 0) {
        // A message of a drag we never entered (or one that already ended) is not for us.
        return message.message_type == position_ || message.message_type == leave_ ||
               message.message_type == drop_;
    }
    if (message.message_type == position_) {
        // Through the top-level's proxy the pointer may be anywhere over the host's window.
        inside_ = addressed_ == window_ || pointerInside(message.data.l[2]);
        const bool accept = acceptable_ && inside_;
        // Bit 1: send positions while inside, so no rectangle is needed.
        sendToSource(status_, accept ? 3 : 2, 0, 0, accept ? static_cast<long>(actionCopy_) : 0);
        return true;
    }
    // Leave forgets the drag without sending Finished.
    if (message.message_type == leave_) {
        source_ = 0;
        acceptable_ = false;
        awaitingData_ = false;
        return true;
    }
    if (message.message_type == drop_) {
        // Refused when the source offered no uri-list or when the last Position left the pointer
        // outside the editor.
        if (!acceptable_ || !inside_) {
            finish(false);
            return true;
        }
        // Sources from version 1 send the drop's timestamp in field 2; older ones get CurrentTime.
        const Time time = version_ >= 1 ? static_cast<Time>(message.data.l[2]) : CurrentTime;
        // Cleared first so the property starts empty before the owner writes the converted list
        // into it.
        XDeleteProperty(display_, window_, property_);
        // Asks the owner to write the list into property_ on our window; the SelectionNotify
        // branch above picks up the answer.
        XConvertSelection(display_, selection_, uriList_, property_, window_, time);
        XFlush(display_);
        awaitingData_ = true;
        return true;
    }
    // Other client messages, including a Status or Finished sent to us, are left to the caller.
    return false;
}

} // namespace trvl
#endif
