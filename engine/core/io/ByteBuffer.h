#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <vector>

namespace qvzip::engine {

// An allocator whose resize() leaves new bytes uninitialised: a buffer about
// to be filled by a read or a compressor is not zeroed first, and pages that
// are never written are never touched.
//
// Large buffers are mapped and unmapped directly. Through malloc, buffers of
// a few megabytes freed on another thread than the one that made them stay in
// that thread's arena, and a run over many such files held far more memory
// than it ever used at once.
//
// With HugePages, buffers of 2 MiB or more ask for huge pages: a few faults
// instead of a thousand, and fewer TLB misses for a compressor reading them.
// Their mappings are rounded up to whole huge pages, which is what makes the
// kernel align them to one. Only for buffers that are written whole or
// mostly, as a huge page touched at all is resident whole.
template <class T, bool HugePages = false>
struct UninitialisedAllocator : std::allocator<T> {
    static constexpr size_t MapFrom = 256 * 1024;
    static constexpr size_t HugeFrom = 2 * 1024 * 1024;

    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U, HugePages>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U, HugePages> &) noexcept {}

    T *allocate(size_t n)
    {
        if (n * sizeof(T) < MapFrom)
            return std::allocator<T>::allocate(n);
        const size_t length = mappedLength(n * sizeof(T));
        void *p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        // Huge pages up to the last whole one the buffer fills: the rest, a
        // compressor's margin for data that does not shrink, stays in small
        // pages and is mostly never touched.
        if (HugePages && n * sizeof(T) >= HugeFrom)
            ::madvise(p, n * sizeof(T) / HugeFrom * HugeFrom, MADV_HUGEPAGE);
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t n) noexcept
    {
        if (n * sizeof(T) < MapFrom)
            std::allocator<T>::deallocate(p, n);
        else
            ::munmap(p, mappedLength(n * sizeof(T)));
    }

    // The length mapped for a buffer of this many bytes.
    static size_t mappedLength(size_t bytes)
    {
        if (!HugePages || bytes < HugeFrom)
            return bytes;
        return (bytes + HugeFrom - 1) / HugeFrom * HugeFrom;
    }

    template <class U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

using ByteBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;
// For a file's pieces: read whole, or compressed into.
using PieceBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t, true>>;

} // namespace qvzip::engine
