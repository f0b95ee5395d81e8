/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* store.h: storing uploaded files in a directory, safely, all or nothing.
 *
 * A file is created in the directory without a name (O_TMPFILE), written,
 * synced, and given its name with linkat() only when it is published; until
 * then a program that dies, by SIGKILL or a power loss included, leaves
 * nothing.  Where the file system cannot create unnamed files, a file is
 * created under a hidden temporary name of its own (".upload-XXXXXXXX.part",
 * exclusively, never through a link) and renamed; the temporary names are
 * removed on SIGTERM, SIGHUP and SIGPIPE, but a SIGKILL or a power loss
 * then leaves the temporary file behind (store.c lists which file systems
 * take which way).
 *
 * Naming never replaces a file that is there: a name that is taken gets
 * "-1", "-2", ... before its extension.  A published name is provisional
 * until store_file_keep(): store_file_free() takes back a name that was
 * not kept, and so does a SIGTERM, SIGHUP or SIGPIPE, so that a request
 * that fails or is killed after some of its files were named leaves none.
 *
 * What a SIGKILL (which no handler sees) leaves: before the first name is
 * given, nothing (on the named way, its temporary files); between the first
 * store_file_publish() and store_file_keep(), every name given so far, each
 * of a whole file already on the disk (fsync), and on the named way the
 * temporary files of the files not yet named.  A request killed there
 * leaves a part of its files named while the client gets no answer (the
 * server's 502 or 500, or a connection closed).  The window is kept short:
 * upload.c gives the names only when everything else is ready (every file
 * written and synced, the answer made but for the names), so that in it
 * there are only the links or renames, the closes and the writing of the
 * answer, whatever the files' size: about 60 to 130 microseconds for three
 * files of 300 KB (tests/integration/store_cases.py measures it).
 *
 * The name comes from store_safe_name(), never from the client as it is.
 */
#ifndef STORE_H
#define STORE_H

#include <glib.h>

/* The longest name that store_safe_name() gives, in bytes. */
#define STORE_MAX_NAME 200
/* How many files may be open or published and not yet kept at a time. */
#define STORE_MAX_FILES 64

/* A name for a file that the client called client_name, which may hold
 * anything:
 *   - the part after its last "/" or "\" (what comes before is dropped
 *     unread, valid UTF-8 or not);
 *   - in a name that is valid UTF-8, each character that shows nothing,
 *     moves the others or is not known made "_", by the general category
 *     that GLib's Unicode tables give it (g_unichar_type()): controls (Cc:
 *     U+0000 to U+001F, U+007F to U+009F), format characters (Cf: the soft
 *     hyphen U+00AD, U+061C, U+200B to U+200F, the bidirectional
 *     embeddings, overrides and isolates U+202A to U+202E and U+2066 to
 *     U+2069, U+2060 to U+2064, U+FEFF, U+FFF9 to U+FFFB, the tags U+E0001
 *     and U+E0020 to U+E007F, ...), the line and paragraph separators
 *     U+2028 and U+2029 (Zl, Zp), private use (Co: U+E000 to U+F8FF,
 *     planes 15 and 16), surrogates (Cs, which valid UTF-8 cannot hold) and
 *     code points not assigned in GLib's Unicode version (Cn, the
 *     noncharacters included).  The zero-width joiner U+200D is kept
 *     between two emoji (category So, after an optional U+FE0F or skin
 *     tone), where it joins them into one (a family, a profession), and
 *     made "_" anywhere else; the zero-width non-joiner U+200C is always
 *     made "_";
 *   - in a name that is not valid UTF-8, each byte below 0x20 and from
 *     0x7f up made "_";
 *   - a leading "." made "_" (so no ".", ".." or hidden file);
 *   - cut to STORE_MAX_NAME bytes at a character's edge, keeping an
 *     extension ("." included) of up to 16 bytes;
 *   - "upload" when nothing is left. */
gchar *store_safe_name(const char *client_name);

typedef struct StoreDir StoreDir;
typedef struct StoreFile StoreFile;

/* Opens the directory that files are stored in, and from then on removes
 * its temporary and provisional names on SIGTERM, SIGHUP and SIGPIPE
 * (where those are not ignored) before the signal ends the program. */
StoreDir *store_dir_open(const char *path, GError **error);
/* Restricts the whole process with Landlock, where the kernel offers it:
 * from then on it may only create regular files in the directory, write
 * them, name and remove them, and open nothing else anywhere (files that
 * are open stay usable); where the kernel's Landlock has them, TCP binds
 * and connects, signals and abstract unix sockets outside the process are
 * refused too (sandbox_landlock() in sandbox.h).  Sets no new privileges
 * (PR_SET_NO_NEW_PRIVS).
 * Returns 1 when restricted, 0 when the kernel offers no Landlock (it runs
 * as before), -1 with error set when Landlock is there and fails. */
int store_dir_restrict(StoreDir *dir, GError **error);
/* Closes the directory; every file must have been freed. */
void store_dir_close(StoreDir *dir);

/* A new file, unnamed (or under a temporary name). */
StoreFile *store_file_create(StoreDir *dir, GError **error);
gboolean store_file_write(StoreFile *file, const char *bytes, gsize length, GError **error);
/* Ends the writing: the file's data goes to the disk (fsync). */
gboolean store_file_close(StoreFile *file, GError **error);
/* Gives the closed file its name: name, or the first of name with "-1",
 * "-2", ... that is free.  Returns the name it got, or NULL. */
gchar *store_file_publish(StoreFile *file, const char *name, GError **error);
/* Makes the published name stay for good. */
void store_file_keep(StoreFile *file);
/* Holds SIGTERM, SIGHUP and SIGPIPE back until store_signals_allow(): a
 * program writes its answer and keeps its files in between, so that a
 * signal that comes once the answer is out (lighttpd sends SIGTERM then)
 * does not take the names back, and one that comes before finds them
 * still provisional.  Writing to a closed pipe then fails with EPIPE. */
void store_signals_defer(void);
void store_signals_allow(void);
/* Removes the file unless it was kept (whatever name it had), and frees it. */
void store_file_free(StoreFile *file);

#endif
