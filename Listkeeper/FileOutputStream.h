// An OutputStream over a C standard I/O stream on a path. Calling anything but open() without
// an open stream, or open() on an open one, is a programming error and aborts. The destructor
// closes a stream that is still open. One owner at a time; not synchronised.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "Listkeeper/OutputStream.h"

namespace Platform {

class FileOutputStream final : public OutputStream {
public:
    explicit FileOutputStream(std::string path) : path_(std::move(path)) {}
    ~FileOutputStream() override;
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;

    std::error_code open(const char* mode) override;
    std::error_code writeBytes(const void* bytes, std::size_t count) override;
    std::error_code getOffset(std::uint64_t& offset) const override;
    std::error_code seek(std::uint64_t offset) override;
    std::error_code close() override;

private:
    std::string path_;
    std::FILE* m_file = nullptr;
    // The stream's buffer: large, so that a file written in many small pieces (a list's
    // rules) goes to the system in few large writes.
    std::unique_ptr<char[]> buffer_;
};

}  // namespace Platform
