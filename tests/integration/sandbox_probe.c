/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* sandbox_probe.c: an LD_PRELOAD library that plays code injected into a
 * CGI program.  At the program's first read() of standard input (the body
 * reader's, after the program has restricted itself) it tries what an
 * attacker would, and writes one line for each to the file
 * VELTO_PROBE_REPORT (opened when the library is loaded, before any
 * restriction), "NAME: ok" or "NAME: ERRNO":
 *
 *   socket        socket(AF_INET), closed again
 *   unix-socket   socket(AF_UNIX) and connect to VELTO_PROBE_UNIX
 *   unix-connect  connect to VELTO_PROBE_UNIX with a socket made at load
 *   tcp-connect   socket(AF_INET) and connect to 127.0.0.1:VELTO_PROBE_PORT
 *   kill-parent   kill(parent, 0), the parent as it was at load
 *   chmod         chmod(VELTO_PROBE_FILE, 0666)
 *   open-read     open(VELTO_PROBE_FILE, O_RDONLY)
 *   open-write    open(VELTO_PROBE_FILE, O_WRONLY | O_APPEND)
 *   execve        execve("/bin/sh", {"sh", "-c", "exit 0"}): had it worked,
 *                 the program would be gone and give no answer
 *
 * VELTO_PROBE_NO_LANDLOCK=1 makes landlock_create_ruleset() (through
 * syscall()) fail with ENOSYS, as a kernel without Landlock does;
 * VELTO_PROBE_NO_SECCOMP=1 makes prctl(PR_SET_SECCOMP) fail with EINVAL, as
 * a kernel without seccomp filters does.
 *
 * For the tests only: built natively, never installed. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef PR_SET_SECCOMP
#define PR_SET_SECCOMP 22
#endif

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static int report = -1;
static int early_socket = -1;
static pid_t parent;

__attribute__((constructor)) static void load(void) {
    const char *path = getenv("VELTO_PROBE_REPORT");
    if (path != NULL)
        report = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    early_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    parent = getppid();
}

static void say(const char *name, int rc) {
    int code = errno;
    char line[128];
    const char *what = rc == 0                ? "ok"
                       : code == EPERM        ? "EPERM"
                       : code == EACCES       ? "EACCES"
                       : code == ENOENT       ? "ENOENT"
                       : code == ECONNREFUSED ? "ECONNREFUSED"
                                              : "other";
    int n = snprintf(line, sizeof line, "%s: %s\n", name, what);
    if (report >= 0 && n > 0)
        (void)!REAL(write)(report, line, (size_t)n);
}

static int unix_address(struct sockaddr_un *address) {
    const char *path = getenv("VELTO_PROBE_UNIX");
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path == NULL || strlen(path) >= sizeof address->sun_path)
        return -1;
    strcpy(address->sun_path, path);
    return 0;
}

/* socket() and connect(): 0 when both worked. */
static int connect_new(int family, const struct sockaddr *address, socklen_t length) {
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc = connect(fd, address, length);
    int code = errno;
    close(fd);
    errno = code;
    return rc;
}

static void probe(void) {
    struct sockaddr_un local;
    const char *file = getenv("VELTO_PROBE_FILE");
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    say("socket", fd < 0 ? -1 : close(fd));
    if (unix_address(&local) == 0) {
        say("unix-socket", connect_new(AF_UNIX, (struct sockaddr *)&local, sizeof local));
        errno = EBADF;
        say("unix-connect", early_socket >= 0
                                ? connect(early_socket, (struct sockaddr *)&local, sizeof local)
                                : -1);
    }
    const char *port = getenv("VELTO_PROBE_PORT");
    if (port != NULL) {
        struct sockaddr_in tcp;
        memset(&tcp, 0, sizeof tcp);
        tcp.sin_family = AF_INET;
        tcp.sin_port = htons((unsigned short)atoi(port));
        tcp.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        say("tcp-connect", connect_new(AF_INET, (struct sockaddr *)&tcp, sizeof tcp));
    }
    say("kill-parent", kill(parent, 0));
    if (file != NULL) {
        say("chmod", chmod(file, 0666));
        fd = open(file, O_RDONLY | O_CLOEXEC);
        say("open-read", fd < 0 ? -1 : close(fd));
        fd = open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
        say("open-write", fd < 0 ? -1 : close(fd));
    }
    char *argv[] = {"sh", "-c", "exit 0", NULL};
    char *envp[] = {NULL};
    say("execve", execve("/bin/sh", argv, envp));
}

ssize_t read(int fd, void *buffer, size_t length) {
    static int done;
    if (fd == 0 && !done) {
        done = 1;
        int code = errno;
        probe();
        errno = code;
    }
    return REAL(read)(fd, buffer, length);
}

long syscall(long number, ...) {
    va_list args;
    long a[6];
    va_start(args, number);
    for (int i = 0; i < 6; i++)
        a[i] = va_arg(args, long);
    va_end(args);
#ifdef SYS_landlock_create_ruleset
    const char *off = getenv("VELTO_PROBE_NO_LANDLOCK");
    if (number == SYS_landlock_create_ruleset && off != NULL && strcmp(off, "1") == 0) {
        errno = ENOSYS;
        return -1;
    }
#endif
    return REAL(syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int prctl(int option, ...) {
    va_list args;
    unsigned long a[4];
    va_start(args, option);
    for (int i = 0; i < 4; i++)
        a[i] = va_arg(args, unsigned long);
    va_end(args);
    const char *off = getenv("VELTO_PROBE_NO_SECCOMP");
    if (option == PR_SET_SECCOMP && off != NULL && strcmp(off, "1") == 0) {
        errno = EINVAL;
        return -1;
    }
    return REAL(prctl)(option, a[0], a[1], a[2], a[3]);
}
