/*
 * Builds and checks the parts of a WebSocket handshake, then writes and reads the frames that
 * follow it. HTTP heads are split into a start line and a map keyed by lower-cased header names,
 * which header lookups depend on. Outgoing payloads become single, unfragmented frames. Incoming
 * bytes wait in the reader's buffer; repeated calls to next() take frames off its front, join
 * fragments in message_ and hand out one event at a time, until an empty Item says that more bytes
 * are needed. The first failure is kept and returned again by later calls.
 */
#include <algorithm>
#include <cctype>

#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Crypto/Sha1.h"
#include "Outside/Nimbra/_NimbraWebSocket.h"

namespace outside::nimbra::websocket {
namespace {

constexpr std::string_view kAcceptGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string lowerCase(std::string_view text) {
    std::string out(text);
    // tolower() is undefined for negative values, which a plain char above 0x7F may hold, hence
    // the cast to unsigned char.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

bool isValidKey(std::string_view key) {
    auto decoded = base64Decode(key);
    return decoded && decoded->size() == 16;
}

std::string makeKey() {
    std::array<std::uint8_t, 16> bytes{};
    // The key only proves that the server speaks the protocol; it is no secret.
    (void)crypto::fillRandom(bytes);
    return base64Encode(bytes);
}

// Hashes the key's text as it was sent, not its 16 decoded bytes, followed by the fixed GUID. The
// 20-byte SHA-1 digest becomes 28 characters of base64.
std::string acceptValue(std::string_view key) {
    std::string text(key);
    text += kAcceptGUID;
    auto digest = crypto::sha1(crypto::asBytes(text));
    return base64Encode(digest);
}

// The name must already be in lower case, as parseHead() stores it. An absent header and an empty
// one both give an empty string.
std::string Head::header(const std::string& lowerCaseName) const {
    auto it = headers.find(lowerCaseName);
    return it == headers.end() ? std::string() : it->second;
}

// Expects the head without its closing blank line: an empty line after the start line has no colon
// and fails the whole parse, while a single final CRLF is accepted.
std::optional<Head> parseHead(std::string_view text) {
    Head head;
    bool first = true;
    while (!text.empty() || first) {
        auto end = text.find("\r\n");
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
        if (first) {
            if (line.empty()) return std::nullopt;
            head.startLine = std::string(line);
            first = false;
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        auto name = lowerCase(line.substr(0, colon));
        auto value = std::string(trimmed(line.substr(colon + 1)));
        auto [it, inserted] = head.headers.try_emplace(name, value);
        // Repeated headers are joined in order of arrival: values a and b on two lines read back
        // as "a, b", a list that listsToken() can search.
        if (!inserted) it->second += ", " + value;
    }
    return head;
}

bool listsToken(std::string_view value, std::string_view token) {
    auto wanted = lowerCase(token);
    while (!value.empty()) {
        auto comma = value.find(',');
        // Whole elements are compared, without regard to case: "keep-alive, Upgrade" lists
        // "upgrade", but "upgrade2" does not.
        if (lowerCase(trimmed(value.substr(0, comma))) == wanted) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

std::string encodeFrame(Opcode opcode, std::string_view payload, const std::optional<std::array<std::uint8_t, 4>>& mask) {
    std::string out;
    out.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
    const std::uint8_t maskBit = mask ? 0x80 : 0;
    // The length takes the shortest of three forms, high byte first, because next() refuses longer
    // ones. A payload of 300 bytes gives 126, 0x01, 0x2C; one of 65536 gives 127 and eight length
    // bytes.
    if (payload.size() < 126) {
        out.push_back(static_cast<char>(maskBit | payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        out.push_back(static_cast<char>(maskBit | 126));
        out.push_back(static_cast<char>(payload.size() >> 8));
        out.push_back(static_cast<char>(payload.size() & 0xFF));
    } else {
        out.push_back(static_cast<char>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xFF));
    }
    if (!mask) return out.append(payload);
    for (auto b : *mask) out.push_back(static_cast<char>(b));
    for (std::size_t i = 0; i < payload.size(); ++i) out.push_back(static_cast<char>(payload[i] ^ (*mask)[i % 4]));
    return out;
}

// The braces make a string of two characters, high byte first: 1000 gives 0x03, 0xE8.
std::string closePayload(std::uint16_t code) { return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}; }

std::array<std::uint8_t, 4> makeMask() {
    std::array<std::uint8_t, 4> mask{};
    (void)crypto::fillRandom(mask);
    return mask;
}

FrameReader::Item FrameReader::next() {
    auto fail = [this](std::uint16_t code) {
        failure_ = code;
        buffer_.clear();
        message_.clear();
        return Item{Event::Failed, Opcode::Close, {}, code};
    };
    if (failure_) return Item{Event::Failed, Opcode::Close, {}, *failure_};
    for (;;) {
        if (buffer_.size() < 2) return {};
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer_.data());
        const bool fin = bytes[0] & 0x80;
        // No extension was agreed, so the reserved bits must be clear.
        if (bytes[0] & 0x70) return fail(kProtocolError);
        const std::uint8_t code = bytes[0] & 0x0F;
        const bool control = code & 0x08;
        // Must come before the cast, since the switch below has no default case for the unassigned
        // codes.
        if (code != 0x0 && code != 0x1 && code != 0x2 && code != 0x8 && code != 0x9 && code != 0xA) return fail(kProtocolError);
        const auto opcode = static_cast<Opcode>(code);
        const bool masked = bytes[1] & 0x80;
        if (masked != limits_.peerMasks) return fail(kProtocolError);
        std::uint64_t length = bytes[1] & 0x7F;
        std::size_t at = 2;
        if (length == 126) {
            if (buffer_.size() < 4) return {};
            length = (std::uint64_t{bytes[2]} << 8) | bytes[3];
            if (length < 126) return fail(kProtocolError);  // lengths take the shortest form
            at = 4;
        } else if (length == 127) {
            if (buffer_.size() < 10) return {};
            length = 0;
            for (int i = 0; i < 8; ++i) length = (length << 8) | bytes[2 + i];
            if (length <= 0xFFFF || (length >> 63)) return fail(kProtocolError);
            at = 10;
        }
        if (control && (!fin || length > 125)) return fail(kProtocolError);
        // Judged from the header alone, so an oversized frame is refused before its payload has to
        // be buffered.
        if (length > limits_.maximumFramePayload) return fail(kMessageTooBig);
        const std::size_t maskAt = at;
        if (masked) at += 4;
        // Nothing has been removed yet, so the next call reads the same header again once more
        // bytes have arrived.
        if (buffer_.size() < at + length) return {};
        std::string payload = buffer_.substr(at, static_cast<std::size_t>(length));
        if (masked) {
            // The mask is still read from buffer_ here, so the erase has to come afterwards.
            for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ buffer_[maskAt + i % 4]);
        }
        buffer_.erase(0, at + static_cast<std::size_t>(length));

        switch (opcode) {
            case Opcode::Ping:
                return Item{Event::Ping, opcode, std::move(payload), 0};
            case Opcode::Pong:
                return Item{Event::Pong, opcode, std::move(payload), 0};
            case Opcode::Close: {
                if (payload.size() == 1) return fail(kProtocolError);
                std::uint16_t closeCode = kNormalClosure;
                // The casts to unsigned prevent sign extension: 0x03, 0xE8 gives 1000. An empty
                // payload keeps kNormalClosure.
                if (payload.size() >= 2) closeCode = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) | static_cast<std::uint8_t>(payload[1]));
                return Item{Event::Close, opcode, {}, closeCode};
            }
            case Opcode::Continuation:
                if (!messageOpcode_) return fail(kProtocolError);
                break;
            case Opcode::Text:
            case Opcode::Binary:
                // A new data frame may not start while a fragmented message is open, though
                // control frames may come between its fragments.
                if (messageOpcode_) return fail(kProtocolError);
                messageOpcode_ = opcode;
                break;
        }
        if (message_.size() + payload.size() > limits_.maximumMessageBytes) return fail(kMessageTooBig);
        message_ += payload;
        if (!fin) continue;
        // Checked whole, so a character may be split between fragments.
        if (*messageOpcode_ == Opcode::Text && !coding::isValidUTF8(message_)) return fail(kInvalidPayload);
        Item whole{Event::Message, *messageOpcode_, std::move(message_), 0};
        // A moved-from string has no specified content, so it is cleared before the next message
        // is collected.
        message_.clear();
        messageOpcode_.reset();
        return whole;
    }
}

}  // namespace outside::nimbra::websocket
