// A non-owning view of contiguous elements; throughout the library the elements are bytes.
// Whoever made the view keeps the bytes alive (for list data: the SharedMemory it came from).
// A plain value; as thread-safe as the bytes it points to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Platform {

template <typename T>
struct ArrayView {
    const T* data = nullptr;
    std::size_t size = 0;

    ArrayView() = default;
    ArrayView(const T* d, std::size_t n) : data(d), size(n) {}
    ArrayView(std::span<const T> s) : data(s.data()), size(s.size()) {}

    bool empty() const { return size == 0; }
    std::span<const T> span() const { return {data, size}; }
    const T* begin() const { return data; }
    const T* end() const { return data + size; }
};

using ByteView = ArrayView<std::uint8_t>;

inline std::string_view toStringView(ByteView view) {
    return {reinterpret_cast<const char*>(view.data), view.size};
}
inline ByteView toByteView(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The bytes as UTF-8 text; nothing when they are not valid UTF-8.
std::optional<std::string> toUTF8String(ByteView view);

}  // namespace Platform
