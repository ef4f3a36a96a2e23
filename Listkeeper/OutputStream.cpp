#include "Listkeeper/OutputStream.h"

#include <cerrno>

namespace Platform {

std::error_code OutputStream::writeUInt8(std::uint8_t value) { return writeBytes(&value, 1); }

std::error_code OutputStream::writeUInt32(std::uint32_t value) {
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    return writeBytes(bytes, sizeof bytes);
}

std::error_code OutputStream::writeUInt64(std::uint64_t value) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
    return writeBytes(bytes, sizeof bytes);
}

std::error_code OutputStream::getOffset32(std::uint32_t& offset) const {
    std::uint64_t full = 0;
    if (auto error = getOffset(full)) return error;
    if (full > 0xFFFFFFFFu) return std::make_error_code(std::errc::result_out_of_range);
    offset = static_cast<std::uint32_t>(full);
    return {};
}

}  // namespace Platform
