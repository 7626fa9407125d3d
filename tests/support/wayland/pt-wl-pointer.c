/* A pointer for tests that drive the real window under a Wayland compositor (wlroots-based, e.g.
 * sway): a virtual pointer on the compositor's seat, steered by lines on standard input.
 *
 *   pt-wl-pointer WIDTH HEIGHT      WIDTH x HEIGHT: the output layout's size in pixels
 *
 *   move X Y     the pointer to X, Y (output layout coordinates)
 *   down | up    the left button pressed | released
 *   sync         waits until the compositor has handled everything sent so far, then prints "ok"
 *
 * Every command ends its own pointer frame. Exits at the end of input or on a bad line (status 2).
 */
#include <linux/input-event-codes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void global_added(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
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

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: pt-wl-pointer WIDTH HEIGHT (commands on standard input)\n");
        return 2;
    }
    const long width = strtol(argv[1], NULL, 10), height = strtol(argv[2], NULL, 10);
    if (width <= 0 || height <= 0) {
        fprintf(stderr, "pt-wl-pointer: bad size %s x %s\n", argv[1], argv[2]);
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
    if (!manager) {
        fprintf(stderr, "pt-wl-pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        long x, y;
        if (sscanf(line, "move %ld %ld", &x, &y) == 2) {
            if (x < 0 || y < 0 || x >= width || y >= height) {
                fprintf(stderr, "pt-wl-pointer: %ld, %ld is off the output\n", x, y);
                return 2;
            }
            zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), (uint32_t)x, (uint32_t)y, (uint32_t)width,
                                                    (uint32_t)height);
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
