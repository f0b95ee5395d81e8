/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* store.c: storing uploaded files in a directory, safely; see store.h.
 *
 * Unnamed files.  Each file is opened with O_TMPFILE in the directory (mode
 * 0600, less the umask) and linked to its name through /proc/self/fd/N
 * (linkat with AT_SYMLINK_FOLLOW; AT_EMPTY_PATH where /proc is not
 * mounted).  linkat() never replaces a name: EEXIST means the next
 * candidate.  Until the link, the file has no name: nothing is left behind
 * whatever ends the program.  The file systems of a router, and since when
 * Linux creates unnamed files on them: ext2, ext3, ext4 and tmpfs since
 * 3.11 (O_TMPFILE itself), UBIFS since 4.9, XFS since 3.15, Btrfs and F2FS
 * since 3.16; JFFS2, VFAT, exFAT and FUSE file systems do not, and
 * overlayfs (an OpenWrt root over JFFS2 or UBIFS) does so only in recent
 * kernels, and not over an upper layer that cannot (which kernel added it
 * is not certain to us: around 6.6).  Those take the named way below.
 *
 * Named temporary files, where O_TMPFILE fails with EOPNOTSUPP, EISDIR (a
 * kernel before 3.11, which reads the flag as O_DIRECTORY) or EINVAL: the
 * file is created as ".upload-XXXXXXXX.part" with O_CREAT | O_EXCL |
 * O_NOFOLLOW, never a file that is there or a link, and renamed with
 * renameat2(RENAME_NOREPLACE), or with link and unlink where the kernel or
 * the file system lacks that flag.  A SIGTERM, SIGHUP or SIGPIPE removes
 * the temporary names first; what this way cannot cover is SIGKILL, a
 * crash of the program itself, and a power loss or a kernel panic: each
 * leaves its temporary file.
 *
 * Provisional names.  A published name, until kept, is in the same table
 * as the temporary names, so that store_file_free() and the signal
 * handler take it back.  The table is written with those signals blocked
 * and is read by the handler alone; the handler calls only unlinkat(),
 * sigaction() and raise(), which are async-signal-safe.
 *
 * Data reaches the disk (fsync) before a file is named, so that a name
 * after a power loss has the whole file behind it.
 *
 * Landlock (Linux 5.13 and later, where the kernel is built with it): see
 * store_dir_restrict() and sandbox_landlock() (sandbox.c).  Without its
 * system calls in the headers, or when the kernel (or QEMU's user mode)
 * answers ENOSYS or EOPNOTSUPP, nothing is restricted; nor in a build with
 * AddressSanitizer or ThreadSanitizer.  The rights handled are all those of
 * the file system that the running kernel's version of Landlock knows, and
 * its network rights and scopes; beneath the directory only creating
 * regular files, writing files and removing them are allowed.  Files that
 * are open stay usable, and a subdirectory that is there is beneath it too
 * (none can be made). */
#define _GNU_SOURCE /* O_TMPFILE, syscall(), renameat2's flag */
#include "store.h"
#include "sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE 1
#endif
#ifndef AT_EMPTY_PATH
#define AT_EMPTY_PATH 0x1000
#endif

/* The longest extension kept when a name is cut, and how many numbered
 * names are tried when a name is taken. */
#define MAX_EXTENSION 16
#define MAX_TRIES 1000
/* A stored name with "-999", or a temporary name, and its NUL. */
#define SLOT_NAME (STORE_MAX_NAME + 16)

struct StoreDir {
    int fd;
    gboolean named; /* O_TMPFILE does not work here: temporary names */
};

struct StoreFile {
    StoreDir *dir;
    int fd;
    int slot;
    gboolean closed;
    gboolean published;
    gboolean kept;
};

/* The names to remove when a signal ends the program. */
static struct {
    gboolean reserved;          /* by a file, whether it has a name or not */
    volatile sig_atomic_t used; /* name is to be removed */
    char name[SLOT_NAME];
} slots[STORE_MAX_FILES];
static volatile sig_atomic_t slot_dir = -1;
static const int removing_signals[] = {SIGTERM, SIGHUP, SIGPIPE};
static struct sigaction previous[G_N_ELEMENTS(removing_signals)];
static gboolean handling[G_N_ELEMENTS(removing_signals)];

/* --------------------------------------------------------------------------
 * Names */

/* Where the extension starts ("." included), or length when there is none
 * worth keeping. */
static gsize extension_start(const char *name, gsize length) {
    const char *dot = strrchr(name, '.');
    if (dot == NULL || dot == name || length - (gsize)(dot - name) > MAX_EXTENSION)
        return length;
    return (gsize)(dot - name);
}

/* The zero-width joiner, and what may stand between an emoji and the
 * joiner after it: the emoji presentation selector and the skin tones. */
#define ZWJ 0x200d
#define EMOJI_PRESENTATION 0xfe0f
#define SKIN_TONE_FIRST 0x1f3fb
#define SKIN_TONE_LAST 0x1f3ff

/* Whether the character c is shown as "_": one that shows nothing, moves
 * others or is not known, by GLib's Unicode tables (general categories Cc,
 * Cf, Zl, Zp, Co, Cs and Cn).  The zero-width joiner is kept between two
 * emoji (other symbols, So), as in a family or a profession emoji; any
 * other one is replaced.  before is the character before c (skipping a
 * presentation selector or skin tone), after the one after it, 0 at an
 * end. */
static gboolean hidden_character(gunichar c, gunichar before, gunichar after) {
    switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_UNASSIGNED:
        return !(c == ZWJ && before != 0 && g_unichar_type(before) == G_UNICODE_OTHER_SYMBOL &&
                 after != 0 && g_unichar_type(after) == G_UNICODE_OTHER_SYMBOL);
    default:
        return FALSE;
    }
}

gchar *store_safe_name(const char *client_name) {
    const char *base = client_name;
    for (const char *c = client_name; *c != '\0'; c++)
        if (*c == '/' || *c == '\\')
            base = c + 1;

    GString *name = g_string_new(NULL);
    if (g_utf8_validate(base, -1, NULL)) {
        gunichar before = 0;
        for (const char *c = base; *c != '\0'; c = g_utf8_next_char(c)) {
            gunichar u = g_utf8_get_char(c);
            const char *next = g_utf8_next_char(c);
            if (hidden_character(u, before, g_utf8_get_char(next)))
                g_string_append_c(name, '_');
            else
                g_string_append_len(name, c, next - c);
            if (u != EMOJI_PRESENTATION && (u < SKIN_TONE_FIRST || u > SKIN_TONE_LAST))
                before = u;
        }
    } else {
        for (const unsigned char *c = (const unsigned char *)base; *c != '\0'; c++)
            g_string_append_c(name, *c < 0x20 || *c >= 0x7f ? '_' : (char)*c);
    }
    if (name->str[0] == '.')
        name->str[0] = '_';
    if (name->len == 0)
        g_string_assign(name, "upload");

    if (name->len > STORE_MAX_NAME) {
        gsize ext = extension_start(name->str, name->len);
        gsize ext_length = name->len - ext;
        /* Cut the stem at the start of a character: never inside a UTF-8
         * sequence (the name is ASCII or valid UTF-8 by now). */
        gsize stem = STORE_MAX_NAME - ext_length;
        while (stem > 0 && ((unsigned char)name->str[stem] & 0xc0) == 0x80)
            stem--;
        g_string_erase(name, (gssize)stem, (gssize)(ext - stem));
    }
    return g_string_free(name, FALSE);
}

static void set_error(GError **error, int code, const char *what) {
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(code), "%s: %s", what,
                g_strerror(code));
}

/* --------------------------------------------------------------------------
 * The names a signal removes */

static void remove_names(int sig) {
    int dir = slot_dir;
    for (int i = 0; i < STORE_MAX_FILES; i++)
        if (slots[i].used && dir >= 0)
            unlinkat(dir, slots[i].name, 0);
    /* Then the signal does what it would have done: it is blocked while
     * this runs, and comes again once the handler returns. */
    struct sigaction fallback;
    memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigaction(sig, &fallback, NULL);
    raise(sig);
}

static void block_signals(sigset_t *old) {
    sigset_t set;
    sigemptyset(&set);
    for (gsize i = 0; i < G_N_ELEMENTS(removing_signals); i++)
        sigaddset(&set, removing_signals[i]);
    sigprocmask(SIG_BLOCK, &set, old);
}

static void restore_signals(const sigset_t *old) {
    sigprocmask(SIG_SETMASK, old, NULL);
}

static void install_handlers(int dir) {
    slot_dir = dir;
    for (gsize i = 0; i < G_N_ELEMENTS(removing_signals); i++) {
        struct sigaction action;
        if (sigaction(removing_signals[i], NULL, &previous[i]) != 0 ||
            previous[i].sa_handler != SIG_DFL || (previous[i].sa_flags & SA_SIGINFO))
            continue; /* ignored, or someone else's */
        memset(&action, 0, sizeof action);
        action.sa_handler = remove_names;
        sigfillset(&action.sa_mask);
        handling[i] = sigaction(removing_signals[i], &action, NULL) == 0;
    }
}

static void remove_handlers(void) {
    for (gsize i = 0; i < G_N_ELEMENTS(removing_signals); i++)
        if (handling[i]) {
            sigaction(removing_signals[i], &previous[i], NULL);
            handling[i] = FALSE;
        }
    slot_dir = -1;
}

static sigset_t deferred_mask;
static gboolean deferring;

void store_signals_defer(void) {
    if (!deferring)
        block_signals(&deferred_mask);
    deferring = TRUE;
}

void store_signals_allow(void) {
    if (deferring)
        restore_signals(&deferred_mask);
    deferring = FALSE;
}

/* A free slot, or -1; with the signals blocked. */
static int take_slot(void) {
    for (int i = 0; i < STORE_MAX_FILES; i++)
        if (!slots[i].reserved) {
            slots[i].reserved = TRUE;
            slots[i].used = 0;
            return i;
        }
    return -1;
}

/* --------------------------------------------------------------------------
 * The directory */

StoreDir *store_dir_open(const char *path, GError **error) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        set_error(error, errno, "cannot open the upload directory");
        return NULL;
    }
    StoreDir *dir = g_new0(StoreDir, 1);
    dir->fd = fd;
    install_handlers(fd);
    return dir;
}

void store_dir_close(StoreDir *dir) {
    if (dir == NULL)
        return;
    remove_handlers();
    close(dir->fd);
    g_free(dir);
}

int store_dir_restrict(StoreDir *dir, GError **error) {
    return sandbox_landlock(dir->fd, error);
}

/* --------------------------------------------------------------------------
 * Files */

StoreFile *store_file_create(StoreDir *dir, GError **error) {
    StoreFile *file = g_new0(StoreFile, 1);
    file->dir = dir;
    file->fd = -1;
    sigset_t old;
    block_signals(&old);
    file->slot = take_slot();
    if (file->slot < 0) {
        restore_signals(&old);
        set_error(error, EMFILE, "cannot create a file in the upload directory");
        g_free(file);
        return NULL;
    }
#ifdef O_TMPFILE
    if (!dir->named) {
        file->fd = openat(dir->fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (file->fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            dir->named = TRUE;
    }
#else
    dir->named = TRUE;
#endif
    for (int tries = 0; dir->named && tries < MAX_TRIES; tries++) {
        g_snprintf(slots[file->slot].name, SLOT_NAME, ".upload-%08x.part", g_random_int());
        /* O_EXCL: never a file that is there; O_NOFOLLOW: never through a
         * link that someone left under that name. */
        file->fd = openat(dir->fd, slots[file->slot].name,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        slots[file->slot].used = file->fd >= 0;
        if (file->fd >= 0 || errno != EEXIST)
            break;
    }
    int code = errno;
    if (file->fd < 0)
        slots[file->slot].reserved = FALSE;
    restore_signals(&old);
    if (file->fd < 0) {
        set_error(error, code, "cannot create a file in the upload directory");
        g_free(file);
        return NULL;
    }
    return file;
}

gboolean store_file_write(StoreFile *file, const char *bytes, gsize length, GError **error) {
    while (length > 0) {
        ssize_t n = write(file->fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            set_error(error, errno, "cannot write to the upload directory");
            return FALSE;
        }
        bytes += n;
        length -= (gsize)n;
    }
    return TRUE;
}

/* Closes the file's descriptor, which an unnamed file needs until it is
 * linked. */
static gboolean close_fd(StoreFile *file, GError **error) {
    int fd = file->fd;
    file->fd = -1;
    if (fd >= 0 && close(fd) != 0) {
        set_error(error, errno, "cannot write to the upload directory");
        return FALSE;
    }
    return TRUE;
}

gboolean store_file_close(StoreFile *file, GError **error) {
    if (fsync(file->fd) != 0) {
        set_error(error, errno, "cannot write to the upload directory");
        return FALSE;
    }
    file->closed = TRUE;
    return file->dir->named ? close_fd(file, error) : TRUE;
}

/* Gives the file the name, unless name is taken (EEXIST). */
static int name_file(StoreFile *file, const char *name) {
    int dir = file->dir->fd;
    if (!file->dir->named) {
        gchar path[32];
        g_snprintf(path, sizeof path, "/proc/self/fd/%d", file->fd);
        if (linkat(AT_FDCWD, path, dir, name, AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != ENOENT)
            return -1;
        /* No /proc: the kernel links the descriptor itself where the
         * program may (CAP_DAC_READ_SEARCH, or Linux 6.10 and later). */
        return linkat(file->fd, "", dir, name, AT_EMPTY_PATH);
    }
    const char *temporary = slots[file->slot].name;
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, dir, temporary, dir, name, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != ENOSYS && errno != EINVAL)
        return -1;
#endif
    /* Where the kernel or the file system lacks RENAME_NOREPLACE, a hard
     * link and an unlink do the same. */
    if (linkat(dir, temporary, dir, name, 0) != 0)
        return -1;
    if (unlinkat(dir, temporary, 0) != 0) {
        int code = errno;
        unlinkat(dir, name, 0);
        errno = code;
        return -1;
    }
    return 0;
}

gchar *store_file_publish(StoreFile *file, const char *name, GError **error) {
    gsize length = strlen(name);
    gsize ext = extension_start(name, length);
    g_return_val_if_fail(file->closed && !file->published, NULL);
    for (int n = 0; n < MAX_TRIES; n++) {
        gchar *candidate =
            n == 0 ? g_strdup(name) : g_strdup_printf("%.*s-%d%s", (int)ext, name, n, name + ext);
        if (strlen(candidate) >= SLOT_NAME) {
            g_free(candidate);
            set_error(error, ENAMETOOLONG, "cannot name the file in the upload directory");
            return NULL;
        }
        /* The name and the table change together, as a signal sees them. */
        sigset_t old;
        block_signals(&old);
        int rc = name_file(file, candidate);
        int code = errno;
        if (rc == 0) {
            g_strlcpy(slots[file->slot].name, candidate, SLOT_NAME);
            slots[file->slot].used = 1;
            file->published = TRUE;
        }
        restore_signals(&old);
        if (rc == 0) {
            GError *closing = NULL;
            if (!close_fd(file, &closing)) {
                g_propagate_error(error, closing);
                g_free(candidate);
                return NULL; /* store_file_free() takes the name back */
            }
            return candidate;
        }
        g_free(candidate);
        if (code != EEXIST) {
            set_error(error, code, "cannot name the file in the upload directory");
            return NULL;
        }
    }
    set_error(error, EEXIST, "cannot name the file in the upload directory");
    return NULL;
}

void store_file_keep(StoreFile *file) {
    g_return_if_fail(file->published);
    sigset_t old;
    block_signals(&old);
    slots[file->slot].used = 0;
    slots[file->slot].reserved = FALSE;
    file->kept = TRUE;
    restore_signals(&old);
}

void store_file_free(StoreFile *file) {
    if (file == NULL)
        return;
    if (file->fd >= 0)
        close(file->fd);
    if (!file->kept) {
        sigset_t old;
        block_signals(&old);
        if (slots[file->slot].used)
            unlinkat(file->dir->fd, slots[file->slot].name, 0);
        slots[file->slot].used = 0;
        slots[file->slot].reserved = FALSE;
        restore_signals(&old);
    }
    g_free(file);
}
