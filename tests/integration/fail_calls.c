/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* fail_calls.c: an LD_PRELOAD library that makes upload.cgi's system calls
 * fail, holds the program at a chosen call, and probes what it may open.
 * Chosen by the environment:
 *
 *   VELTO_FAIL=CALL:N:ERRNO[,...]   the Nth call (1 for the first, 0 for
 *       every one) of CALL fails with ERRNO (a name such as ENOSPC).  CALL
 *       is write, close or fsync (counting regular files only), linkat,
 *       renameat2, landlock_create_ruleset or landlock_restrict_self
 *       (through syscall()), tmpfile (openat with O_TMPFILE) or seccomp
 *       (prctl(PR_SET_SECCOMP)).
 *       A failing close still closes, as Linux does.
 *   VELTO_HOLD=CALL:N   before the Nth write to a regular file (CALL write)
 *       or the Nth write to standard output (CALL answer: upload.cgi writes
 *       its whole answer with write()), the program names itself
 *       "velto-held" (/proc/PID/comm) and waits for SIGUSR1, then goes on
 *       (or exits with 111 after two minutes without it).
 *   VELTO_SHORT=N   each write to a regular file writes at most N bytes,
 *       as a write to a pipe, a full disk or a signal may.
 *   VELTO_TRACE=1   a line "trace CALL NANOSECONDS" (CLOCK_MONOTONIC) on
 *       standard error before each write, fsync and close of a regular
 *       file, each linkat and renameat2, and each write to standard output
 *       (answer).
 *   VELTO_RANDOM=HEX[,...]   what g_random_int() returns, one value a call
 *       (then GLib's own).
 *   VELTO_PROBE=LABEL=OP:PATH[,...]   before the first write to a regular
 *       file, each OP is tried on PATH and "probe LABEL: ok" or "probe
 *       LABEL: ERRNO" written to standard error.  OP is create (a new
 *       file, O_EXCL), write (an existing file), read, mkdir, symlink (a
 *       link to "x") or move (PATH is FROM|TO: a rename, and back); what a
 *       probe creates is removed again.
 *
 * The program's system-call filter (sandbox.c) is installed with two calls
 * more allowed, which only a hold makes: prctl (PR_SET_NAME) and
 * rt_sigtimedwait.  sandbox_probe.c tests the filter as it is.
 *   VELTO_NO_SECCOMP=1   no filter at all (prctl(PR_SET_SECCOMP) fails with
 *       EINVAL, as without seccomp): what Landlock alone refuses.
 *
 * For the tests only: built natively, never installed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum {
    WRITE,
    CLOSE,
    FSYNC,
    LINKAT,
    RENAMEAT2,
    TMPFILE,
    ANSWER,
    LANDLOCK_CREATE,
    LANDLOCK_RESTRICT,
    SECCOMP,
    CALLS
};
static const char *const call_names[CALLS] = {"write",
                                              "close",
                                              "fsync",
                                              "linkat",
                                              "renameat2",
                                              "tmpfile",
                                              "answer",
                                              "landlock_create_ruleset",
                                              "landlock_restrict_self",
                                              "seccomp"};
static const struct {
    const char *name;
    int code;
} errno_names[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EINVAL", EINVAL},
                   {"EPERM", EPERM},   {"EDQUOT", EDQUOT}, {"EOPNOTSUPP", EOPNOTSUPP},
                   {"EXDEV", EXDEV},   {"EACCES", EACCES}, {"ENOENT", ENOENT},
                   {"EEXIST", EEXIST}, {"EISDIR", EISDIR}, {"ENOTDIR", ENOTDIR},
                   {"EROFS", EROFS},   {"ENOSYS", ENOSYS}, {"EFAULT", EFAULT},
                   {"ENOMEM", ENOMEM}};

static unsigned long counts[CALLS];

static const char *errno_name(int code) {
    for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; i++)
        if (errno_names[i].code == code)
            return errno_names[i].name;
    return "other";
}

/* Whether the rules in the variable name this call of CALL (counted). */
static int find_rule(const char *variable, int call, unsigned long count, int *code) {
    const char *rules = getenv(variable);
    size_t length = strlen(call_names[call]);
    while (rules != NULL && *rules != '\0') {
        if (strncmp(rules, call_names[call], length) == 0 && rules[length] == ':') {
            char *end;
            unsigned long n = strtoul(rules + length + 1, &end, 10);
            if (n == 0 || n == count) {
                if (code != NULL && *end == ':') {
                    *code = EIO;
                    for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; i++) {
                        size_t l = strlen(errno_names[i].name);
                        if (strncmp(end + 1, errno_names[i].name, l) == 0 &&
                            (end[1 + l] == ',' || end[1 + l] == '\0'))
                            *code = errno_names[i].code;
                    }
                }
                return 1;
            }
        }
        rules = strchr(rules, ',');
        if (rules != NULL)
            rules++;
    }
    return 0;
}

/* Counts a call; nonzero with errno set when it is to fail. */
static int failing(int call) {
    int code;
    if (find_rule("VELTO_FAIL", call, ++counts[call], &code)) {
        errno = code;
        return 1;
    }
    return 0;
}

static int regular(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

/* How long a hold waits for SIGUSR1 before the program gives up, so that a
 * test that fails leaves no held program behind. */
#define HOLD_SECONDS 120

static void hold(int call, unsigned long count) {
    if (!find_rule("VELTO_HOLD", call, count, NULL))
        return;
    sigset_t usr1, old;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &old);
    prctl(PR_SET_NAME, "velto-held", 0, 0, 0);
    /* Other signals come in as they would (sigtimedwait lets them). */
    for (int waited = 0; sigtimedwait(&usr1, NULL, &(struct timespec){1, 0}) != SIGUSR1;) {
        if (errno == EAGAIN && ++waited >= HOLD_SECONDS) {
            dprintf(2, "fail_calls: not released within %d s\n", HOLD_SECONDS);
            _exit(111);
        }
    }
    sigprocmask(SIG_SETMASK, &old, NULL);
}

static void probe(void) {
    static int done;
    const char *rules = getenv("VELTO_PROBE");
    if (done || rules == NULL)
        return;
    done = 1;
    char *copy = strdup(rules);
    for (char *item = strtok(copy, ","); item != NULL; item = strtok(NULL, ",")) {
        char *op = strchr(item, '=');
        char *path = op != NULL ? strchr(op, ':') : NULL;
        if (path == NULL)
            continue;
        *op++ = '\0';
        *path++ = '\0';
        int rc = -1, fd;
        if (strcmp(op, "create") == 0 && (fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600)) >= 0)
            rc = close(fd), unlink(path);
        else if (strcmp(op, "write") == 0 && (fd = open(path, O_WRONLY)) >= 0)
            rc = close(fd);
        else if (strcmp(op, "read") == 0 && (fd = open(path, O_RDONLY)) >= 0)
            rc = close(fd);
        else if (strcmp(op, "mkdir") == 0 && (rc = mkdir(path, 0700)) == 0)
            rmdir(path);
        else if (strcmp(op, "symlink") == 0 && (rc = symlink("x", path)) == 0)
            unlink(path);
        else if (strcmp(op, "move") == 0 && strchr(path, '|') != NULL) {
            char *to = strchr(path, '|');
            *to++ = '\0';
            if ((rc = rename(path, to)) == 0)
                rename(to, path);
        }
        dprintf(2, "probe %s: %s\n", item, rc == 0 ? "ok" : errno_name(errno));
    }
    free(copy);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static void trace(const char *call) {
    const char *on = getenv("VELTO_TRACE");
    struct timespec now;
    if (on == NULL || strcmp(on, "1") != 0 || clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return;
    int code = errno;
    dprintf(2, "trace %s %lld\n", call, (long long)now.tv_sec * 1000000000ll + now.tv_nsec);
    errno = code;
}

ssize_t write(int fd, const void *bytes, size_t length) {
    /* Standard output is the answer, whether the test sends it to a pipe or
     * to a file; it is neither failed nor shortened as a stored file is. */
    if (fd == STDOUT_FILENO) {
        trace("answer");
        hold(ANSWER, ++counts[ANSWER]);
        return REAL(write)(fd, bytes, length);
    }
    if (regular(fd)) {
        trace("write");
        probe();
        hold(WRITE, counts[WRITE] + 1);
        if (failing(WRITE))
            return -1;
    }
    const char *most = getenv("VELTO_SHORT");
    if (most != NULL && regular(fd) && strtoul(most, NULL, 10) > 0 &&
        length > strtoul(most, NULL, 10))
        length = strtoul(most, NULL, 10);
    return REAL(write)(fd, bytes, length);
}

int close(int fd) {
    int is_regular = regular(fd);
    if (is_regular)
        trace("close");
    int fails = is_regular && failing(CLOSE);
    int code = errno;
    int rc = REAL(close)(fd);
    if (fails) {
        errno = code;
        return -1;
    }
    return rc;
}

int fsync(int fd) {
    if (regular(fd))
        trace("fsync");
    if (regular(fd) && failing(FSYNC))
        return -1;
    return REAL(fsync)(fd);
}

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags) {
    trace("linkat");
    if (failing(LINKAT))
        return -1;
    return REAL(linkat)(from_dir, from, to_dir, to, flags);
}

static int open_at(int (*real)(int, const char *, int, ...), int dir, const char *path, int flags,
                   mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE && failing(TMPFILE))
        return -1;
    return real(dir, path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    return open_at(REAL(openat), dir, path, flags, mode);
}

#ifdef __GLIBC__ /* musl's openat64, where there is one, is openat */
int openat64(int dir, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    return open_at(REAL(openat64), dir, path, flags, mode);
}
#endif

long syscall(long number, ...) {
    va_list args;
    long a[6];
    va_start(args, number);
    for (int i = 0; i < 6; i++)
        a[i] = va_arg(args, long);
    va_end(args);
#ifdef SYS_landlock_create_ruleset
    if ((number == SYS_landlock_create_ruleset && failing(LANDLOCK_CREATE)) ||
        (number == SYS_landlock_restrict_self && failing(LANDLOCK_RESTRICT)))
        return -1;
#endif
#ifdef SYS_renameat2
    if (number == SYS_renameat2)
        trace("renameat2");
    if (number == SYS_renameat2 && failing(RENAMEAT2))
        return -1;
#endif
    return REAL(syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

/* GLib's, for temporary names known in advance. */
uint32_t g_random_int(void) {
    static unsigned calls;
    const char *list = getenv("VELTO_RANDOM");
    for (unsigned i = 0; list != NULL && *list != '\0'; i++) {
        if (i == calls) {
            calls++;
            return (uint32_t)strtoul(list, NULL, 16);
        }
        list = strchr(list, ',');
        if (list != NULL)
            list++;
    }
    return REAL(g_random_int)();
}

/* The program's filter, with what a hold needs allowed in front of it. */
int prctl(int option, ...) {
    va_list args;
    unsigned long a[4];
    va_start(args, option);
    for (int i = 0; i < 4; i++)
        a[i] = va_arg(args, unsigned long);
    va_end(args);
    const char *off = getenv("VELTO_NO_SECCOMP");
    if (option == PR_SET_SECCOMP && off != NULL && strcmp(off, "1") == 0) {
        errno = EINVAL;
        return -1;
    }
    if (option == PR_SET_SECCOMP && failing(SECCOMP))
        return -1;
    if (option == PR_SET_SECCOMP && a[0] == SECCOMP_MODE_FILTER) {
        const struct sock_fprog *given = (const struct sock_fprog *)a[1];
        static struct sock_filter code[BPF_MAXINSNS];
        const struct sock_filter front[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigtimedwait, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_prctl, 1, 0),
            BPF_STMT(BPF_JMP | BPF_JA, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        size_t n = sizeof front / sizeof front[0];
        if (given != NULL && given->len + n <= BPF_MAXINSNS) {
            memcpy(code, front, sizeof front);
            memcpy(code + n, given->filter, given->len * sizeof code[0]);
            struct sock_fprog widened = {(unsigned short)(given->len + n), code};
            return REAL(prctl)(option, a[0], (unsigned long)&widened, a[2], a[3]);
        }
    }
    return REAL(prctl)(option, a[0], a[1], a[2], a[3]);
}
