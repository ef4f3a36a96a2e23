// A list of passwords known from breaches, in the public text form such lists are published in:
// one line per password, "HASH:COUNT", where HASH is the password's SHA-1 in 40 hexadecimal
// digits (upper case as published; lower case is read too) and COUNT how often it was seen, the
// lines sorted by hash and ended by "\n" or "\r\n".
//
// Such files run to tens of gigabytes, so the list is never loaded or mapped: a lookup is a
// binary search over the file's bytes, reading one small block at each step (pread) and, once
// the range is a few kilobytes, that range alone. A lookup reads about 25 blocks of a file of
// a billion lines. The file is the person's: it stays open read-only for the list's life, and a
// malformed line met on the way fails the lookup instead of being guessed at.
//
// Immutable after open; lookups may run on any number of threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include <array>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"

inline constexpr std::string_view KRTBreachedPasswordListErrorDomain = "com.zantic.Marrowin.KRTBreachedPasswordList";

enum class KRTBreachedPasswordListErrorCode : std::int64_t {
    // A line is not "HASH:COUNT" with a 40-digit hash.
    MalformedLine = 1,
};

class KRTBreachedPasswordList {
public:
    // A password's SHA-1.
    using Digest = std::array<std::uint8_t, 20>;

    // Opens the list at `path` and checks its first line. A POSIX error when the file cannot be
    // opened or read, a MalformedLine error when its first line is not a list line.
    static outside::Result<std::shared_ptr<const KRTBreachedPasswordList>> open(const std::filesystem::path& path);

    // How often the password (its UTF-8 bytes) was seen in breaches; 0 when it is not listed.
    outside::Result<std::uint64_t> occurrencesOfPassword(std::string_view password) const;
    outside::Result<std::uint64_t> occurrencesOfDigest(const Digest& digest) const;

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t sizeInBytes() const { return size_; }

    // The opened file as it was at open: another file, or the same one changed, has another.
    struct Identity {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };
    const Identity& identity() const { return identity_; }

    KRTBreachedPasswordList(std::filesystem::path path, outside::OwnedFd fd, Identity identity)
        : path_(std::move(path)), fd_(std::move(fd)), size_(identity.size), identity_(identity) {}

private:
    std::filesystem::path path_;
    outside::OwnedFd fd_;
    std::uint64_t size_;
    Identity identity_;
};
