#include "Lockwell/Model/VXLocalizedString.h"

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

// `format` with each integer placeholder ("%lu", "%1$d") turned into a text placeholder, so a
// count can be filled in as the locale writes it. Placeholders with flags, a width or a
// precision are left as they are (they then fill in plain decimal).
std::string withIntegersAsText(std::string_view format) {
    std::string out;
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += "%%";
            i += 2;
            continue;
        }
        std::size_t j = i + 1;  // past an argument position "n$"
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        j = (j > i + 1 && j < format.size() && format[j] == '$') ? j + 1 : i + 1;
        std::size_t k = j;  // past the length modifiers
        while (k < format.size() && std::string_view("hlqztjL").find(format[k]) != std::string_view::npos) ++k;
        if (k < format.size() && std::string_view("diu").find(format[k]) != std::string_view::npos) {
            out.append(format.substr(i, j - i));
            out += '@';
            i = k + 1;
        } else {
            out += format[i++];
        }
    }
    return out;
}

outside::Result<std::string> fillCount(std::string_view format, std::uint64_t count) {
    return outside::formatLocalized(withIntegersAsText(format), {outside::Value(VXLocalizedInteger(static_cast<long long>(count)))});
}

}  // namespace

std::string VXLocalizedInteger(long long value, const char* localeName) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = localeName ? icu::Locale(localeName) : icu::Locale::getDefault();
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status) || !format) return std::to_string(value);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Through the core library's look-up, which reads this library's string table (and follows a
// bundle registered anew).
std::string VXLocalizedString(std::string_view english, std::optional<std::string_view> key) { return KRTLookUpLocalizedString(english, key); }

std::string VXLocalizedCountString(std::string_view key, std::uint64_t count) {
    const std::string format = KRTLookUpLocalizedPluralString(key, count).value_or(std::string(key));
    auto filled = fillCount(format, count);
    // A translation that does not fit its number shows the English form rather than nothing.
    if (filled.ok()) return std::move(filled).value();
    auto english = fillCount(key, count);
    return english.ok() ? std::move(english).value() : std::string(key);
}

std::string VXLocalizedPluralString(std::string_view key, std::string_view englishFormat, std::initializer_list<VXPluralVariable> variables) {
    // Through the core library's look-up, which reads this library's string table.
    std::string text = KRTLookUpLocalizedString(englishFormat, key);
    for (const auto& variable : variables) {
        const std::string entryKey = std::string(key) + "#" + std::string(variable.name);
        const std::string form =
            KRTLookUpLocalizedPluralString(entryKey, variable.count).value_or(std::string(variable.count == 1 ? variable.one : variable.other));
        auto filled = fillCount(form, variable.count);
        const std::string value = filled.ok() ? std::move(filled).value() : VXLocalizedInteger(static_cast<long long>(variable.count));
        const std::string placeholder = "%#@" + std::string(variable.name) + "@";
        if (auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
    }
    return text;
}
