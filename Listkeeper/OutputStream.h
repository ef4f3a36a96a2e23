// An abstract byte sink with error codes (generic category; zero is success), and big-endian
// integer writers on top of it. One owner at a time; not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace Platform {

class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual std::error_code open(const char* mode) = 0;
    virtual std::error_code writeBytes(const void* bytes, std::size_t count) = 0;
    virtual std::error_code getOffset(std::uint64_t& offset) const = 0;
    virtual std::error_code seek(std::uint64_t offset) = 0;
    virtual std::error_code close() = 0;

    std::error_code writeUInt8(std::uint8_t value);
    std::error_code writeUInt32(std::uint32_t value);
    std::error_code writeUInt64(std::uint64_t value);
    // ERANGE when the offset does not fit 32 bits.
    std::error_code getOffset32(std::uint32_t& offset) const;
};

}  // namespace Platform
