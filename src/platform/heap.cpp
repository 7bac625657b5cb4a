#include "platform/heap.h"

#include <cstdlib> // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstdint>
#include <future>
#include <system_error>
#include <thread>

void releaseFreeHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void preferBigPages(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kBigPage = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kBigPage - 1) & ~(kBigPage - 1);
    const std::uintptr_t end = (start + size) & ~(kBigPage - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE); // advice only: a refusal is fine
#else
    (void)data;
    (void)size;
#endif
}

std::future<void> mapAheadForWriting(const void* data, std::size_t size) {
    std::promise<void> mapped;
    std::future<void> done = mapped.get_future();
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    constexpr std::uintptr_t kPage = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(data) & ~(kPage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size + kPage - 1) & ~(kPage - 1);
    if (data && end > start) {
        // Only the page tables change. An older kernel refuses the advice; the pages are then mapped
        // as they are touched, as before.
        try {
            std::thread([start, end, mapped = std::move(mapped)]() mutable {
                madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
                mapped.set_value();
            }).detach();
            return done;
        } catch (const std::system_error&) {
            // No thread to spare: the pages are mapped as they are touched.
            std::promise<void> none;
            none.set_value();
            return none.get_future();
        }
    }
#else
    (void)data;
    (void)size;
#endif
    mapped.set_value();
    return done;
}

bool mapsAheadForWriting() {
#if defined(__linux__)
    return true;
#else
    return false;
#endif
}
