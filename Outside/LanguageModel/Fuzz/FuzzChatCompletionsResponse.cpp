// Reads arbitrary bytes as the model server's answer to a chat-completions request: the first
// byte picks the status, whether the request asked for structured output and whether the
// first line is a Retry-After value; the rest is the body. Whatever the server says must
// become a turn or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/LanguageModel/ChatCompletionsBackend.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace outside;
    static constexpr int kStatuses[] = {200, 200, 200, 200, 400, 401, 404, 413, 429, 500, 503, 302};
    std::uint8_t selector = size > 0 ? data[0] : 0;
    if (size > 0) {
        ++data;
        --size;
    }
    URLResponse response{*URL::parse("http://127.0.0.1:8080/v1/chat/completions"),
                         kStatuses[(selector & 0x0F) % (sizeof kStatuses / sizeof kStatuses[0])], {}};
    response.allHeaderFields.emplace_back("Content-Type", "application/json");
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    if (selector & 0x20) {
        auto line = rest.find('\n');
        response.allHeaderFields.emplace_back("Retry-After", std::string(rest.substr(0, line)));
        rest = line == std::string_view::npos ? std::string_view() : rest.substr(line + 1);
    }
    Data body(rest.begin(), rest.end());
    (void)lm::ChatCompletionsBackend::decodeResponse(response, body, Date::fromUnixSeconds(1'700'000'000), (selector & 0x10) != 0);
    return 0;
}
