#include "Lockwell/Model/VXLocalizedString.h"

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

std::string VXLocalizedPluralString(std::string_view key, std::string_view englishFormat, std::initializer_list<VXPluralVariable> variables) {
    std::string text = VXLocalizedString(englishFormat, key);
    for (const auto& variable : variables) {
        const std::string entryKey = std::string(key) + "#" + std::string(variable.name);
        std::string form = bundle() ? bundle()->localizedPluralString(entryKey, variable.count) : entryKey;
        if (form == entryKey) form = std::string(variable.count == 1 ? variable.one : variable.other);
        auto filled = outside::formatLocalized(form, {outside::Value(variable.count)});
        const std::string value = filled.ok() ? std::move(filled).value() : std::to_string(variable.count);
        const std::string placeholder = "%#@" + std::string(variable.name) + "@";
        if (auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
    }
    return text;
}
