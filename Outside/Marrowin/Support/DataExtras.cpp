#include "Outside/Marrowin/Support/DataExtras.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "Outside/Base/DataEncoding.h"

std::string hexString(const outside::Data& data) { return outside::hexEncode(data); }

bool lumora_dataAppearsToBeCompressed(const outside::Data& data) {
    return data.size() >= 2 && (data[0] & 0x0F) == 8 && ((data[0] << 8) | data[1]) % 31 == 0;
}

namespace {

// A text this short or shorter goes in stored blocks: a record's position (a device identifier
// and a digit or two) comes out of deflate no shorter than that, and building its codes cost far
// more than the rest of the record's save. Any zlib reader takes either form.
constexpr std::size_t kLongestStoredData = 128;

// Each thread keeps one compressor of each level and resets it for every call (a reset stream
// writes the same bytes as a new one): a sync compresses a position for every record it saves.
// The values compressed are small, so the smallest window and memory level keep the state small.
struct Compressor {
    z_stream stream{};
    bool ready;
    explicit Compressor(int level) : ready(deflateInit2(&stream, level, Z_DEFLATED, 9, 1, Z_DEFAULT_STRATEGY) == Z_OK) {}
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    ~Compressor() {
        if (ready) deflateEnd(&stream);
    }
};

constexpr std::size_t kLengthBytes = 4;

}  // namespace

std::optional<outside::Data> lumora_dataByCompressingData(std::span<const std::uint8_t> data) {
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    thread_local Compressor stored(Z_NO_COMPRESSION), compressed(Z_BEST_SPEED);
    Compressor& compressor = data.size() <= kLongestStoredData ? stored : compressed;
    if (!compressor.ready || deflateReset(&compressor.stream) != Z_OK) return std::nullopt;
    z_stream& stream = compressor.stream;
    const auto size = static_cast<std::uint32_t>(data.size());
    outside::Data out(kLengthBytes + deflateBound(&stream, static_cast<uLong>(data.size())));
    for (std::size_t i = 0; i < kLengthBytes; ++i) out[i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data() + kLengthBytes;
    stream.avail_out = static_cast<uInt>(out.size() - kLengthBytes);
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return std::nullopt;
    out.resize(kLengthBytes + stream.total_out);
    return out;
}

std::optional<outside::Data> lumora_dataByDecompressingData(const outside::Data& data, std::size_t maximumBytes) {
    if (data.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    // A zlib stream's first byte names its method (8); a length before it, of less than 16 MB,
    // begins with a zero byte.
    if (!lumora_dataAppearsToBeCompressed(data)) {
        if (data.size() < kLengthBytes) return std::nullopt;
        std::uint32_t size = 0;
        for (std::size_t i = 0; i < kLengthBytes; ++i) size = (size << 8) | data[i];
        if (size > maximumBytes) return std::nullopt;
        outside::Data out(size);
        uLongf length = size;
        if (uncompress(out.data(), &length, data.data() + kLengthBytes, static_cast<uLong>(data.size() - kLengthBytes)) != Z_OK ||
            length != size) {
            return std::nullopt;
        }
        return out;
    }
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    outside::Data out;
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    while (result == Z_OK) {
        if (out.size() >= maximumBytes) break;
        const std::size_t at = out.size();
        out.resize(std::min(maximumBytes, at + 64 * 1024));
        stream.next_out = out.data() + at;
        stream.avail_out = static_cast<uInt>(out.size() - at);
        result = inflate(&stream, Z_NO_FLUSH);
        out.resize(out.size() - stream.avail_out);
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}
