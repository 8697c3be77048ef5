// Drives a program's windows from outside as the window manager and the player would, on an X
// server without a window manager (Xvfb):
//   x11_window_tool wait TITLE            prints the id of the shown window titled TITLE (UTF-8),
//                                         waiting up to 20 s; status 1 when none appeared
//   x11_window_tool click ID X Y          a left click at X, Y inside window ID
//   x11_window_tool close ID              the window manager's close request (WM_DELETE_WINDOW)
//   x11_window_tool shown TITLE           status 0 when a shown window is titled TITLE

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
std::string title_of(Display* display, Window window)
{
    const Atom utf8_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, utf8_name, 0, 1024, False, utf8, &type, &format, &count, &left,
                           &data) == Success &&
        data) {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return title;
}

Window find_shown(Display* display, Window under, const std::string& title)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, under, &attributes) && attributes.map_state == IsViewable &&
        title_of(display, under) == title)
        return under;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = find_shown(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

void send_click(Display* display, Window window, int x, int y)
{
    for (const bool press : {true, false}) {
        XEvent event{};
        event.xbutton.type = press ? ButtonPress : ButtonRelease;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow(display);
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.button = Button1;
        event.xbutton.state = press ? 0 : Button1Mask;
        event.xbutton.same_screen = True;
        XSendEvent(display, window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
    }
}

void send_close(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
}
} // namespace

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_window_tool: no X display\n");
        return 2;
    }
    const std::string command = argc > 1 ? argv[1] : "";
    int status = 2;
    if (command == "wait" && argc == 3) {
        status = 1;
        for (int tries = 0; tries < 200 && status != 0; ++tries) {
            if (const Window found = find_shown(display, DefaultRootWindow(display), argv[2])) {
                std::printf("0x%lx\n", found);
                status = 0;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    } else if (command == "shown" && argc == 3) {
        status = find_shown(display, DefaultRootWindow(display), argv[2]) ? 0 : 1;
    } else if (command == "click" && argc == 5) {
        send_click(display, std::strtoul(argv[2], nullptr, 0), std::atoi(argv[3]), std::atoi(argv[4]));
        status = 0;
    } else if (command == "close" && argc == 3) {
        send_close(display, std::strtoul(argv[2], nullptr, 0));
        status = 0;
    } else {
        std::fprintf(stderr, "usage: x11_window_tool wait|shown TITLE | click ID X Y | close ID\n");
    }
    XSync(display, False);
    XCloseDisplay(display);
    return status;
}
