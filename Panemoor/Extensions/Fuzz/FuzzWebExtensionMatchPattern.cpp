// Match patterns and message texts come from extensions' manifests and messages files, which
// anyone may write: parsing and substitution must never crash or spin, a pattern that parses
// must parse again from its own string form to an equal pattern, and substitution must end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Outside/Base/UUID.h"
#include "Outside/WebEngine/WebExtensionMatchPattern.h"
#include "Panemoor/Extensions/KRTWebExtensionLocalization.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto pattern = outside::webengine::WebExtensionMatchPattern::make(text)) {
        auto again = outside::webengine::WebExtensionMatchPattern::make((*pattern)->string());
        if (!again || !(**again == **pattern)) std::abort();
        (void)(*pattern)->matchesURL("https://a.example.com/path?q=1");
        (void)(*pattern)->matchesPattern(**again, 7);
    }
    outside::Value::Dictionary messages{
        {"m", outside::Value(outside::Value::Dictionary{{"message", outside::Value(std::string(text))}})}};
    auto localization = KRTWebExtensionLocalization::initWithRegionalLocalization(std::nullopt, std::nullopt, messages, std::string("en"),
                                                                                   outside::UUID::random());
    (void)localization->localizedStringForString(std::string(text) + "__MSG_m__");
    (void)localization->localizedStringForKey("m", std::vector<std::string>{std::string(text), "$1"});
    return 0;
}
