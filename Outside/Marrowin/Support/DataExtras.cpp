#include "Outside/Marrowin/Support/DataExtras.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "Outside/Base/DataEncoding.h"

std::string hexString(const outside::Data& data) { return outside::hexEncode(data); }

bool lumora_dataAppearsToBeCompressed(const outside::Data& data) {
    return data.size() >= 2 && (data[0] & 0x0F) == 8 && ((data[0] << 8) | data[1]) % 31 == 0;
}

std::optional<outside::Data> lumora_dataByDecompressingData(const outside::Data& data, std::size_t maximumBytes) {
    if (data.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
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
