#pragma once
// Counts every heap allocation of the test program, so a test can prove that a warm per-frame path
// never touches the heap. The global allocation functions are replaced here: include this header
// in exactly ONE source file of a test program.
//
// The replacements pair malloc with free on purpose (every form of new and delete goes through
// them), and count plain, array and non-throwing new alike.

#include <atomic>
#include <cstdlib>
#include <new>

namespace Mavowing::Testing {

inline std::atomic<long> heapAllocations{0}; // global new calls since the program started

// Allocations so far; a test compares two readings around the stretch it measures.
inline long HeapAllocations() { return heapAllocations.load(std::memory_order_relaxed); }

inline void* CountedAllocate(std::size_t size) noexcept {
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace Mavowing::Testing

void* operator new(std::size_t size) {
    if (void* p = Mavowing::Testing::CountedAllocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Mavowing::Testing::CountedAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Mavowing::Testing::CountedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
