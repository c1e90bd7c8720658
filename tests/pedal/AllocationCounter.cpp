// The global operator new and delete of the pedal tests, counting each allocation on the thread
// that makes it.
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
// Being thread-local, the count needs no lock and other threads' allocations don't disturb it.
// Nothing resets it, so the cost of a stretch of code is the difference between two readings.
thread_local std::size_t allocations = 0;

void* Allocate(std::size_t size) {
    // Counted before the attempt, so a request that ends in bad_alloc counts too.
    ++allocations;
    // malloc(0) may return null, which would pass for failure here, so an empty request takes one
    // byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    ++allocations;
    // With size 100 and alignment 64 the rounding below gives 163 / 64 * 64 = 128; size 0 stays 0
    // and takes one whole alignment instead.
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* memory = std::aligned_alloc(align, rounded == 0 ? align : rounded))
        return memory;
    throw std::bad_alloc();
}
} // namespace

namespace pedaltest {
std::size_t AllocationsOnThisThread() {
    return allocations;
}
} // namespace pedaltest

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
// free accepts memory from both malloc and aligned_alloc, so every delete form can end here; none
// lowers the count.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
