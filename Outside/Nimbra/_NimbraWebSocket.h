// The WebSocket protocol (RFC 6455) as far as push hints need it, shared by the push listener
// of the record server and the client's push connection: the handshake's key and accept
// values, the head of an HTTP request or answer, and frames (written whole; read from a byte
// stream with size caps). No extensions, no subprotocols. Everything read is outside input:
// a malformed or oversized frame is an error to close with, never a crash.
//
// Plain values and functions; a FrameReader belongs to one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace outside::nimbra::websocket {

enum class Opcode : std::uint8_t { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };

// Close codes.
inline constexpr std::uint16_t kNormalClosure = 1000;
inline constexpr std::uint16_t kGoingAway = 1001;
inline constexpr std::uint16_t kProtocolError = 1002;
inline constexpr std::uint16_t kInvalidPayload = 1007;  // a text message that is not UTF-8
inline constexpr std::uint16_t kMessageTooBig = 1009;

// The push path on both the HTTP front and the push listener.
inline constexpr std::string_view kPushPath = "/v1/push";
// A request or answer head longer than this is refused.
inline constexpr std::size_t kMaximumHeadBytes = 8192;

// A key is the Base64 form of 16 bytes.
bool isValidKey(std::string_view key);
// A fresh random key for a handshake.
std::string makeKey();
// Sec-WebSocket-Accept for `key`: Base64 of the SHA-1 of the key and the protocol's GUID.
std::string acceptValue(std::string_view key);

// The head of an HTTP/1.1 request or answer: its first line and its headers, names in lower
// case (a repeated header's values joined with ", ").
struct Head {
    std::string startLine;
    std::map<std::string, std::string> headers;
    std::string header(const std::string& lowerCaseName) const;
};
// Parses `text` up to (not including) the blank line; nothing when it is not a head.
std::optional<Head> parseHead(std::string_view text);
// Whether a comma-separated header value lists `token` (compared without regard to case).
bool listsToken(std::string_view value, std::string_view token);

// One whole frame; masked with `mask` (client frames) or unmasked (server frames).
std::string encodeFrame(Opcode opcode, std::string_view payload, const std::optional<std::array<std::uint8_t, 4>>& mask = std::nullopt);
std::string closePayload(std::uint16_t code);
// A random masking key for a client frame.
std::array<std::uint8_t, 4> makeMask();

// Reads the frames of one direction of a connection: control frames as they come, data
// messages once whole (fragments joined).
class FrameReader {
public:
    struct Limits {
        // Whether the peer's frames must be masked (a server reading a client) or must not be.
        bool peerMasks = true;
        std::size_t maximumFramePayload = 4096;
        std::size_t maximumMessageBytes = 4096;
    };
    enum class Event {
        NeedMore,  // nothing whole yet
        Message,   // `opcode` Text (well-formed UTF-8) or Binary, `payload` the whole message
        Ping,
        Pong,
        Close,     // `closeCode` the peer's code (kNormalClosure when it gave none)
        Failed,    // the stream is broken: close with `closeCode`
    };
    struct Item {
        Event event = Event::NeedMore;
        Opcode opcode = Opcode::Text;
        std::string payload;
        std::uint16_t closeCode = 0;
    };

    explicit FrameReader(Limits limits) : limits_(limits) {}
    void append(std::string_view bytes) { buffer_.append(bytes); }
    // The next event; after Failed, always Failed.
    Item next();

private:
    Limits limits_;
    std::string buffer_;
    std::optional<Opcode> messageOpcode_;  // a fragmented message under way
    std::string message_;
    std::optional<std::uint16_t> failure_;
};

}  // namespace outside::nimbra::websocket
