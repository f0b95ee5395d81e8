/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* What the static parts of Debian's cross compilers (libgcc.a, libgcc_eh.a)
 * call in the C library they were built on, glibc 2.36, and musl lacks; the
 * musl root links this after them (scripts/make-musl-root.sh).
 *
 * _dl_find_object: the unwinder asks the loader for the unwind table of the
 * object holding a return address; when the answer is "none" it gives up,
 * and every throw ends in std::terminate().  This one finds the object with
 * dl_iterate_phdr(), as the unwinder does on older libcs.  The layout is
 * glibc's struct dl_find_object on the targets built here, where it carries
 * neither a data base nor an entry count (i386 and ARM's EHABI do; they are
 * not built against musl).
 *
 * __getauxval: glibc's internal name for getauxval(), which libgcc's
 * start-up check for the large-system atomics on arm64 calls.  Weak: musl's
 * libc.a defines it too (beside getauxval), and a fully static program
 * takes musl's; libc.so does not export it, so a dynamic one takes this. */
#define _GNU_SOURCE
#include <link.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/auxv.h>

struct dl_find_object {
    unsigned long long dlfo_flags;
    void *dlfo_map_start;
    void *dlfo_map_end;
    struct link_map *dlfo_link_map;
    void *dlfo_eh_frame;
    unsigned long long reserved[7];
};

struct search {
    uintptr_t pc;
    struct dl_find_object *result;
    int found;
};

static int visit(struct dl_phdr_info *info, size_t size, void *data) {
    struct search *search = data;
    uintptr_t low = UINTPTR_MAX, high = 0;
    void *eh_frame = NULL;
    int holds_pc = 0;
    (void)size;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) *phdr = &info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + phdr->p_vaddr;
        if (phdr->p_type == PT_LOAD) {
            if (search->pc >= start && search->pc < start + phdr->p_memsz)
                holds_pc = 1;
            if (start < low)
                low = start;
            if (start + phdr->p_memsz > high)
                high = start + phdr->p_memsz;
        } else if (phdr->p_type == PT_GNU_EH_FRAME) {
            eh_frame = (void *)start;
        }
    }
    if (!holds_pc)
        return 0;
    search->result->dlfo_flags = 0;
    search->result->dlfo_map_start = (void *)low;
    search->result->dlfo_map_end = (void *)high;
    search->result->dlfo_link_map = NULL;
    search->result->dlfo_eh_frame = eh_frame;
    search->found = eh_frame != NULL;
    return 1;
}

int _dl_find_object(void *pc, struct dl_find_object *result) {
    struct search search = {(uintptr_t)pc, result, 0};
    dl_iterate_phdr(visit, &search);
    return search.found ? 0 : -1;
}

__attribute__((weak)) unsigned long __getauxval(unsigned long type);

unsigned long __getauxval(unsigned long type) {
    return getauxval(type);
}
