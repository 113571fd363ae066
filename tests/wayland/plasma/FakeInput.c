/* Keys and the pointer for a KWin desktop in the tests, through KWin's
 * org_kde_kwin_fake_input protocol. KWin offers it only to programs whose
 * installed desktop entry asks for it (X-KDE-Wayland-Interfaces).
 *
 *   vtt_plasma_fake_input STEP...
 *     key CODE 1|0        a key (Linux input code) down or up
 *     move X Y            the pointer to X,Y (logical pixels of the desktop)
 *     button CODE 1|0     a pointer button (BTN_LEFT is 272) down or up
 *     wait MS             a pause, for the compositor to act on what came
 *
 * Every step reaches the compositor before the next (a round trip).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input *fake_input;

static void global_added(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                         uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_removed(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static void pause_ms(long ms)
{
    struct timespec time = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&time, NULL);
}

int main(int argc, char **argv)
{
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "vtt_plasma_fake_input: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!fake_input) {
        fprintf(stderr, "vtt_plasma_fake_input: the compositor offers no org_kde_kwin_fake_input (version 4) to this program\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake_input, "vtt_plasma_fake_input", "input for the tests");
    for (int i = 1; i < argc; ++i) {
        const char *step = argv[i];
        if (strcmp(step, "key") == 0 && i + 2 < argc) {
            org_kde_kwin_fake_input_keyboard_key(fake_input, (uint32_t)atoi(argv[i + 1]), (uint32_t)atoi(argv[i + 2]));
            i += 2;
        } else if (strcmp(step, "button") == 0 && i + 2 < argc) {
            org_kde_kwin_fake_input_button(fake_input, (uint32_t)atoi(argv[i + 1]), (uint32_t)atoi(argv[i + 2]));
            i += 2;
        } else if (strcmp(step, "move") == 0 && i + 2 < argc) {
            org_kde_kwin_fake_input_pointer_motion_absolute(fake_input, wl_fixed_from_double(atof(argv[i + 1])),
                                                            wl_fixed_from_double(atof(argv[i + 2])));
            i += 2;
        } else if (strcmp(step, "wait") == 0 && i + 1 < argc) {
            wl_display_roundtrip(display);
            pause_ms(atol(argv[i + 1]));
            i += 1;
        } else {
            fprintf(stderr, "vtt_plasma_fake_input: unknown step %s\n", step);
            return 2;
        }
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "vtt_plasma_fake_input: the compositor closed the connection\n");
            return 1;
        }
    }
    /* Everything it made is given back (a sanitized build counts what is
     * left as a leak, and its exit status says so). */
    org_kde_kwin_fake_input_destroy(fake_input);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
