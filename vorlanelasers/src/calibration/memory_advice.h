#pragma once

// Advice to the kernel about the large buffers a calibration load fills (the file text, the
// table rows, the lookup index).

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vorlanelasers::detail {

// Asks the kernel to back the buffer with huge pages. A large table is written into freshly
// mapped memory, and faulting it in 4 KiB at a time costs more than parsing it; with huge pages
// a 2 MiB piece takes one fault. Call it after reserving the buffer and before writing to it.
// Only the whole pages inside the buffer are advised, so neighbouring allocations are left
// alone; small buffers are skipped because they could not hold a huge page. It is advice only:
// a kernel without transparent huge pages, or one that refuses, changes nothing but the speed,
// so failures are ignored.
inline void advise_huge_pages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
    if (data == nullptr || bytes < 2 * HUGE_PAGE) return;
    static const std::size_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) & ~(std::uintptr_t{page} - 1);
    const std::uintptr_t last = (begin + bytes) & ~(std::uintptr_t{page} - 1);
    if (last <= first) return;
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace vorlanelasers::detail
