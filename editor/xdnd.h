// Files dropped on the editor's X11 window: the target side of the XDND protocol (version 5), as
// file managers speak it. The window says it takes drops (XdndAware); a source that sees it under
// the pointer sends Enter, Position and Drop, and we answer Status, fetch the "text/uri-list" of
// the XdndSelection and send Finished.
//
// Some sources look for XdndAware only on the top-level window under the pointer (GTK's), others
// also on the windows below it. So when the host's top-level takes no drops of its own, it gets
// XdndAware with an XdndProxy naming our window: the source then talks to us, and we accept only
// while the pointer is over the editor. A host whose top-level takes drops keeps them all.
#pragma once
#ifndef _WIN32

#include <X11/Xlib.h>

#include <string>

namespace trvl {

// The application's top-level window holding window: the highest ancestor the window manager
// manages (it has WM_STATE), else the child of the root; 0 when the tree cannot be read.
Window clientTopLevel(Display* display, Window window);

class XdndTarget {
public:
    // Marks window as a drop target, and its top-level for us when it takes no drops itself; the
    // atoms are looked up once. Call again after a re-parent.
    void attach(Display* display, Window window);
    // Takes back what attach put on the top-level; before the window is destroyed.
    void detach();
    // The top-level whose drops come to us (0 for none): its messages are ours.
    Window proxiedWindow() const { return topLevel_; }
    // Handles the client messages and the selection answer of a drop; false for other events.
    // A finished drop of at least one file leaves its first path in droppedPath and returns true.
    bool handleEvent(const XEvent& event, std::string& droppedPath, bool& dropped);

private:
    void sendToSource(Atom type, long l1, long l2, long l3, long l4);
    void finish(bool accepted);
    bool offersUriList(const XClientMessageEvent& enter);
    bool hasProperty(Window w, Atom property) const;
    bool pointerInside(long rootXY) const;

    Display* display_ = nullptr;
    Window window_ = 0;
    Atom aware_ = None, enter_ = None, position_ = None, status_ = None, leave_ = None, drop_ = None,
         finished_ = None, selection_ = None, typeList_ = None, actionCopy_ = None, uriList_ = None,
         property_ = None, proxy_ = None;
    Window topLevel_ = 0;
    // The window the source addressed: ours, or the top-level we stand in for.
    Window addressed_ = 0;
    Window source_ = 0;
    int version_ = 0;
    bool acceptable_ = false;
    bool inside_ = false;
    bool awaitingData_ = false;
};

} // namespace trvl

#endif
