#include "Outside/Marrowin/PasswordWarnings/KRTBreachedPasswordList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Outside/Base/POSIXError.h"
#include "Outside/Crypto/Sha1.h"

namespace {

constexpr std::size_t kHashDigits = 2 * outside::crypto::kSha1DigestSize;
// The hash, the colon, a 64-bit count and "\r\n".
constexpr std::size_t kMaxLineLength = kHashDigits + 1 + 20 + 2;
// What one step of the search reads: the rest of the line it lands in and the whole next one.
constexpr std::size_t kProbeLength = 256;
// Below this many bytes the search reads the range and walks its lines.
constexpr std::uint64_t kScanLength = 8192;

outside::Error malformed(const std::filesystem::path& path, std::uint64_t offset) {
    return outside::Error::withDescription(std::string(KRTBreachedPasswordListErrorDomain),
                                           static_cast<std::int64_t>(KRTBreachedPasswordListErrorCode::MalformedLine),
                                           "\"" + path.string() + "\" is not a breached-password list (at byte " +
                                               std::to_string(offset) + ")");
}

// The value of each byte as a hexadecimal digit, -1 for any other byte: a search reads some
// hundred lines a lookup, so their digits are looked up, not tested in turn.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
    return values;
}();

int hexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

struct Line {
    KRTBreachedPasswordList::Digest hash{};
    std::uint64_t count = 0;
    std::size_t length = 0;  // with its line end
};

enum class Parse { Ok, Malformed, Incomplete };

// Reads the line at the start of `bytes`; `atEnd` says the bytes reach the end of the file.
Parse parseLine(std::string_view bytes, bool atEnd, Line& line) {
    if (bytes.size() < kHashDigits + 2) return atEnd ? Parse::Malformed : Parse::Incomplete;
    for (std::size_t i = 0; i < outside::crypto::kSha1DigestSize; ++i) {
        const int high = hexValue(bytes[2 * i]), low = hexValue(bytes[2 * i + 1]);
        if (high < 0 || low < 0) return Parse::Malformed;
        line.hash[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if (bytes[kHashDigits] != ':') return Parse::Malformed;
    std::size_t i = kHashDigits + 1;
    line.count = 0;
    const std::size_t digitsStart = i;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(bytes[i] - '0');
        if (line.count > (UINT64_MAX - digit) / 10) return Parse::Malformed;
        line.count = line.count * 10 + digit;
    }
    if (i == digitsStart && i < bytes.size()) return Parse::Malformed;
    if (i == bytes.size()) {
        if (!atEnd) return Parse::Incomplete;
        if (i == digitsStart) return Parse::Malformed;
        line.length = i;
        return Parse::Ok;
    }
    if (bytes[i] == '\r') {
        if (i + 1 == bytes.size()) return atEnd ? Parse::Malformed : Parse::Incomplete;
        ++i;
    }
    if (bytes[i] != '\n') return Parse::Malformed;
    line.length = i + 1;
    return Parse::Ok;
}

// Reads up to `length` bytes at `offset` into `buffer`; fewer only at the end of the file.
outside::Result<std::string_view> readAt(int fd, const std::filesystem::path& path, std::uint64_t offset, std::size_t length,
                                         std::vector<char>& buffer) {
    buffer.resize(length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, buffer.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return outside::posixError(errno, "pread", path);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return std::string_view(buffer.data(), done);
}

}  // namespace

outside::Result<std::shared_ptr<const KRTBreachedPasswordList>> KRTBreachedPasswordList::open(const std::filesystem::path& path) {
    outside::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return outside::posixError(errno, "open", path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return outside::posixError(errno, "fstat", path);
    // Only a regular file can be searched by offset.
    if (!S_ISREG(info.st_mode)) return outside::posixError(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "open", path);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > 0) {
        std::vector<char> buffer;
        auto head = readAt(fd.get(), path, 0, kProbeLength, buffer);
        if (!head) return std::move(head).error();
        Line line;
        if (parseLine(*head, head->size() == size, line) != Parse::Ok) return malformed(path, 0);
    }
    const KRTBreachedPasswordList::Identity identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), size,
                                                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
    return std::shared_ptr<const KRTBreachedPasswordList>(std::make_shared<KRTBreachedPasswordList>(path, std::move(fd), identity));
}

outside::Result<std::uint64_t> KRTBreachedPasswordList::occurrencesOfPassword(std::string_view password) const {
    return occurrencesOfDigest(outside::crypto::sha1(outside::crypto::asBytes(password)));
}

outside::Result<std::uint64_t> KRTBreachedPasswordList::occurrencesOfDigest(const Digest& digest) const {
    // A line with the digest, if there is one, starts in [lo, hi); lo is always a line's start.
    std::uint64_t lo = 0, hi = size_;
    std::vector<char> buffer;
    Line line;
    while (hi - lo > kScanLength) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        // From the byte before `mid`, so a line starting at `mid` is seen as one.
        auto probe = readAt(fd_.get(), path_, mid - 1, kProbeLength, buffer);
        if (!probe) return std::move(probe).error();
        const bool atEnd = mid - 1 + probe->size() == size_;
        const auto newline = probe->find('\n');
        if (newline == std::string_view::npos) {
            if (!atEnd) return malformed(path_, mid);
            hi = mid;
            continue;
        }
        const std::uint64_t start = mid + newline;
        if (start >= hi) {
            hi = mid;
            continue;
        }
        if (parseLine(probe->substr(newline + 1), atEnd, line) != Parse::Ok) return malformed(path_, start);
        const int order = std::memcmp(line.hash.data(), digest.data(), digest.size());
        if (order == 0) return line.count;
        if (order < 0) {
            lo = start + line.length;
        } else {
            hi = mid;
        }
    }
    if (lo >= hi) return std::uint64_t{0};
    auto range = readAt(fd_.get(), path_, lo, static_cast<std::size_t>(hi - lo) + kMaxLineLength, buffer);
    if (!range) return std::move(range).error();
    const bool atEnd = lo + range->size() == size_;
    std::string_view rest = *range;
    for (std::uint64_t start = lo; start < hi && !rest.empty();) {
        if (parseLine(rest, atEnd, line) != Parse::Ok) return malformed(path_, start);
        const int order = std::memcmp(line.hash.data(), digest.data(), digest.size());
        if (order == 0) return line.count;
        if (order > 0) break;
        start += line.length;
        rest.remove_prefix(line.length);
    }
    return std::uint64_t{0};
}
