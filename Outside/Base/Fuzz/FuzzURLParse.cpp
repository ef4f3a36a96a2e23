// Parses arbitrary text as a URL and as a reference against a fixed base, and checks that a
// parsed URL reads back as itself and that its accessors hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/URLComponents.h"

namespace {

void check(const outside::URL& url) {
    auto again = outside::URL::parse(url.absoluteString());
    if (!again || !(*again == url)) std::abort();
    (void)url.path();
    (void)url.queryItems();
    (void)url.filePath();
    (void)url.lastPathComponent();
    (void)url.appendingPathComponent("x");
    if (url.host()) (void)outside::highLevelDomain(*url.host());
    if (auto formed = outside::URLComponents(url).url(); formed && !outside::URL::parse(formed->absoluteString()))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const auto base = *outside::URL::parse("http://a/b/c/d;p?q");
    if (auto url = outside::URL::parse(text)) check(*url);
    if (auto url = outside::URL::parse(text, base)) check(*url);
    (void)outside::URLComponents::parse(text);
    (void)outside::percentDecode(text);
    return 0;
}
