/* Time from running a command (a key press through wtype) to sway's "new"
 * window event for a window that matches, in milliseconds, on one clock
 * (CLOCK_MONOTONIC) over the compositor's IPC (SWAYSOCK).
 *   window_event_probe KEY VALUE -- <command> [arguments] [-- <dismiss command> [arguments]]
 * KEY and VALUE name a field of the event's container: pid 1234, or app_id
 * flameshot. With a dismiss command, it runs once the window is there and
 * the probe waits for that window's "close" event. Prints the time, or
 * "timeout" after 10 s. */
#include <ctype.h>
#include <poll.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static const char kMagic[] = "i3-ipc";
enum { kSubscribe = 2, kHeader = 14 };

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static int read_all(int fd, void *buffer, size_t size, double end)
{
    char *at = buffer;
    while (size > 0) {
        struct pollfd p = {fd, POLLIN, 0};
        const int left = (int)(end - now_ms());
        if (left <= 0 || poll(&p, 1, left) <= 0)
            return -1;
        const ssize_t got = read(fd, at, size);
        if (got <= 0)
            return -1;
        at += got;
        size -= (size_t)got;
    }
    return 0;
}

/* The next message's payload (malloc'd, NUL-terminated), or NULL. */
static char *next_message(int fd, uint32_t *type, double end)
{
    char header[kHeader];
    if (read_all(fd, header, kHeader, end) != 0 || memcmp(header, kMagic, 6) != 0)
        return NULL;
    uint32_t length;
    memcpy(&length, header + 6, 4);
    memcpy(type, header + 10, 4);
    char *payload = malloc(length + 1);
    if (!payload || read_all(fd, payload, length, end) != 0) {
        free(payload);
        return NULL;
    }
    payload[length] = '\0';
    return payload;
}

/* The value of the first "key" in the JSON text, as written (a string
 * without its quotes), into out. */
static int field(const char *json, const char *key, char *out, size_t size)
{
    char quoted[64];
    snprintf(quoted, sizeof quoted, "\"%s\"", key);
    const char *at = strstr(json, quoted);
    if (!at)
        return 0;
    at += strlen(quoted);
    while (*at == ' ' || *at == ':')
        ++at;
    const int string = *at == '"';
    if (string)
        ++at;
    size_t n = 0;
    while (at[n] && n + 1 < size && (string ? at[n] != '"' : (isalnum((unsigned char)at[n]) || at[n] == '-')))
        ++n;
    memcpy(out, at, n);
    out[n] = '\0';
    return 1;
}

static int matches(const char *event, const char *change, const char *key, const char *value)
{
    char seen[256];
    if (!field(event, "change", seen, sizeof seen) || strcmp(seen, change) != 0)
        return 0;
    const char *container = strstr(event, "\"container\"");
    return container && field(container, key, seen, sizeof seen) && strcmp(seen, value) == 0;
}

static pid_t run(char **argv)
{
    pid_t pid;
    return posix_spawnp(&pid, argv[0], NULL, NULL, argv, environ) == 0 ? pid : -1;
}

/* Waits for the event; its time, or a negative number after the limit. */
static double wait_event(int fd, const char *change, const char *key, const char *value, double end)
{
    for (;;) {
        uint32_t type;
        char *payload = next_message(fd, &type, end);
        if (!payload)
            return -1;
        const double at = now_ms();
        const int hit = (type & 0x80000000u) && matches(payload, change, key, value);
        free(payload);
        if (hit)
            return at;
    }
}

int main(int argc, char **argv)
{
    if (argc < 5 || strcmp(argv[3], "--") != 0) {
        fprintf(stderr, "usage: %s KEY VALUE -- command [args] [-- dismiss command [args]]\n", argv[0]);
        return 2;
    }
    const char *key = argv[1], *value = argv[2];
    char **command = argv + 4, **dismiss = NULL;
    for (int i = 4; i < argc; ++i)
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL;
            dismiss = argv + i + 1;
            break;
        }
    const char *path = getenv("SWAYSOCK");
    if (!path) {
        fprintf(stderr, "SWAYSOCK is not set\n");
        return 2;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, (struct sockaddr *)&address, sizeof address) != 0) {
        perror("sway IPC");
        return 2;
    }
    const char events[] = "[\"window\"]";
    char message[kHeader + sizeof events];
    const uint32_t length = sizeof events - 1, type = kSubscribe;
    memcpy(message, kMagic, 6);
    memcpy(message + 6, &length, 4);
    memcpy(message + 10, &type, 4);
    memcpy(message + kHeader, events, length);
    if (write(fd, message, kHeader + length) != (ssize_t)(kHeader + length)) {
        perror("sway IPC");
        return 2;
    }
    uint32_t reply_type;
    char *reply = next_message(fd, &reply_type, now_ms() + 5000);
    if (!reply || !strstr(reply, "true")) {
        fprintf(stderr, "sway refused the subscription\n");
        return 2;
    }
    free(reply);

    const double start = now_ms();
    const pid_t pressed = run(command);
    if (pressed < 0) {
        perror(command[0]);
        return 2;
    }
    const double shown = wait_event(fd, "new", key, value, start + 10000);
    waitpid(pressed, NULL, 0);
    if (shown < 0) {
        puts("timeout");
        return 1;
    }
    printf("%.1f\n", shown - start);
    fflush(stdout);
    if (dismiss) {
        const pid_t closing = run(dismiss);
        const double closed = wait_event(fd, "close", key, value, now_ms() + 10000);
        if (closing > 0)
            waitpid(closing, NULL, 0);
        if (closed < 0) {
            fprintf(stderr, "the window did not close\n");
            return 1;
        }
    }
    return 0;
}
