/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* sandbox.c: Landlock and a seccomp-BPF allow-list; see sandbox.h.
 *
 * Why a hand-written filter and not libseccomp: libseccomp is a shared
 * library of about 150 KiB (more than this program and libvelto together)
 * that a router's firmware seldom ships, and it would be needed at run time
 * for one array of a few dozen instructions.  The filter below is built
 * from the C library's __NR_ numbers for the architecture it is compiled
 * for, and checks the audit architecture first, as OpenSSH's and kcgi's
 * filters do, so that every target (x86_64, i386, arm, arm64, mips o32,
 * n32 and n64, ppc64, s390x, riscv64, glibc or musl) gets its own numbers,
 * and a call that an architecture lacks is left out by #ifdef.
 *
 * The allow-list, and why each call is on it (any other fails with EPERM):
 *   read, readv               the body, on standard input
 *   write, writev             the answer (musl's stdio writes with writev)
 *                             and files being stored
 *   close                     files stored, and the C library's own
 *   lseek, _llseek            stdio may ask where a stream stands
 *   fstat, fstat64, newfstatat, fstatat64, statx
 *                             stdio sizes its buffer from the stream's
 *                             fstat (glibc 2.33 and later through
 *                             newfstatat or statx); a stat reads no file
 *   poll, ppoll, ppoll_time64 the drain of a refused body waits for input
 *   brk, mmap, mmap2, munmap, mremap, mprotect, madvise
 *                             memory for malloc and GLib
 *   futex, futex_time64       GLib's locks
 *   clock_gettime, clock_gettime64, gettimeofday
 *                             the drain's time bounds, where the vDSO does
 *                             not answer them (valgrind, some kernels)
 *   getrandom                 GLib's random numbers
 *   rt_sigprocmask, sigprocmask, rt_sigaction, sigaction, rt_sigreturn,
 *   sigreturn, restart_syscall
 *                             holding SIGTERM, SIGHUP and SIGPIPE back
 *                             while names are given, and the handler that
 *                             takes them back
 *   getpid, gettid            raise() (in that handler, and abort())
 *   tgkill, tkill             raise(): only to this process (its pid is
 *                             written into the filter)
 *   exit, exit_group          the end
 * and with SANDBOX_STORE:
 *   openat                    only to create a new file: O_TMPFILE, or
 *                             O_CREAT with O_EXCL (never O_PATH), so that
 *                             no file that is there can be opened
 *   linkat, renameat2         naming a stored file
 *   unlinkat                  taking a name back
 *   fsync                     a stored file's data to the disk
 * Refused, among all the others: socket, socketcall, connect, bind, sendto,
 * sendmsg, kill, tgkill and tkill of another process, execve, execveat,
 * fork, clone, ptrace, process_vm_*, chmod, fchmod, fchmodat, chown and its
 * kind, ioctl (so no TIOCSTI), fcntl (so no F_SETOWN), open, openat2,
 * mount, prctl, seccomp itself.
 *
 * What the filter cannot do is look at a path: without Landlock, creating
 * new files, and linking and removing names, are limited by the file
 * system's permissions alone.  Opening any file that is there, and every
 * call above, is refused either way. */
#define _GNU_SOURCE /* O_TMPFILE, O_PATH, syscall() */
#include "sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef PR_SET_NO_NEW_PRIVS
#define PR_SET_NO_NEW_PRIVS 38
#endif

G_GNUC_UNUSED static void set_error(GError **error, int code, const char *what) {
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(code), "%s: %s", what,
                g_strerror(code));
}

/* A sanitizer's runtime reads /proc/self/maps when it reports and at exit,
 * and LeakSanitizer traces the process: a sanitized build is not
 * restricted. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANDBOX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANDBOX_SANITIZED 1
#endif
#endif

/* --------------------------------------------------------------------------
 * Landlock */

#if defined(__NR_landlock_create_ruleset) && defined(__NR_landlock_add_rule) &&                    \
    defined(__NR_landlock_restrict_self) && !defined(SANDBOX_SANITIZED)
/* The kernel's interface (linux/landlock.h), written out so that older
 * headers build too. */
#define LANDLOCK_CREATE_RULESET_VERSION_FLAG 1u
#define LANDLOCK_PATH_BENEATH 1
#define FS_WRITE_FILE (1ull << 1)
#define FS_REMOVE_FILE (1ull << 5)
#define FS_MAKE_REG (1ull << 8)
/* The rights that each version of the interface knows: 1 has the first 13,
 * 2 adds REFER, 3 TRUNCATE, 5 IOCTL_DEV. */
#define FS_RIGHTS_V1 ((1ull << 13) - 1)
#define FS_RIGHTS_V2 ((1ull << 14) - 1)
#define FS_RIGHTS_V3 ((1ull << 15) - 1)
#define FS_RIGHTS_V5 ((1ull << 16) - 1)
/* 4: TCP bind and connect. */
#define NET_RIGHTS_V4 3ull
/* 6: abstract unix sockets and signals, outside the domain. */
#define SCOPES_V6 3ull

struct sandbox_ruleset_attr {
    uint64_t handled_access_fs;
    uint64_t handled_access_net;
    uint64_t scoped;
};

struct sandbox_path_beneath {
    uint64_t allowed_access;
    int32_t parent_fd;
} __attribute__((packed));

int sandbox_landlock(int dir_fd, GError **error) {
    long abi = syscall(__NR_landlock_create_ruleset, NULL, 0, LANDLOCK_CREATE_RULESET_VERSION_FLAG);
    if (abi < 0 && (errno == ENOSYS || errno == EOPNOTSUPP))
        return 0; /* not built in, turned off, or under QEMU */
    if (abi < 0) {
        set_error(error, errno, "cannot use Landlock");
        return -1;
    }
    /* Each field only where the kernel's version knows it: a right that it
     * does not know is an error (EINVAL). */
    struct sandbox_ruleset_attr ruleset = {abi >= 5   ? FS_RIGHTS_V5
                                           : abi >= 3 ? FS_RIGHTS_V3
                                           : abi >= 2 ? FS_RIGHTS_V2
                                                      : FS_RIGHTS_V1,
                                           abi >= 4 ? NET_RIGHTS_V4 : 0, abi >= 6 ? SCOPES_V6 : 0};
    /* A file is linked to its name in the directory it was made in, so
     * REFER (between directories) is not needed. */
    struct sandbox_path_beneath beneath = {FS_WRITE_FILE | FS_REMOVE_FILE | FS_MAKE_REG, dir_fd};
    /* The ruleset's size as the oldest kernel with these fields knows it:
     * a larger one with zeros at the end is taken as well. */
    size_t size = abi >= 6   ? sizeof ruleset
                  : abi >= 4 ? offsetof(struct sandbox_ruleset_attr, scoped)
                             : offsetof(struct sandbox_ruleset_attr, handled_access_net);
    int fd = (int)syscall(__NR_landlock_create_ruleset, &ruleset, size, 0);
    if (fd < 0) {
        set_error(error, errno, "cannot make a Landlock ruleset");
        return -1;
    }
    int rc = -1;
    if (dir_fd >= 0 && syscall(__NR_landlock_add_rule, fd, LANDLOCK_PATH_BENEATH, &beneath, 0) != 0)
        set_error(error, errno, "cannot add the upload directory to the Landlock ruleset");
    else if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        set_error(error, errno, "cannot set no new privileges");
    else if (syscall(__NR_landlock_restrict_self, fd, 0) != 0)
        set_error(error, errno, "cannot restrict the program with Landlock");
    else
        rc = 1;
    close(fd);
    return rc;
}
#else
int sandbox_landlock(int dir_fd, GError **error) {
    (void)dir_fd;
    (void)error;
    return 0;
}
#endif

/* --------------------------------------------------------------------------
 * seccomp */

static void say_unfiltered(const char *why) {
    static gboolean said;
    if (!said)
        fprintf(stderr, "no seccomp filter here (%s): system calls are not restricted\n", why);
    said = TRUE;
}

#if defined(__has_include)
#if __has_include(<linux/seccomp.h>) && __has_include(<linux/filter.h>) &&                         \
    __has_include(<linux/audit.h>)
#define SANDBOX_HAVE_HEADERS 1
#endif
#endif

#if defined(SANDBOX_HAVE_HEADERS) && !defined(SANDBOX_SANITIZED)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

/* The audit architecture of the calls this program makes. */
#if defined(__x86_64__) && !defined(__ILP32__)
#define SANDBOX_ARCH AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define SANDBOX_ARCH AUDIT_ARCH_I386
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define SANDBOX_ARCH AUDIT_ARCH_AARCH64
#elif defined(__arm__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define SANDBOX_ARCH AUDIT_ARCH_ARM
#elif defined(__arm__)
#define SANDBOX_ARCH AUDIT_ARCH_ARMEB
#elif defined(__mips__) && _MIPS_SIM == _ABIO32 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define SANDBOX_ARCH AUDIT_ARCH_MIPSEL
#elif defined(__mips__) && _MIPS_SIM == _ABIO32
#define SANDBOX_ARCH AUDIT_ARCH_MIPS
#elif defined(__mips__) && _MIPS_SIM == _ABIN32 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define SANDBOX_ARCH AUDIT_ARCH_MIPSEL64N32
#elif defined(__mips__) && _MIPS_SIM == _ABIN32
#define SANDBOX_ARCH AUDIT_ARCH_MIPS64N32
#elif defined(__mips__) && _MIPS_SIM == _ABI64 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define SANDBOX_ARCH AUDIT_ARCH_MIPSEL64
#elif defined(__mips__) && _MIPS_SIM == _ABI64
#define SANDBOX_ARCH AUDIT_ARCH_MIPS64
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define SANDBOX_ARCH AUDIT_ARCH_PPC64LE
#elif defined(__powerpc64__)
#define SANDBOX_ARCH AUDIT_ARCH_PPC64
#elif defined(__powerpc__)
#define SANDBOX_ARCH AUDIT_ARCH_PPC
#elif defined(__s390x__)
#define SANDBOX_ARCH AUDIT_ARCH_S390X
#elif defined(__s390__)
#define SANDBOX_ARCH AUDIT_ARCH_S390
#elif defined(__riscv) && __riscv_xlen == 64 && defined(AUDIT_ARCH_RISCV64)
#define SANDBOX_ARCH AUDIT_ARCH_RISCV64
#elif defined(__loongarch__) && __loongarch_grlen == 64 && defined(AUDIT_ARCH_LOONGARCH64)
#define SANDBOX_ARCH AUDIT_ARCH_LOONGARCH64
#endif
#endif

#ifdef SANDBOX_ARCH
#ifndef SECCOMP_RET_KILL_PROCESS
#define SECCOMP_RET_KILL_PROCESS 0x80000000u /* older kernels kill the thread */
#endif
/* Where the low 32 bits of argument n are in struct seccomp_data. */
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ARG_LOW(n) ((uint32_t)(offsetof(struct seccomp_data, args) + 8 * (n)))
#else
#define ARG_LOW(n) ((uint32_t)(offsetof(struct seccomp_data, args) + 8 * (n) + 4))
#endif
#define MAX_CODE 160
#define DENY (SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA))

typedef struct {
    struct sock_filter code[MAX_CODE];
    unsigned length;
} Filter;

static void emit(Filter *filter, uint16_t code, uint32_t k, uint8_t jt, uint8_t jf) {
    if (filter->length < MAX_CODE) {
        struct sock_filter *at = &filter->code[filter->length];
        at->code = code;
        at->jt = jt;
        at->jf = jf;
        at->k = k;
    }
    filter->length++;
}

static void ret(Filter *filter, uint32_t action) {
    emit(filter, BPF_RET | BPF_K, action, 0, 0);
}

/* The system call's number is in the accumulator at each of these. */
static void allow(Filter *filter, long nr) {
    emit(filter, BPF_JMP | BPF_JEQ | BPF_K, (uint32_t)nr, 0, 1);
    ret(filter, SECCOMP_RET_ALLOW);
}

/* Call nr allowed when its argument n (an int) is value. */
static void allow_if_arg(Filter *filter, long nr, unsigned n, uint32_t value) {
    emit(filter, BPF_JMP | BPF_JEQ | BPF_K, (uint32_t)nr, 0, 4);
    emit(filter, BPF_LD | BPF_W | BPF_ABS, ARG_LOW(n), 0, 0);
    emit(filter, BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1);
    ret(filter, SECCOMP_RET_ALLOW);
    ret(filter, DENY);
}

/* openat() allowed only to create a file: flags (argument 2) with O_CREAT
 * and O_EXCL, or with O_TMPFILE, and without O_PATH. */
static void allow_create(Filter *filter, long nr) {
#ifdef O_TMPFILE
    emit(filter, BPF_JMP | BPF_JEQ | BPF_K, (uint32_t)nr, 0, 8);
#else
    emit(filter, BPF_JMP | BPF_JEQ | BPF_K, (uint32_t)nr, 0, 5);
#endif
    emit(filter, BPF_LD | BPF_W | BPF_ABS, ARG_LOW(2), 0, 0);
    emit(filter, BPF_ALU | BPF_AND | BPF_K, O_CREAT | O_EXCL | O_PATH, 0, 0);
#ifdef O_TMPFILE
    emit(filter, BPF_JMP | BPF_JEQ | BPF_K, O_CREAT | O_EXCL, 3, 0);
    emit(filter, BPF_LD | BPF_W | BPF_ABS, ARG_LOW(2), 0, 0);
    emit(filter, BPF_ALU | BPF_AND | BPF_K, O_TMPFILE | O_PATH, 0, 0);
    emit(filter, BPF_JMP | BPF_JEQ | BPF_K, O_TMPFILE, 0, 1);
#else
    emit(filter, BPF_JMP | BPF_JEQ | BPF_K, O_CREAT | O_EXCL, 0, 1);
#endif
    ret(filter, SECCOMP_RET_ALLOW);
    ret(filter, DENY);
}

static void build(Filter *filter, unsigned flags) {
    /* Another architecture's calls have other numbers: the process ends. */
    emit(filter, BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch), 0, 0);
    emit(filter, BPF_JMP | BPF_JEQ | BPF_K, SANDBOX_ARCH, 1, 0);
    ret(filter, SECCOMP_RET_KILL_PROCESS);
    emit(filter, BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr), 0, 0);
#if defined(__x86_64__)
    /* x32's calls come with the x86_64 architecture and this bit. */
    emit(filter, BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1);
    ret(filter, SECCOMP_RET_KILL_PROCESS);
#endif

    static const long plain[] = {
        __NR_read,
        __NR_readv,
        __NR_write,
        __NR_writev,
        __NR_close,
#ifdef __NR_lseek
        __NR_lseek,
#endif
#ifdef __NR__llseek
        __NR__llseek,
#endif
#ifdef __NR_fstat
        __NR_fstat,
#endif
#ifdef __NR_fstat64
        __NR_fstat64,
#endif
#ifdef __NR_newfstatat
        __NR_newfstatat,
#endif
#ifdef __NR_fstatat64
        __NR_fstatat64,
#endif
#ifdef __NR_statx
        __NR_statx,
#endif
#ifdef __NR_poll
        __NR_poll,
#endif
#ifdef __NR_ppoll
        __NR_ppoll,
#endif
#ifdef __NR_ppoll_time64
        __NR_ppoll_time64,
#endif
        __NR_brk,
#ifdef __NR_mmap
        __NR_mmap,
#endif
#ifdef __NR_mmap2
        __NR_mmap2,
#endif
        __NR_munmap,
        __NR_mremap,
        __NR_mprotect,
        __NR_madvise,
#ifdef __NR_futex
        __NR_futex,
#endif
#ifdef __NR_futex_time64
        __NR_futex_time64,
#endif
#ifdef __NR_clock_gettime
        __NR_clock_gettime,
#endif
#ifdef __NR_clock_gettime64
        __NR_clock_gettime64,
#endif
#ifdef __NR_gettimeofday
        __NR_gettimeofday,
#endif
#ifdef __NR_getrandom
        __NR_getrandom,
#endif
        __NR_rt_sigprocmask,
#ifdef __NR_sigprocmask
        __NR_sigprocmask,
#endif
        __NR_rt_sigaction,
#ifdef __NR_sigaction
        __NR_sigaction,
#endif
        __NR_rt_sigreturn,
#ifdef __NR_sigreturn
        __NR_sigreturn,
#endif
#ifdef __NR_restart_syscall
        __NR_restart_syscall,
#endif
        __NR_getpid,
        __NR_gettid,
        __NR_exit,
        __NR_exit_group,
    };
    for (gsize i = 0; i < G_N_ELEMENTS(plain); i++)
        allow(filter, plain[i]);
    /* raise(): glibc signals its own thread with tgkill, musl with tkill. */
    allow_if_arg(filter, __NR_tgkill, 0, (uint32_t)getpid());
#ifdef __NR_tkill
    allow_if_arg(filter, __NR_tkill, 0, (uint32_t)syscall(__NR_gettid));
#endif

    if (flags & SANDBOX_STORE) {
        allow_create(filter, __NR_openat);
        allow(filter, __NR_linkat);
#ifdef __NR_renameat2
        allow(filter, __NR_renameat2);
#endif
        allow(filter, __NR_unlinkat);
        allow(filter, __NR_fsync);
    }
    ret(filter, DENY);
}

int sandbox_seccomp(unsigned flags, GError **error) {
    Filter filter = {.length = 0};
    build(&filter, flags);
    g_return_val_if_fail(filter.length <= MAX_CODE, -1);
    struct sock_fprog program = {(unsigned short)filter.length, filter.code};

    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        set_error(error, errno, "cannot set no new privileges");
        return -1;
    }
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0)
        return 1;
    /* A kernel without CONFIG_SECCOMP_FILTER answers EINVAL, and so does
     * QEMU's user mode, which keeps the calls it makes for the program. */
    if (errno == EINVAL || errno == ENOSYS) {
        say_unfiltered(g_strerror(errno));
        return 0;
    }
    set_error(error, errno, "cannot install the system-call filter");
    return -1;
}
#else
int sandbox_seccomp(unsigned flags, GError **error) {
    (void)flags;
    (void)error;
#if defined(SANDBOX_SANITIZED)
    say_unfiltered("a build with a sanitizer");
#elif !defined(SANDBOX_HAVE_HEADERS)
    say_unfiltered("built without the kernel's seccomp headers");
#else
    say_unfiltered("no filter written for this architecture");
#endif
    return 0;
}
#endif
