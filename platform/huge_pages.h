#pragma once
// Fast room: a large file's copy in huge pages of its own. With 4 KB pages,
// the page faults on first touch of a fresh 100 MB buffer cost about as much
// as the read's own copy. It holds what memory from calloc holds: proven by
// tests/vid/fast_paths_test.cpp.
#include <cstddef>
#include <cstdint>

constexpr size_t kHugePageBytes = size_t(2) << 20;

// Memory for `size` bytes in huge pages, or null: for small copies (and
// every copy under AddressSanitizer, whose checks of reads past the end want
// memory from calloc) or when none can be had. `mapped` is the size to give
// to ReleaseHugePages.
uint8_t* AllocateHugePages(size_t size, size_t& mapped);
void ReleaseHugePages(uint8_t* data, size_t mapped);
