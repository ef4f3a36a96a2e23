#include "Lockwell/SharedComponents/VXLocalizedString.h"

#include "Outside/Base/Bundle.h"
#include "Outside/Base/LocalizedFormat.h"

namespace {
const std::optional<outside::Bundle>& bundle() {
    static const std::optional<outside::Bundle> found = []() -> std::optional<outside::Bundle> {
        auto b = outside::Bundle::named("Lockwell");
        if (!b) return std::nullopt;
        return *b;
    }();
    return found;
}
}  // namespace

std::string VXLocalizedString(std::string_view english, std::optional<std::string_view> key) {
    return bundle() ? bundle()->localizedString(key.value_or(english), english) : std::string(english);
}

std::string VXLocalizedCountString(std::string_view key, std::uint64_t count) {
    const std::string format = bundle() ? bundle()->localizedPluralString(key, count) : std::string(key);
    auto filled = outside::formatLocalized(format, {outside::Value(count)});
    // A translation that does not fit its number shows the English form rather than nothing.
    if (filled.ok()) return std::move(filled).value();
    auto english = outside::formatLocalized(key, {outside::Value(count)});
    return english.ok() ? std::move(english).value() : std::string(key);
}
