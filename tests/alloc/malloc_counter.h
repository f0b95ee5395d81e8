/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* Counts the allocations that the process makes while armed.
 *
 * malloc_counter.c defines malloc, calloc, realloc, free and the aligned
 * variants in the executable that links it.  The dynamic linker binds every
 * library's calls to those (GLib's g_malloc included).  On glibc they
 * forward to glibc's own allocator through its __libc_* entry points, so
 * memory is the same whichever side frees it; on musl, which exports no such
 * names, they allocate themselves from mappings of their own and never reuse
 * a block, and musl, seeing malloc replaced, uses them for all it hands out.
 *
 * Sanitizers and valgrind replace the allocator themselves.  Under a sanitizer
 * the definitions are left out; under valgrind they are defined but never
 * called.  malloc_counter_unavailable() tells why counting cannot work.
 */
#ifndef VELTO_MALLOC_COUNTER_H
#define VELTO_MALLOC_COUNTER_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    long allocations; /* malloc, calloc, realloc, reallocarray and the aligned kinds */
    long frees;       /* free of a non-NULL pointer, and realloc to size 0 */
} MallocCounts;

/* NULL when counting works; otherwise the reason, for a skip message. */
const char *malloc_counter_unavailable(void);

/* Zeroes the counts and starts counting (this thread and any other). */
void malloc_counter_arm(void);

/* Stops counting and returns what was counted since malloc_counter_arm(). */
MallocCounts malloc_counter_disarm(void);

#ifdef __cplusplus
}
#endif

#endif
