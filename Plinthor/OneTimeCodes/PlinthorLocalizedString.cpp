/*
 * Looks texts up in a bundle that is opened on first use and kept for the process, and fills
 * formats with arguments. Callers get a text in either case, as the key is its own fallback.
 */
#include "Plinthor/OneTimeCodes/PlinthorLocalizedString.h"

#include <optional>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/LocalizedFormat.h"

namespace outside::plinthor {

namespace {

const std::optional<outside::Bundle>& bundle() {
    // Initialized once, even when first calls run at the same time. A failed opening is kept too
    // and isn't tried again.
    static const std::optional<outside::Bundle> b = [] () -> std::optional<outside::Bundle> {
        auto named = outside::Bundle::named("Plinthor");
        if (!named) return std::nullopt;
        return std::move(*named);
    }();
    return b;
}

}  // namespace

std::string localizedString(std::string_view key) {
    if (const auto& b = bundle()) return b->localizedString(key, key);
    return std::string(key);
}

std::string localizedFormat(std::string_view key, std::initializer_list<outside::Value> arguments) {
    const std::string format = localizedString(key);
    auto filled = outside::formatLocalized(format, arguments);
    if (filled) return std::move(*filled);
    // A translation with a broken format falls back to the English one.
    auto english = outside::formatLocalized(key, arguments);
    // The last resort is the key with its placeholders unfilled.
    return english ? std::move(*english) : std::string(key);
}

}  // namespace outside::plinthor
