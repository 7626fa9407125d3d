/* A pointer and a keyboard for tests that drive the real window under a Wayland compositor
 * (wlroots-based, e.g. sway): a virtual pointer or a virtual keyboard on the compositor's seat,
 * steered by lines on standard input.
 *
 *   pt-wl-pointer WIDTH HEIGHT      WIDTH x HEIGHT: the output layout's size in pixels
 *
 *   move X Y     the pointer to X, Y (output layout coordinates)
 *   down | up    the left button pressed | released
 *   sync         waits until the compositor has handled everything sent so far, then prints "ok"
 *
 * Every command ends its own pointer frame.
 *
 *   pt-wl-pointer --keyboard [--stay]
 *
 * A keyboard with a PC keyboard's keymap (XKB rules evdev, model pc105, layout us), as the
 * compositor has for a real one, so the keys it sends carry the usual key codes (evdev + 8):
 *
 *   key CODE down | up    the key of evdev code CODE (linux/input-event-codes.h) pressed | released;
 *                         a modifier key changes the modifier state the compositor passes on
 *   sync                  as above
 *
 * With --stay it stays on the seat after the end of its input, until it is ended: a seat with
 * no keyboard takes the keyboard focus from every window.
 *
 * Exits at the end of input or on a bad line (status 2).
 */
#define _GNU_SOURCE
#include <linux/input-event-codes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;
static struct zwp_virtual_keyboard_manager_v1* keyboard_manager;

static void global_added(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        keyboard_manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

static void global_removed(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static uint32_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

/* Waits until the compositor has handled everything sent so far and says so on standard output. */
static int sync_display(struct wl_display* display) {
    if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "pt-wl-pointer: lost the compositor\n");
        return 0;
    }
    printf("ok\n");
    fflush(stdout);
    return 1;
}

/* The keymap, as text in a memory file the compositor maps. Answers the file, -1 on failure. */
static int keymap_file(struct xkb_keymap* keymap, uint32_t* size) {
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text) return -1;
    const size_t length = strlen(text) + 1; /* the compositor reads it as a C string */
    int fd = memfd_create("pt-wl-keymap", MFD_CLOEXEC);
    size_t written = 0;
    while (fd >= 0 && written < length) {
        const ssize_t n = write(fd, text + written, length - written);
        if (n <= 0) {
            close(fd);
            fd = -1;
        } else {
            written += (size_t)n;
        }
    }
    free(text);
    *size = (uint32_t)length;
    return fd;
}

static int run_keyboard(struct wl_display* display, int stay) {
    if (!keyboard_manager || !seat) {
        fprintf(stderr, "pt-wl-pointer: the compositor offers no virtual keyboard\n");
        return 1;
    }
    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    struct xkb_keymap* keymap =
        context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    if (!keymap) {
        fprintf(stderr, "pt-wl-pointer: no XKB keymap for evdev/pc105/us (xkb-data installed?)\n");
        return 1;
    }
    struct xkb_state* state = xkb_state_new(keymap);
    uint32_t size = 0;
    const int fd = keymap_file(keymap, &size);
    if (fd < 0) {
        perror("pt-wl-pointer: keymap");
        return 1;
    }
    struct zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboard_manager, seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
    close(fd);
    wl_display_roundtrip(display);

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        unsigned code;
        char how[8];
        if (sscanf(line, "key %u %7s", &code, how) == 2 &&
            (strcmp(how, "down") == 0 || strcmp(how, "up") == 0) && code > 0 && code < KEY_MAX) {
            const int down = how[0] == 'd';
            zwp_virtual_keyboard_v1_key(keyboard, now_ms(), code,
                                        down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                             : WL_KEYBOARD_KEY_STATE_RELEASED);
            /* A virtual keyboard's keys leave the compositor's modifier state alone: it is told. */
            const enum xkb_state_component changed =
                xkb_state_update_key(state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
            if (changed & (XKB_STATE_MODS_EFFECTIVE | XKB_STATE_LAYOUT_EFFECTIVE))
                zwp_virtual_keyboard_v1_modifiers(
                    keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                    xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                    xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                    xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
        } else if (strcmp(line, "sync\n") == 0) {
            if (!sync_display(display)) return 1;
            continue;
        } else {
            fprintf(stderr, "pt-wl-pointer: unknown command: %s", line);
            return 2;
        }
        if (wl_display_flush(display) < 0) {
            fprintf(stderr, "pt-wl-pointer: lost the compositor\n");
            return 1;
        }
    }
    if (stay) {
        /* Until ended, or until the compositor goes away. */
        while (wl_display_dispatch(display) >= 0) {
        }
        return 0;
    }
    zwp_virtual_keyboard_v1_destroy(keyboard);
    wl_display_roundtrip(display);
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return 0;
}

int main(int argc, char** argv) {
    const int keyboard = argc >= 2 && strcmp(argv[1], "--keyboard") == 0;
    const int stay = keyboard && argc == 3 && strcmp(argv[2], "--stay") == 0;
    if (keyboard ? argc != 2 && !stay : argc != 3) {
        fprintf(stderr,
                "usage: pt-wl-pointer WIDTH HEIGHT | --keyboard [--stay] (commands on standard input)\n");
        return 2;
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "pt-wl-pointer: no Wayland display (WAYLAND_DISPLAY, XDG_RUNTIME_DIR)\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (keyboard) {
        const int status = run_keyboard(display, stay);
        wl_display_disconnect(display);
        return status;
    }
    const long width = strtol(argv[1], NULL, 10), height = strtol(argv[2], NULL, 10);
    if (width <= 0 || height <= 0) {
        fprintf(stderr, "pt-wl-pointer: bad size %s x %s\n", argv[1], argv[2]);
        return 2;
    }
    if (!manager) {
        fprintf(stderr, "pt-wl-pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        long x, y;
        if (sscanf(line, "move %ld %ld", &x, &y) == 2) {
            if (x < 0 || y < 0 || x >= width || y >= height) {
                fprintf(stderr, "pt-wl-pointer: %ld, %ld is off the output\n", x, y);
                return 2;
            }
            zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), (uint32_t)x, (uint32_t)y,
                                                    (uint32_t)width, (uint32_t)height);
        } else if (strcmp(line, "down\n") == 0 || strcmp(line, "up\n") == 0) {
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), BTN_LEFT,
                                           line[0] == 'd' ? WL_POINTER_BUTTON_STATE_PRESSED
                                                          : WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (strcmp(line, "sync\n") == 0) {
            if (wl_display_roundtrip(display) < 0) {
                fprintf(stderr, "pt-wl-pointer: lost the compositor\n");
                return 1;
            }
            printf("ok\n");
            fflush(stdout);
            continue;
        } else {
            fprintf(stderr, "pt-wl-pointer: unknown command: %s", line);
            return 2;
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        if (wl_display_flush(display) < 0) {
            fprintf(stderr, "pt-wl-pointer: lost the compositor\n");
            return 1;
        }
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
