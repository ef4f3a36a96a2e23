// Feeds arbitrary bytes to the push connection's WebSocket reader, as a server's frames read
// by the client and as a client's frames read by the push listener, delivered in pieces whose
// sizes the first byte picks, and to the parser of a handshake's head. Every event must keep
// its promises (a message within its cap, Text messages UTF-8, Failed for good once failed);
// nothing may crash or spin.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Outside/Nimbra/_NimbraWebSocket.h"

namespace {

using namespace outside::nimbra::websocket;

bool isUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
        i += n;
    }
    return true;
}

void read(std::string_view bytes, bool peerMasks, std::size_t piece) {
    FrameReader::Limits limits;
    limits.peerMasks = peerMasks;
    FrameReader reader(limits);
    bool failed = false;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        reader.append(bytes.substr(at, piece));
        for (int guard = 0;; ++guard) {
            if (guard > 100000) __builtin_trap();  // a reader that never stops answering
            auto item = reader.next();
            if (failed && item.event != FrameReader::Event::Failed) __builtin_trap();
            if (item.event == FrameReader::Event::NeedMore) break;
            if (item.event == FrameReader::Event::Failed) {
                failed = true;
                break;
            }
            if (item.event == FrameReader::Event::Message) {
                if (item.payload.size() > limits.maximumMessageBytes) __builtin_trap();
                if (item.opcode == Opcode::Text && !isUTF8(item.payload)) __builtin_trap();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t piece = (data[0] % 16) + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    read(bytes, false, piece);
    read(bytes, true, bytes.size() ? bytes.size() : 1);
    if (auto head = parseHead(bytes)) {
        (void)head->header("sec-websocket-accept");
        (void)listsToken(head->header("connection"), "upgrade");
        (void)isValidKey(head->header("sec-websocket-key"));
    }
    return 0;
}
