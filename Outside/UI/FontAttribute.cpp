/*
 * Writes a font as a dictionary of names, numbers and a flag, and rebuilds a font from one. Both
 * directions search the same two tables, by enumerator when writing and by name when reading, so a
 * listed style or weight comes back as itself. Reading is strict about these two, since a missing
 * or unknown name rejects the whole font, and lenient about the other entries, which fall back
 * when absent or of another type.
 */
#include "Outside/UI/FontAttribute.h"

#include <array>
#include <type_traits>
#include <utility>

namespace outside::ui {

namespace {

using Style = Font::Style;
using Weight = Font::Weight;

// These spellings are the stored form: changing one makes values already written with it
// unreadable.
constexpr std::array<std::pair<Style, std::string_view>, 11> kStyles = {{{Style::largeTitle, "largeTitle"},
                                                                         {Style::title, "title"},
                                                                         {Style::title2, "title2"},
                                                                         {Style::title3, "title3"},
                                                                         {Style::headline, "headline"},
                                                                         {Style::subheadline, "subheadline"},
                                                                         {Style::body, "body"},
                                                                         {Style::callout, "callout"},
                                                                         {Style::footnote, "footnote"},
                                                                         {Style::caption, "caption"},
                                                                         {Style::caption2, "caption2"}}};
constexpr std::array<std::pair<Weight, std::string_view>, 6> kWeights = {
    {{Weight::regular, "regular"}, {Weight::medium, "medium"}, {Weight::semibold, "semibold"}, {Weight::bold, "bold"}, {Weight::light, "light"}, {Weight::heavy, "heavy"}}};

template <typename Table, typename Key>
std::string_view nameOf(const Table& table, Key key) {
    for (const auto& [k, name] : table)
        if (k == key) return name;
    // An enumerator missing from its table is written as an empty name, which matches no entry
    // when read back, so that value yields no font.
    return {};
}

template <typename Table>
auto keyOf(const Table& table, std::string_view name) -> std::optional<std::remove_cvref_t<decltype(table[0].first)>> {
    for (const auto& [k, n] : table)
        if (n == name) return k;
    return std::nullopt;
}

}  // namespace

Value fontAttributeValue(const Font& font) {
    Value::Dictionary value{{"textStyle", Value(std::string(nameOf(kStyles, font.style)))},
                            {"weight", Value(std::string(nameOf(kWeights, font.weight)))},
                            {"size", Value(font.size)},
                            {"monospaced", Value(font.monospaced)}};
    // Written only when present, so that a font without one reads back without one.
    if (font.continuousWeight) value.emplace("continuousWeight", Value(*font.continuousWeight));
    return Value(std::move(value));
}

std::optional<Font> fontFromAttributeValue(const Value& value) {
    const Value* style = value.find("textStyle");
    const Value* weight = value.find("weight");
    const auto styleKey = style && style->asString() ? keyOf(kStyles, *style->asString()) : std::nullopt;
    const auto weightKey = weight && weight->asString() ? keyOf(kWeights, *weight->asString()) : std::nullopt;
    if (!styleKey || !weightKey) return std::nullopt;
    Font font;
    font.style = *styleKey;
    font.weight = *weightKey;
    // A missing size keeps the default of Font, while one that does not read as a number becomes
    // 0, meaning the style's own size.
    if (const Value* size = value.find("size")) font.size = size->asDouble().value_or(0);
    if (const Value* monospaced = value.find("monospaced")) font.monospaced = monospaced->asBool().value_or(false);
    if (const Value* continuous = value.find("continuousWeight")) font.continuousWeight = continuous->asDouble();
    return font;
}

}  // namespace outside::ui
