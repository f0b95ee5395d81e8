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

#ifdef __GLIBC__

/* glibc's allocator under the names it exports for exactly this use. */
extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *pointer, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void *pointer);

#define real_malloc __libc_malloc
#define real_calloc __libc_calloc
#define real_realloc __libc_realloc
#define real_memalign __libc_memalign
#define real_free __libc_free

#else

/* Other C libraries (musl) export no second name for their allocator, and
 * looking the next malloc up with dlsym() may itself allocate.  So the
 * executable has an allocator of its own: blocks cut from large mappings,
 * each after a header with its size, and never reused (a test program
 * allocates little).  musl lets the program replace malloc and its kin
 * this way, and then uses them for every block it hands out. */
#include <sys/mman.h>

#define ARENA_SIZE ((size_t)64 << 20)
#define HEADER 16 /* keeps blocks aligned as malloc's must be */

static char lock;
static char *arena_next;
static char *arena_end;

/* The first address after from, with room for a header before it. */
static uintptr_t block_start(const char *from, size_t alignment) {
    return ((uintptr_t)from + HEADER + alignment - 1) & ~(uintptr_t)(alignment - 1);
}

/* alignment: a power of two, at least HEADER */
static void *arena_take(size_t alignment, size_t size) {
    if (size > SIZE_MAX - 2 * alignment - ARENA_SIZE) {
        errno = ENOMEM;
        return NULL;
    }
    while (__atomic_test_and_set(&lock, __ATOMIC_ACQUIRE))
        ;
    uintptr_t start = block_start(arena_next, alignment);
    if (arena_next == NULL || start + size > (uintptr_t)arena_end) {
        size_t length = size + 2 * alignment > ARENA_SIZE ? size + 2 * alignment : ARENA_SIZE;
        void *mapping =
            mmap(NULL, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            __atomic_clear(&lock, __ATOMIC_RELEASE);
            errno = ENOMEM;
            return NULL;
        }
        arena_next = mapping;
        arena_end = arena_next + length;
        start = block_start(arena_next, alignment);
    }
    arena_next = (char *)(start + size);
    __atomic_clear(&lock, __ATOMIC_RELEASE);
    char *block = (char *)start;
    memcpy(block - HEADER, &size, sizeof size);
    return block;
}

static size_t block_size(void *pointer) {
    size_t size;
    memcpy(&size, (char *)pointer - HEADER, sizeof size);
    return size;
}

static void *real_memalign(size_t alignment, size_t size) {
    return arena_take(alignment < HEADER ? HEADER : alignment, size);
}

static void *real_malloc(size_t size) {
    return arena_take(HEADER, size);
}

/* Fresh mappings are zeroed and blocks are never reused. */
static void *real_calloc(size_t count_, size_t size) {
    if (size != 0 && count_ > SIZE_MAX / size) {
        errno = ENOMEM;
        return NULL;
    }
    return arena_take(HEADER, count_ * size);
}

static void real_free(void *pointer) {
    (void)pointer;
}

static void *real_realloc(void *pointer, size_t size) {
    if (pointer == NULL)
        return real_malloc(size);
    if (size == 0)
        return NULL;
    void *moved = real_malloc(size);
    if (moved != NULL) {
        size_t old = block_size(pointer);
        memcpy(moved, pointer, old < size ? old : size);
    }
    return moved;
}

size_t malloc_usable_size(void *pointer) {
    return pointer == NULL ? 0 : block_size(pointer);
}

#endif

void *malloc(size_t size) {
    count(&allocations);
    return real_malloc(size);
}

void *calloc(size_t count_, size_t size) {
    count(&allocations);
    return real_calloc(count_, size);
}

void *realloc(void *pointer, size_t size) {
    if (pointer != NULL && size == 0)
        count(&frees);
    else
        count(&allocations);
    return real_realloc(pointer, size);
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
    real_free(pointer);
}

void *memalign(size_t alignment, size_t size) {
    count(&allocations);
    return real_memalign(alignment, size);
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
