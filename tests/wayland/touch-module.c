/*
 * mirelo-touch-module: a weston module that gives the compositor a touch screen which a test
 * drives, so that touches reach the client as wl_touch events, the way a phone's touch screen
 * does. weston's headless backend has no input device of its own.
 *
 * weston --modules=/path/mirelo-touch-module.so, with MIRELO_TOUCH_SOCKET=PATH in its
 * environment: the module listens on that UNIX socket and reads lines, one command each, in
 * compositor (output) coordinates:
 *   down ID X Y | motion ID X Y | up ID | frame | cancel
 * and answers "ok\n" to each "frame" and "cancel" once the events are sent to the client.
 */
#include <libweston/libweston.h>
#include <wayland-server.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

/* libweston 10 exports these; their declarations live in a header it does not install. */
int weston_seat_init(struct weston_seat *seat, struct weston_compositor *ec, const char *seat_name);
void weston_seat_init_touch(struct weston_seat *seat);
struct weston_touch_device *weston_touch_create_touch_device(struct weston_touch *touch,
                                                             const char *syspath,
                                                             void *backend_data,
                                                             const struct weston_touch_device_ops *ops);
void notify_touch_normalized(struct weston_touch_device *device, const struct timespec *time,
                             int touch_id, double x, double y,
                             const struct weston_point2d_device_normalized *norm, int touch_type);
void notify_touch_frame(struct weston_touch_device *device);
void notify_touch_cancel(struct weston_touch_device *device);

struct injector {
    struct weston_compositor *compositor;
    struct weston_seat seat;
    struct weston_touch_device *device;
    int listen_fd;
    struct wl_event_source *listen_source;
    int client_fd;
    struct wl_event_source *client_source;
    char line[512];
    size_t used;
};

static void close_client(struct injector *in) {
    if (in->client_source)
        wl_event_source_remove(in->client_source);
    in->client_source = NULL;
    if (in->client_fd >= 0)
        close(in->client_fd);
    in->client_fd = -1;
    in->used = 0;
}

static void run_command(struct injector *in, const char *cmd) {
    struct timespec now;
    int id = 0;
    double x = 0, y = 0;
    weston_compositor_get_time(&now);
    if (sscanf(cmd, "down %d %lf %lf", &id, &x, &y) == 3) {
        notify_touch_normalized(in->device, &now, id, x, y, NULL, WL_TOUCH_DOWN);
    } else if (sscanf(cmd, "motion %d %lf %lf", &id, &x, &y) == 3) {
        notify_touch_normalized(in->device, &now, id, x, y, NULL, WL_TOUCH_MOTION);
    } else if (sscanf(cmd, "up %d", &id) == 1) {
        notify_touch_normalized(in->device, &now, id, 0, 0, NULL, WL_TOUCH_UP);
    } else if (strcmp(cmd, "frame") == 0 || strcmp(cmd, "cancel") == 0) {
        if (cmd[0] == 'f')
            notify_touch_frame(in->device);
        else
            notify_touch_cancel(in->device);
        wl_display_flush_clients(in->compositor->wl_display);
        if (write(in->client_fd, "ok\n", 3) != 3)
            close_client(in);
    } else {
        weston_log("mirelo-touch-module: unknown command: %s\n", cmd);
    }
}

static int on_client(int fd, uint32_t mask, void *data) {
    struct injector *in = data;
    if (mask & (WL_EVENT_HANGUP | WL_EVENT_ERROR)) {
        close_client(in);
        return 0;
    }
    ssize_t n = read(fd, in->line + in->used, sizeof(in->line) - 1 - in->used);
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return 0;
        close_client(in);
        return 0;
    }
    in->used += (size_t)n;
    in->line[in->used] = '\0';
    char *start = in->line;
    char *end;
    while (in->client_fd >= 0 && (end = strchr(start, '\n')) != NULL) {
        *end = '\0';
        run_command(in, start);
        start = end + 1;
    }
    if (in->client_fd < 0)
        return 0;
    in->used = strlen(start);
    memmove(in->line, start, in->used);
    if (in->used >= sizeof(in->line) - 1) {
        weston_log("mirelo-touch-module: command line too long\n");
        close_client(in);
    }
    return 0;
}

static int on_connect(int fd, uint32_t mask, void *data) {
    struct injector *in = data;
    (void)mask;
    int client = accept(fd, NULL, NULL);
    if (client < 0)
        return 0;
    close_client(in); /* one driver at a time: the newest */
    in->client_fd = client;
    in->client_source = wl_event_loop_add_fd(wl_display_get_event_loop(in->compositor->wl_display),
                                             client, WL_EVENT_READABLE, on_client, in);
    return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[]) {
    (void)argc;
    (void)argv;
    const char *path = getenv("MIRELO_TOUCH_SOCKET");
    if (!path || !*path) {
        weston_log("mirelo-touch-module: MIRELO_TOUCH_SOCKET is not set\n");
        return -1;
    }
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) {
        weston_log("mirelo-touch-module: socket path too long\n");
        return -1;
    }
    strcpy(addr.sun_path, path);

    struct injector *in = calloc(1, sizeof *in);
    if (!in)
        return -1;
    in->compositor = compositor;
    in->client_fd = -1;
    weston_seat_init(&in->seat, compositor, "mirelo-touch");
    weston_seat_init_touch(&in->seat);
    in->device = weston_touch_create_touch_device(in->seat.touch_state, "mirelo-touch", NULL, NULL);

    in->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(path);
    if (in->listen_fd < 0 || bind(in->listen_fd, (struct sockaddr *)&addr, sizeof addr) < 0 ||
        listen(in->listen_fd, 1) < 0) {
        weston_log("mirelo-touch-module: cannot listen on %s: %s\n", path, strerror(errno));
        return -1;
    }
    in->listen_source = wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display),
                                             in->listen_fd, WL_EVENT_READABLE, on_connect, in);
    weston_log("mirelo-touch-module: touch screen on %s\n", path);
    return 0;
}
