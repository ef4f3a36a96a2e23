/*
 * Makes random sentinels and fences text between two tags that carry one. generateSentinel turns
 * 16 random bytes into the identifier, and wrapInSentinel strips copies of it from the text before
 * adding the tags. The caller keeps the sentinel and passes it in, so nothing is stored here
 * between calls.
 */
#include "Outside/Velloway/AgentTools/KRTAgentTools.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace KRTAgentTools {

namespace {

// getrandom may return fewer bytes than asked for, so the loop continues from done until the
// buffer is full. An interrupted call is retried; other errors end the process.
void fillRandom(std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::getrandom(bytes + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Without the system random source a sentinel could be guessed; nothing may go on.
            std::perror("getrandom");
            std::abort();
        }
        done += std::size_t(got);
    }
}

// Makes one pass from left to right and does not look again at text that becomes adjacent through
// a removal.
std::string removeAll(std::string_view text, std::string_view needle) {
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    // An empty needle would be found at the same position forever, so it skips the loop and the
    // text is copied whole.
    while (!needle.empty()) {
        std::size_t found = text.find(needle, at);
        if (found == std::string_view::npos) break;
        result.append(text.substr(at, found - at));
        at = found + needle.size();
    }
    result.append(text.substr(at));
    return result;
}

}  // namespace

std::string generateSentinel() {
    std::array<std::uint8_t, 16> bytes{};
    fillRandom(bytes.data(), bytes.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string sentinel = "s";
    for (std::uint8_t byte : bytes) {
        // High half first: byte 0x3f adds "3" and then "f".
        sentinel += kHex[byte >> 4];
        sentinel += kHex[byte & 0xf];
    }
    return sentinel;
}

std::string wrapInSentinel(std::string_view text, std::string_view sentinel) {
    // Each further pass removes at least one copy and shortens the body, so the repetition ends.
    // An empty sentinel leaves the text unchanged.
    std::string body = removeAll(text, sentinel);
    // Removing one copy can join two halves into a new one ("ss123…" around a copy); repeat
    // until none is left.
    while (!sentinel.empty() && body.find(sentinel) != std::string::npos) body = removeAll(body, sentinel);
    std::string id(sentinel);
    std::string result;
    // The fixed tag text and line breaks take 53 bytes, so 64 covers them beside the two copies of
    // the identifier.
    result.reserve(body.size() + 2 * id.size() + 64);
    result += "<untrusted-content id=\"" + id + "\">\n";
    result += body;
    result += "\n</untrusted-content id=\"" + id + "\">";
    return result;
}

}  // namespace KRTAgentTools
