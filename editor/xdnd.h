// Files dropped on the editor's X11 window: the target side of the XDND protocol (version 5), as
// file managers speak it. The window says it takes drops (XdndAware); a source that sees it under
// the pointer sends Enter, Position and Drop, and we answer Status, fetch the "text/uri-list" of
// the XdndSelection and send Finished.
//
// Sources look for XdndAware on the top-level window under the pointer and, when it has none,
// on the windows below it down to ours; a host whose own top-level takes drops keeps them.
#pragma once
#ifndef _WIN32

#include <X11/Xlib.h>

#include <string>

namespace trvl {

class XdndTarget {
public:
    // Marks window as a drop target; the atoms are looked up once.
    void attach(Display* display, Window window);
    // Handles the client messages and the selection answer of a drop; false for other events.
    // A finished drop of at least one file leaves its first path in droppedPath and returns true.
    bool handleEvent(const XEvent& event, std::string& droppedPath, bool& dropped);

private:
    void sendToSource(Atom type, long l1, long l2, long l3, long l4);
    void finish(bool accepted);
    bool offersUriList(const XClientMessageEvent& enter);

    Display* display_ = nullptr;
    Window window_ = 0;
    Atom aware_ = None, enter_ = None, position_ = None, status_ = None, leave_ = None, drop_ = None,
         finished_ = None, selection_ = None, typeList_ = None, actionCopy_ = None, uriList_ = None,
         property_ = None;
    Window source_ = 0;
    int version_ = 0;
    bool acceptable_ = false;
    bool awaitingData_ = false;
};

} // namespace trvl

#endif
