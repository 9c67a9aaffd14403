// Linked only into the Linux program. JUCE 7 looks up the window manager's atoms
// "if they exist" and then asks the X server about atom 0 when they do not, which
// kills the program on a bare X server without a window manager (Xvfb in tests and
// the demo). Interning them on a connection that stays open for the program's life
// makes them exist; with a window manager running this changes nothing.

#include <X11/Xlib.h>

#include <initializer_list>

namespace
{
    // Open for the program's life, closed at its end.
    struct AtomKeeper
    {
        AtomKeeper() : display (XOpenDisplay (nullptr))
        {
            if (display == nullptr)
                return;

            for (const char* name : { "WM_STATE", "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_CHANGE_STATE",
                                      "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE" })
                XInternAtom (display, name, False);

            XSync (display, False);
        }

        ~AtomKeeper()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        AtomKeeper (const AtomKeeper&) = delete;
        AtomKeeper& operator= (const AtomKeeper&) = delete;

        Display* const display;
    };

    const AtomKeeper atomKeeper;
}
