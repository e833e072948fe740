// The page map (one entry per 4 KB virtual page) and the 32-entry TLB that fills it.
#include <cstdlib>

#include "cpu.h"

namespace {

constexpr uint32_t KSEG_PAGES = 0x20000;
constexpr uint32_t USEG_END_PAGE = 0x80000;   // 0x80000000
constexpr uint32_t KSEG2_PAGE = 0xC0000;      // 0xC0000000

uint32_t run_first(const pagemap* map, int slot) {
    return static_cast<uint32_t>(map->slot_run_start[map->first_slot + slot] - 1);
}

// Writes the part of a slot's run that falls in pages [lo, hi).
void paint(pagemap* map, int slot, uint32_t lo, uint32_t hi) {
    const uint32_t first = run_first(map, slot);
    const uint32_t end = first + map->slot_run_pages[slot];
    const uint32_t from = first > lo ? first : lo;
    const uint32_t to = end < hi ? end : hi;
    const uint32_t value = map->slot_run_value[slot];
    for (uint32_t p = from; p < to; ++p) map->page_entry[p] = value + ((p - first) << 12);
}

// Rewrites pages [lo, hi) from the live runs of slots `from` and up, in slot order, so that
// where runs overlap the highest slot's entries stand whatever order they were written in.
void repaint(pagemap* map, uint32_t lo, uint32_t hi, int from) {
    for (int s = from; s < PAGEMAP_SLOTS; ++s) {
        if (map->slot_run_start[map->first_slot + s] == 0) continue;
        const uint32_t first = run_first(map, s);
        if (first < hi && first + map->slot_run_pages[s] > lo) paint(map, s, lo, hi);
    }
}

// Undoes a slot's run and leaves the slot without one. Its pages are cleared, then the other
// live runs that overlap them are written back.
void release_run(pagemap* map, int slot) {
    uint64_t& start = map->slot_run_start[map->first_slot + slot];
    if (start == 0) return;
    const uint32_t first = static_cast<uint32_t>(start - 1);
    const uint32_t end = first + map->slot_run_pages[slot];
    start = 0;
    map->slot_run_pages[slot] = 0;
    for (uint32_t p = first; p < end; ++p) map->page_entry[p] = 0;
    repaint(map, first, end, 0);
}

void release_slot(int slot) { release_run(cpu->pagemap, slot); }

}  // namespace

pagemap* pagemap_create(int32_t first_slot) {
    pagemap* map = static_cast<pagemap*>(std::calloc(1, sizeof(pagemap)));
    if (!map) return nullptr;
    map->first_slot = first_slot;
    map->slot_count = PAGEMAP_SLOTS;
    map->page_shift = 12;
    map->address_bits = 32;
    map->slot_run_start =
        static_cast<uint64_t*>(std::calloc(first_slot + PAGEMAP_SLOTS, sizeof(uint64_t)));
    map->slot_run_pages = static_cast<uint32_t*>(std::calloc(PAGEMAP_SLOTS, sizeof(uint32_t)));
    map->slot_run_value = static_cast<uint32_t*>(std::calloc(PAGEMAP_SLOTS, sizeof(uint32_t)));
    map->page_entry = static_cast<uint32_t*>(std::calloc(PAGEMAP_PAGES, sizeof(uint32_t)));
    if (!map->slot_run_start || !map->slot_run_pages || !map->slot_run_value || !map->page_entry) {
        pagemap_destroy(map);
        return nullptr;
    }
    return map;
}

void pagemap_destroy(pagemap* map) {
    if (!map) return;
    std::free(map->slot_run_start);
    std::free(map->slot_run_pages);
    std::free(map->page_entry);
    std::free(map->slot_run_value);
    std::free(map);
}

void pagemap_map_run(pagemap* map, int slot, uint32_t pages, uint32_t vaddr, uint32_t value) {
    release_run(map, slot);
    uint32_t first = vaddr >> 12;
    // A run never passes the last page of the 32-bit space.
    if (pages > PAGEMAP_PAGES - first) pages = PAGEMAP_PAGES - first;
    if (pages == 0) return;
    map->slot_run_start[map->first_slot + slot] = uint64_t(first) + 1;
    map->slot_run_pages[slot] = pages;
    map->slot_run_value[slot] = value | PAGE_MAPPED;
    paint(map, slot, first, first + pages);
    repaint(map, first, first + pages, slot + 1);
}

void pagemap_map_kseg0(pagemap* map) {
    pagemap_map_run(map, PAGEMAP_SLOT_KSEG0, KSEG_PAGES, 0x80000000, 0x0F);
}

void pagemap_map_kseg1(pagemap* map) {
    pagemap_map_run(map, PAGEMAP_SLOT_KSEG1, KSEG_PAGES, 0xA0000000, 0x0F);
}

uint64_t tlb_entry_is_global(const tlb_entry& entry) {
    return entry.EntryLo0 & entry.EntryLo1 & 1;
}

void tlb_remap_entry(int i) {
    const tlb_entry& e = cpu->tlb[i];
    int s0 = 2 * i;
    if ((e.EntryHi & 0xFF) != (cpu->cop0[COP0_ENTRYHI] & 0xFF) && !tlb_entry_is_global(e)) {
        release_slot(s0);
        release_slot(s0 + 1);
        return;
    }
    uint32_t vpage = static_cast<uint32_t>((e.EntryHi >> 13) & 0x7FFFFFF) * 2;
    if (vpage >= PAGEMAP_PAGES) {
        release_slot(s0);
        release_slot(s0 + 1);
        return;
    }
    uint32_t pages = static_cast<uint32_t>((e.PageMask >> 13) & 0xFFF) + 1;
    for (int j = 0; j < 2; ++j) {
        uint32_t start = vpage + j * pages;
        uint32_t end = start + pages;
        uint64_t lo = j == 0 ? e.EntryLo0 : e.EntryLo1;
        uint32_t flags = 0;
        if (lo & 2) {
            flags = 0x0D | ((lo & 4) ? 0x02 : 0);
            if (start < USEG_END_PAGE) flags |= (flags & 7) << 4;
        }
        bool mappable = end <= USEG_END_PAGE || start >= KSEG2_PAGE;
        // An odd half that starts past the top of the space has nothing to map.
        if (mappable && start < PAGEMAP_PAGES) {
            uint32_t base = static_cast<uint32_t>(lo >> 6) << 12;
            pagemap_map_run(cpu->pagemap, s0 + j, pages, start << 12, flags | base);
        } else {
            release_slot(s0 + j);
        }
    }
}

void tlb_remap_nonglobal() {
    for (int i = 0; i < 32; ++i)
        if (!tlb_entry_is_global(cpu->tlb[i])) tlb_remap_entry(i);
}

void tlb_write_entry(uint32_t n) {
    if (n >= 32) return;
    uint64_t* r = cpu->cop0;
    tlb_entry& e = cpu->tlb[n];
    e.PageMask = r[COP0_PAGEMASK];
    e.EntryHi = r[COP0_ENTRYHI] & ~(r[COP0_PAGEMASK] & 0x1FFE000);
    e.EntryLo0 = r[COP0_ENTRYLO0];
    e.EntryLo1 = r[COP0_ENTRYLO1];
    tlb_remap_entry(static_cast<int>(n));
}

void tlb_read() {
    uint32_t n = cpu->cop0[COP0_INDEX] & 0x3F;
    if (n >= 32) return;
    uint64_t* r = cpu->cop0;
    const tlb_entry& e = cpu->tlb[n];
    uint64_t old_asid = r[COP0_ENTRYHI] & 0xFF;
    r[COP0_PAGEMASK] = e.PageMask;
    r[COP0_ENTRYHI] = e.EntryHi;
    r[COP0_ENTRYLO0] = e.EntryLo0;
    r[COP0_ENTRYLO1] = e.EntryLo1;
    // The read replaces the current ASID, so the page map follows as for an EntryHi write.
    if ((e.EntryHi & 0xFF) != old_asid) tlb_remap_nonglobal();
}

void tlb_write_indexed() { tlb_write_entry(cpu->cop0[COP0_INDEX] & 0x3F); }

uint32_t tlb_random_source() {
    uint32_t count = static_cast<uint32_t>(cpu->cycle_counter >> 1);
    cpu->random_latch = count;
    return (count >> 16) & 0x3F;
}

void tlb_write_random() {
    uint32_t wired = cpu->cop0[COP0_WIRED] & 0x3F;
    uint32_t index = 31;
    if (wired != 32) index = wired + tlb_random_source() % (32u - wired);
    tlb_write_entry(index);
}

void tlb_probe() {
    uint64_t* r = cpu->cop0;
    for (uint32_t i = 0; i < 32; ++i) {
        const tlb_entry& e = cpu->tlb[i];
        uint64_t m = ~((e.PageMask >> 13) & 0xFFF) << 13;
        if ((e.EntryHi & m) != (r[COP0_ENTRYHI] & m)) continue;
        if ((e.EntryHi & 0xFF) == (r[COP0_ENTRYHI] & 0xFF) || tlb_entry_is_global(e)) {
            r[COP0_INDEX] = i;
            return;
        }
    }
    r[COP0_INDEX] = 0x80000000;
}
