#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace qvzip::engine {

// An allocator whose resize() leaves new bytes uninitialised: a buffer about
// to be filled by a read or a compressor is not zeroed first, and pages that
// are never written are never touched.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}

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

} // namespace qvzip::engine
