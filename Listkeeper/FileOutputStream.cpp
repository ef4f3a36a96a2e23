/*
 * Writes a file through a C stream with a large buffer of its own and returns failures as error
 * codes. A stream is opened, used and closed in that order; a call out of order ends the process.
 */
#include "Listkeeper/FileOutputStream.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace Platform {

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "Platform::FileOutputStream: assertion failed: %s\n", what);
    std::abort();
}

// EIO stands in when errno is 0, so a failure never reads as success.
std::error_code lastError() { return {errno ? errno : EIO, std::generic_category()}; }

constexpr std::size_t kBufferSize = 256 * 1024;

}  // namespace

FileOutputStream::~FileOutputStream() {
    // An error while flushing is lost here; callers that need to know call close() first.
    if (m_file) std::fclose(m_file);
}

std::error_code FileOutputStream::open(const char* mode) {
    require(!m_file, "!m_file");
    errno = 0;
    m_file = std::fopen(path_.c_str(), mode);
    if (!m_file) return lastError();
    // Kept for a later open(). The stream uses it until fclose() returns.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    std::setvbuf(m_file, buffer_.get(), _IOFBF, kBufferSize);
    return {};
}

std::error_code FileOutputStream::writeBytes(const void* bytes, std::size_t count) {
    require(m_file, "m_file");
    if (count == 0) return {};
    if (std::fwrite(bytes, 1, count, m_file) != count) {
        // The stream's error indicator says that it failed, not why; errno does.
        return {errno ? errno : EIO, std::generic_category()};
    }
    return {};
}

std::error_code FileOutputStream::getOffset(std::uint64_t& offset) const {
    require(m_file, "m_file");
    errno = 0;
    long position = std::ftell(m_file);
    if (position < 0) return lastError();
    offset = static_cast<std::uint64_t>(position);
    return {};
}

std::error_code FileOutputStream::seek(std::uint64_t offset) {
    require(m_file, "m_file");
    // A larger offset would not fit the long that fseek() takes.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()))
        return std::make_error_code(std::errc::invalid_argument);
    errno = 0;
    if (std::fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0) return lastError();
    return {};
}

std::error_code FileOutputStream::close() {
    require(m_file, "m_file");
    errno = 0;
    int result = std::fclose(m_file);
    // Cleared even on failure, since fclose() gives up the stream either way.
    m_file = nullptr;
    if (result != 0) return lastError();
    return {};
}

}  // namespace Platform
