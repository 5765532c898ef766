#include "platform/huge_pages.h"

#include <sys/mman.h>

namespace {

constexpr size_t kHugeFrom = size_t(8) << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHugePagesAllowed = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHugePagesAllowed = false;
#else
constexpr bool kHugePagesAllowed = true;
#endif
#else
constexpr bool kHugePagesAllowed = true;
#endif

}  // namespace

uint8_t* AllocateHugePages(size_t size, size_t& mapped)
{
    mapped = 0;
    if (!kHugePagesAllowed || size < kHugeFrom)
        return nullptr;
    // Huge pages need 2 MB-aligned places: take a huge page more than
    // needed and give back the ends around the aligned part.
    const size_t bytes = (size + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    void* place = ::mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (place == MAP_FAILED)
        return nullptr;
    auto* start = static_cast<uint8_t*>(place);
    auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + kHugePageBytes - 1)
                                               & ~uintptr_t(kHugePageBytes - 1));
    if (aligned != start)
        ::munmap(start, size_t(aligned - start));
    const size_t after = kHugePageBytes - size_t(aligned - start);
    if (after != 0)
        ::munmap(aligned + bytes, after);
    // Only advice: without huge pages the copy works the same.
    ::madvise(aligned, bytes, MADV_HUGEPAGE);
    mapped = bytes;
    return aligned;
}

void ReleaseHugePages(uint8_t* data, size_t mapped) { ::munmap(data, mapped); }
