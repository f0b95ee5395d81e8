/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* _dl_find_object for programs linked against musl with the unwinder of
 * Debian's cross compilers (libgcc_eh.a), which was built on glibc 2.36 and
 * asks the loader for the unwind table of the object holding a return
 * address; when the answer is "none" it gives up, and every throw ends in
 * std::terminate().  musl has no such call, so this one finds the object
 * with dl_iterate_phdr(), as the unwinder does on older libcs.
 *
 * The layout is glibc's struct dl_find_object on the targets built here,
 * where it carries neither a data base nor an entry count (i386 and ARM's
 * EHABI do; they are not built against musl). */
#define _GNU_SOURCE
#include <link.h>
#include <stddef.h>
#include <stdint.h>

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
