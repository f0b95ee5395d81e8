/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* store.c: storing uploaded files in a directory, safely; see store.h. */
#define _GNU_SOURCE /* syscall(), renameat2's flag */
#include "store.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE 1
#endif

/* The longest extension kept when a name is cut, and how many numbered
 * names are tried when a name is taken. */
#define MAX_EXTENSION 16
#define MAX_TRIES 1000

struct StoreDir {
    int fd;
};

struct StoreFile {
    StoreDir *dir;
    int fd;
    gchar temporary[32];
    gboolean published;
};

/* Where the extension starts ("." included), or length when there is none
 * worth keeping. */
static gsize extension_start(const char *name, gsize length) {
    const char *dot = strrchr(name, '.');
    if (dot == NULL || dot == name || length - (gsize)(dot - name) > MAX_EXTENSION)
        return length;
    return (gsize)(dot - name);
}

gchar *store_safe_name(const char *client_name) {
    const char *base = client_name;
    for (const char *c = client_name; *c != '\0'; c++)
        if (*c == '/' || *c == '\\')
            base = c + 1;

    gboolean utf8 = g_utf8_validate(base, -1, NULL);
    GString *name = g_string_new(NULL);
    for (const unsigned char *c = (const unsigned char *)base; *c != '\0'; c++) {
        gboolean bad = *c < 0x20 || *c == 0x7f || (*c >= 0x80 && !utf8);
        g_string_append_c(name, bad ? '_' : (char)*c);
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

StoreDir *store_dir_open(const char *path, GError **error) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        set_error(error, errno, "cannot open the upload directory");
        return NULL;
    }
    StoreDir *dir = g_new(StoreDir, 1);
    dir->fd = fd;
    return dir;
}

void store_dir_close(StoreDir *dir) {
    if (dir == NULL)
        return;
    close(dir->fd);
    g_free(dir);
}

StoreFile *store_file_create(StoreDir *dir, GError **error) {
    StoreFile *file = g_new0(StoreFile, 1);
    file->dir = dir;
    for (int tries = 0; tries < MAX_TRIES; tries++) {
        g_snprintf(file->temporary, sizeof file->temporary, ".upload-%08x.part", g_random_int());
        /* O_EXCL: never a file that is there; O_NOFOLLOW: never through a
         * link that someone left under that name. */
        file->fd = openat(dir->fd, file->temporary,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file->fd >= 0)
            return file;
        if (errno != EEXIST)
            break;
    }
    set_error(error, errno, "cannot create a file in the upload directory");
    g_free(file);
    return NULL;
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

gboolean store_file_close(StoreFile *file, GError **error) {
    int fd = file->fd;
    file->fd = -1;
    if (fd >= 0 && close(fd) != 0) {
        set_error(error, errno, "cannot write to the upload directory");
        return FALSE;
    }
    return TRUE;
}

/* Renames the temporary file to name unless name is taken (EEXIST).  Where
 * the kernel or the file system lacks renameat2's RENAME_NOREPLACE, a hard
 * link and an unlink do the same. */
static int rename_no_replace(StoreFile *file, const char *name) {
    int dir = file->dir->fd;
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, dir, file->temporary, dir, name, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != ENOSYS && errno != EINVAL)
        return -1;
#endif
    if (linkat(dir, file->temporary, dir, name, 0) != 0)
        return -1;
    unlinkat(dir, file->temporary, 0);
    return 0;
}

gchar *store_file_publish(StoreFile *file, const char *name, GError **error) {
    gsize length = strlen(name);
    gsize ext = extension_start(name, length);
    for (int n = 0; n < MAX_TRIES; n++) {
        gchar *candidate =
            n == 0 ? g_strdup(name) : g_strdup_printf("%.*s-%d%s", (int)ext, name, n, name + ext);
        if (rename_no_replace(file, candidate) == 0) {
            file->published = TRUE;
            return candidate;
        }
        int code = errno;
        g_free(candidate);
        if (code != EEXIST) {
            set_error(error, code, "cannot name the file in the upload directory");
            return NULL;
        }
    }
    set_error(error, EEXIST, "cannot name the file in the upload directory");
    return NULL;
}

void store_file_free(StoreFile *file) {
    if (file == NULL)
        return;
    if (file->fd >= 0)
        close(file->fd);
    if (!file->published)
        unlinkat(file->dir->fd, file->temporary, 0);
    g_free(file);
}
