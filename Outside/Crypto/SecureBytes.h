// Byte buffers for secret material and the byte helpers shared by the primitives.
//
// SecureBytes is a std::vector whose allocator wipes every block it gives back, so key
// bytes do not linger in freed memory after the buffer is destroyed or grows. A plain value
// type; not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace outside {
class Value;
}

namespace outside::crypto {

using ByteView = std::span<const std::uint8_t>;

// Overwrites `size` bytes at `p` in a way the compiler may not elide.
void secureWipe(void* p, std::size_t size);
// Overwrites the bytes of every Data value in `value` (through dictionaries and arrays) in the
// buffer where they live, then makes each of those values null; other values stay. The buffer
// is the one every copy of the value shares, so copies see the bytes wiped too.
void secureWipe(outside::Value& value);

// True when both ranges have the same length and content. The time taken depends only on
// the length, never on where the contents differ (for comparing MACs and tokens).
bool constantTimeEqual(ByteView a, ByteView b);

template <typename T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) {
        secureWipe(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <typename U>
    friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) { return true; }
};

using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// The bytes of a text, for hashing and MACs over strings.
inline ByteView asBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace outside::crypto
