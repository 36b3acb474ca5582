/* Preloaded into aumi by the end-to-end tests to stop it between two writes,
 * as a power cut or kill -9 would: AUMI_KILL_AT="CALL:NAME:N" (CALL is fsync
 * or rename) kills the program with SIGKILL right after its N-th call of
 * CALL on a file whose path holds NAME has returned (for rename, the new
 * name). fdatasync counts as fsync. Nothing else is touched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int seen;

static void after(const char* call, const char* path) {
    const char* target = getenv("AUMI_KILL_AT");
    if (!target || !path) return;
    char buf[256];
    snprintf(buf, sizeof buf, "%s", target);
    char* name = strchr(buf, ':');
    if (!name) return;
    *name++ = '\0';
    char* count = strchr(name, ':');
    if (!count) return;
    *count++ = '\0';
    if (strcmp(buf, call) != 0 || !strstr(path, name)) return;
    if (++seen == atoi(count)) kill(getpid(), SIGKILL);
}

static void afterFd(const char* call, int fd) {
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return;
    target[n] = '\0';
    after(call, target);
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    int r = real(fd);
    afterFd("fsync", fd);
    return r;
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    int r = real(fd);
    afterFd("fsync", fd);
    return r;
}

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    int r = real(from, to);
    after("rename", to);
    return r;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static int (*real)(int, const char*, int, const char*, unsigned);
    if (!real) real = (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
    int r = real(fromDir, from, toDir, to, flags);
    after("rename", to);
    return r;
}
