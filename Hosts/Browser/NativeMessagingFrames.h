// The frames native messages cross in, between the engine and the relay and between the relay
// and the browser: a length of 4 bytes in native byte order, then that many bytes of JSON text
// (the engine's own framing for the programs it starts for native messages), at most
// kMaximumNativeMessageBytes.
//
// The relay and the browser meet at the socket named in kNativeMessagingSocketVariable; each
// checks that the other side runs as its own user. The relay's first frame is
// {"origin": "chrome-extension://<engine identifier>/"}; each later frame is one message of the
// extension. The browser answers each, in the order the answers come, with {"reply": value}
// (null for no reply) or {"error": text}.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumora::browser {

inline constexpr std::uint32_t kMaximumNativeMessageBytes = 1 << 20;
inline constexpr const char* kNativeMessagingSocketVariable = "LUMORA_NATIVE_MESSAGING_SOCKET";

// Writes all of `bytes`; a socket whose peer went away fails without a signal.
inline bool writeAllNativeBytes(int fd, const char* bytes, std::size_t length) {
    bool isSocket = true;
    while (length > 0) {
        ssize_t written = isSocket ? ::send(fd, bytes, length, MSG_NOSIGNAL) : ::write(fd, bytes, length);
        if (written < 0 && isSocket && errno == ENOTSOCK) {
            isSocket = false;
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads exactly `length` bytes; the count read before the end or an error otherwise.
inline std::size_t readAllNativeBytes(int fd, char* bytes, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::read(fd, bytes + done, length - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

enum class NativeFrameRead { Frame, End, Malformed };

// One frame's text; End when the other side closed between frames.
inline NativeFrameRead readNativeFrame(int fd, std::string& text) {
    std::uint32_t length = 0;
    const std::size_t header = readAllNativeBytes(fd, reinterpret_cast<char*>(&length), sizeof length);
    if (header == 0) return NativeFrameRead::End;
    if (header != sizeof length || length > kMaximumNativeMessageBytes) return NativeFrameRead::Malformed;
    text.assign(length, '\0');
    return readAllNativeBytes(fd, text.data(), length) == length ? NativeFrameRead::Frame : NativeFrameRead::Malformed;
}

inline bool writeNativeFrame(int fd, std::string_view text) {
    if (text.size() > kMaximumNativeMessageBytes) return false;
    const std::uint32_t length = static_cast<std::uint32_t>(text.size());
    std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
    frame.append(text);
    return writeAllNativeBytes(fd, frame.data(), frame.size());
}

}  // namespace lumora::browser
