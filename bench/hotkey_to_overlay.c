/* Time from a synthetic key press (XTest) or the start of a command to the
 * first top-level window that maps on the screen, in milliseconds.
 *   hotkey_to_overlay key <keysym> <modifier keysym>... -- cancel <keysym>
 *   hotkey_to_overlay command <program> [arguments]
 * The window is taken as mapped when the server reports MapNotify for a
 * child of the root window (override-redirect overlays and managed windows
 * alike). Prints the time, or "timeout" after 5 s. With "key", the cancel
 * key is pressed afterwards and the program waits until the window unmaps. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static void tap(Display *display, KeyCode key, int down)
{
    XTestFakeKeyEvent(display, key, down ? True : False, CurrentTime);
}

/* Waits for the next MapNotify (mapped=1) or UnmapNotify (mapped=0) of a
 * child of the root; returns its window or 0 after the limit. */
static Window wait_for(Display *display, int mapped, double limit_ms, Window only)
{
    const double end = now_ms() + limit_ms;
    const int fd = ConnectionNumber(display);
    while (now_ms() < end) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (mapped && event.type == MapNotify && (!only || event.xmap.window == only))
                return event.xmap.window;
            if (!mapped && event.type == UnmapNotify && (!only || event.xunmap.window == only))
                return event.xunmap.window;
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        struct timeval tv = {0, 2000};
        select(fd + 1, &set, NULL, NULL, &tv);
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s key <keysym> [modifiers...] -- cancel <keysym> | command <program> [args]\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "no display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    if (strcmp(argv[1], "key") == 0) {
        KeyCode keys[8];
        int count = 0;
        KeyCode cancel = 0;
        for (int i = 2; i < argc && count < 8; ++i) {
            if (strcmp(argv[i], "--") == 0) {
                if (i + 2 < argc && strcmp(argv[i + 1], "cancel") == 0)
                    cancel = XKeysymToKeycode(display, XStringToKeysym(argv[i + 2]));
                break;
            }
            keys[count++] = XKeysymToKeycode(display, XStringToKeysym(argv[i]));
        }
        /* Modifiers first, the key last; released in reverse. */
        const double start = now_ms();
        for (int i = count - 1; i >= 1; --i)
            tap(display, keys[i], 1);
        tap(display, keys[0], 1);
        tap(display, keys[0], 0);
        for (int i = 1; i < count; ++i)
            tap(display, keys[i], 0);
        XFlush(display);
        const Window window = wait_for(display, 1, 5000, 0);
        const double elapsed = now_ms() - start;
        if (!window) {
            printf("timeout\n");
            XCloseDisplay(display);
            return 1;
        }
        printf("%.1f\n", elapsed);
        fflush(stdout);
        if (cancel) {
            usleep(150000);
            tap(display, cancel, 1);
            tap(display, cancel, 0);
            XFlush(display);
            wait_for(display, 0, 5000, window);
        }
    } else if (strcmp(argv[1], "command") == 0) {
        pid_t pid;
        const double start = now_ms();
        if (posix_spawnp(&pid, argv[2], NULL, NULL, &argv[2], environ) != 0) {
            fprintf(stderr, "cannot start %s\n", argv[2]);
            return 2;
        }
        const Window window = wait_for(display, 1, 5000, 0);
        const double elapsed = now_ms() - start;
        if (window)
            printf("%.1f\n", elapsed);
        else
            printf("timeout\n");
        fflush(stdout);
        usleep(200000);
        /* The peer's overlay closes on Escape. */
        const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
        tap(display, escape, 1);
        tap(display, escape, 0);
        XFlush(display);
        waitpid(pid, NULL, 0);
    }
    XCloseDisplay(display);
    return 0;
}
