/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* store.h: storing uploaded files in a directory, safely.
 *
 * A file is created in the directory under a temporary name of its own
 * (".upload-XXXXXXXX.part"), exclusively and without following a link,
 * written, and given its name only once it is complete: the rename never
 * replaces a file that is there, and a name that is taken gets "-1", "-2",
 * ... before its extension.  A file that is discarded leaves nothing behind.
 *
 * The name comes from store_safe_name(), never from the client as it is.
 */
#ifndef STORE_H
#define STORE_H

#include <glib.h>

/* The longest name that store_safe_name() gives, in bytes. */
#define STORE_MAX_NAME 200

/* A name for a file that the client called client_name, which may hold
 * anything: the part after its last "/" or "\", with each control byte
 * (below 0x20, and 0x7f) made "_", each byte above 0x7f made "_" unless the
 * name is valid UTF-8, a leading "." made "_" (so no ".", ".." or hidden
 * file), cut to STORE_MAX_NAME bytes at a character's edge keeping an
 * extension of up to 16 bytes, and "upload" when nothing is left. */
gchar *store_safe_name(const char *client_name);

typedef struct StoreDir StoreDir;
typedef struct StoreFile StoreFile;

/* Opens the directory that files are stored in. */
StoreDir *store_dir_open(const char *path, GError **error);
void store_dir_close(StoreDir *dir);

/* A new file under a temporary name. */
StoreFile *store_file_create(StoreDir *dir, GError **error);
gboolean store_file_write(StoreFile *file, const char *bytes, gsize length, GError **error);
/* Closes the file; it keeps its temporary name until published. */
gboolean store_file_close(StoreFile *file, GError **error);
/* Gives the closed file its name: name, or the first of name with "-1",
 * "-2", ... that is free.  Returns the name it got, or NULL. */
gchar *store_file_publish(StoreFile *file, const char *name, GError **error);
/* Removes the file if it was not published, and frees it. */
void store_file_free(StoreFile *file);

#endif
