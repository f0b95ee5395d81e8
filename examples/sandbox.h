/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* sandbox.h: least privilege for a CGI program, once it is set up.
 *
 * Two layers, each used where the kernel has it, and each enough on its own
 * for what it covers:
 *
 *   - Landlock (Linux 5.13 and later, and often left out of a router's
 *     kernel): which files the program may reach, by path; from Linux 6.7
 *     (its ABI 4) no TCP bind or connect, and from 6.12 (ABI 6) no signal to
 *     a process outside the sandbox and no connect to an abstract unix
 *     socket outside it.
 *   - A seccomp-BPF filter (Linux 3.5 and later): an allow-list of the
 *     system calls that reading a body, storing files and answering need.
 *     No socket is made or connected, no signal reaches another process, no
 *     program is run, no process traced, no mode or owner changed, no
 *     existing file opened: see sandbox.c for the list, call by call.
 *
 * A call that the filter refuses fails with EPERM and does nothing; the
 * program goes on and answers as it would for that failure (a store that
 * fails gets 500), so the client always gets an answer.  A system call made
 * through another architecture's entry (a 32-bit call on a 64-bit kernel)
 * ends the process at once with SIGSYS: the server then answers as it does
 * for a program that dies (502, 500, or a connection closed).
 */
#ifndef SANDBOX_H
#define SANDBOX_H

#include <glib.h>

/* Restricts the whole process with Landlock, where the kernel offers it:
 * from then on it may only create regular files in the directory dir_fd
 * (none anywhere when dir_fd is -1), write them, name and remove them, open
 * nothing else anywhere (files that are open stay usable), bind and connect
 * no TCP socket (ABI 4), and signal no process and connect to no abstract
 * unix socket outside its own domain (ABI 6).  Sets no new privileges
 * (PR_SET_NO_NEW_PRIVS).  Returns 1 when restricted, 0 when the kernel
 * offers no Landlock (it runs as before), -1 with error set when Landlock
 * is there and fails. */
int sandbox_landlock(int dir_fd, GError **error);

/* sandbox_seccomp()'s flags: the program stores files (creates new files,
 * links, renames and removes names, syncs).  Without it no file can be
 * opened at all. */
#define SANDBOX_STORE 1u

/* Installs the system-call filter for what reading standard input, writing
 * standard output and error and, with SANDBOX_STORE, storing need.  Returns
 * 1 when installed, 0 when the kernel (or QEMU's user mode, or a build with
 * a sanitizer, whose runtime needs more) offers no seccomp filter: it then
 * says so once on standard error and the program runs as before; -1 with
 * error set when the filter is there and cannot be installed. */
int sandbox_seccomp(unsigned flags, GError **error);

#endif
