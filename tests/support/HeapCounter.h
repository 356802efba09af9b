#pragma once
// Counts every heap allocation of the test program, so a test can prove that a warm per-frame path
// never touches the heap. Include this header in exactly ONE source file of a test program.
//
// Normally the global allocation functions are replaced here; the replacements pair malloc with
// free on purpose (every form of new and delete goes through them), and count plain, array and
// non-throwing new alike. ThreadSanitizer brings its own operator new, which a program cannot
// replace, so under it the count comes from the sanitizer's allocator hook instead: it sees
// every allocation, malloc included, which only makes the tests stricter.

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define MAVOWING_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MAVOWING_HEAP_HOOKS 1
#endif
#endif

#ifdef MAVOWING_HEAP_HOOKS
// The sanitizer runtimes' allocation hook (declared here: not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace Mavowing::Testing {

inline std::atomic<long> heapAllocations{0}; // allocations since the program started

// Allocations so far; a test compares two readings around the stretch it measures.
inline long HeapAllocations() { return heapAllocations.load(std::memory_order_relaxed); }

inline void* CountedAllocate(std::size_t size) noexcept {
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

#ifdef MAVOWING_HEAP_HOOKS
inline void CountHookedAllocation(const volatile void*, std::size_t) {
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
}
inline const int heapHooksInstalled = __sanitizer_install_malloc_and_free_hooks(CountHookedAllocation, nullptr);
#endif

} // namespace Mavowing::Testing

#ifndef MAVOWING_HEAP_HOOKS
// The replacements allocate with malloc and free with free; the compiler, seeing a replaced new
// paired with free, warns of a mismatch that is not one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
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
#pragma GCC diagnostic pop
#endif
