/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* A counting allocator for the executable that links this file; see
 * malloc_counter.h. */
#include "malloc_counter.h"

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define MALLOC_COUNTER_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MALLOC_COUNTER_SANITIZED 1
#endif

#ifdef MALLOC_COUNTER_SANITIZED

const char *malloc_counter_unavailable(void) {
    return "built with a sanitizer, which owns malloc; allocations are not counted";
}

#else

static int armed;
static long allocations;
static long frees;

static void count(long *counter) {
    if (__atomic_load_n(&armed, __ATOMIC_RELAXED))
        __atomic_fetch_add(counter, 1, __ATOMIC_RELAXED);
}

/* glibc's allocator under the names it exports for exactly this use. */
extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *pointer, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void *pointer);

void *malloc(size_t size) {
    count(&allocations);
    return __libc_malloc(size);
}

void *calloc(size_t count_, size_t size) {
    count(&allocations);
    return __libc_calloc(count_, size);
}

void *realloc(void *pointer, size_t size) {
    if (pointer != NULL && size == 0)
        count(&frees);
    else
        count(&allocations);
    return __libc_realloc(pointer, size);
}

void *reallocarray(void *pointer, size_t count_, size_t size) {
    if (size != 0 && count_ > SIZE_MAX / size) {
        errno = ENOMEM;
        return NULL;
    }
    return realloc(pointer, count_ * size);
}

void free(void *pointer) {
    if (pointer != NULL)
        count(&frees);
    __libc_free(pointer);
}

void *memalign(size_t alignment, size_t size) {
    count(&allocations);
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size) {
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *pointer = memalign(alignment, size);
    if (pointer == NULL)
        return ENOMEM;
    *out = pointer;
    return 0;
}

void *valloc(size_t size) {
    return memalign((size_t)sysconf(_SC_PAGESIZE), size);
}

/* valgrind preloads its own allocator and routes the executable's malloc to
 * it as well, so nothing would be counted. */
const char *malloc_counter_unavailable(void) {
    const char *preload = getenv("LD_PRELOAD");
    if (preload != NULL && strstr(preload, "vgpreload") != NULL)
        return "running under valgrind, which replaces malloc; allocations are not counted";
    return NULL;
}

#endif

void malloc_counter_arm(void) {
#ifndef MALLOC_COUNTER_SANITIZED
    __atomic_store_n(&allocations, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&frees, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&armed, 1, __ATOMIC_SEQ_CST);
#endif
}

MallocCounts malloc_counter_disarm(void) {
    MallocCounts counts = {0, 0};
#ifndef MALLOC_COUNTER_SANITIZED
    __atomic_store_n(&armed, 0, __ATOMIC_SEQ_CST);
    counts.allocations = __atomic_load_n(&allocations, __ATOMIC_RELAXED);
    counts.frees = __atomic_load_n(&frees, __ATOMIC_RELAXED);
#endif
    return counts;
}
