#include "Outside/Marrowin/Support/KRTPrintf.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace {

constexpr std::array<std::string_view, 7> kConversions = {"@", "d", "ld", "lu", "zd", "zu", "f"};

}  // namespace

std::string KRTFormat(std::string_view format, std::initializer_list<std::string_view> arguments) {
    std::string out;
    auto next = arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        const std::string_view rest = format.substr(i + 1);
        if (rest.starts_with('%')) {
            out += '%';
            ++i;
            continue;
        }
        bool converted = false;
        // The longest form first, so "%ld" is not read as "%l" followed by "d".
        for (auto it = kConversions.rbegin(); it != kConversions.rend() && !converted; ++it) {
            if (!rest.starts_with(*it)) continue;
            out += next != arguments.end() ? *next++ : std::string_view("(null)");
            i += it->size();
            converted = true;
        }
        if (!converted) out += '%';
    }
    return out;
}

std::optional<outside::Error> KRTDPrintf(int fileDescriptor, std::string_view format, std::initializer_list<std::string_view> arguments) {
    const std::string text = KRTFormat(format, arguments);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fileDescriptor, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return outside::Error("NSPOSIXErrorDomain", n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

std::optional<outside::Error> KRTPrintf(std::string_view format, std::initializer_list<std::string_view> arguments) {
    return KRTDPrintf(STDOUT_FILENO, format, arguments);
}
