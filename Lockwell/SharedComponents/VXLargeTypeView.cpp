#include "Lockwell/SharedComponents/VXLargeTypeView.h"

#include <unicode/uchar.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

namespace {

UChar32 firstCodePoint(const std::string& character) {
    if (character.empty()) return 0;
    std::int32_t at = 0;
    UChar32 c = 0;
    U8_NEXT(character.data(), at, static_cast<std::int32_t>(character.size()), c);
    return c;
}

bool isDigit(const std::string& character) { return u_isdigit(firstCodePoint(character)) || u_hasBinaryProperty(firstCodePoint(character), UCHAR_NUMERIC_TYPE); }

}  // namespace

std::vector<std::string> VXLargeTypeView::characters(const std::string& text) {
    std::vector<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    UBreakIterator* clusters = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) ubrk_setUText(clusters, utext, &status);
    if (U_SUCCESS(status)) {
        std::int32_t from = ubrk_first(clusters);
        for (std::int32_t to = ubrk_next(clusters); to != UBRK_DONE; from = to, to = ubrk_next(clusters))
            out.push_back(text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
    } else {
        for (char c : text) out.emplace_back(1, c);
    }
    if (clusters) ubrk_close(clusters);
    if (utext) utext_close(utext);
    return out;
}

int VXLargeTypeView::numberOfColumns(std::size_t characterCount) const {
    return static_cast<int>(std::min<std::size_t>(characterCount, static_cast<std::size_t>(std::max(idealNumberOfColumns, 0))));
}

Color VXLargeTypeView::characterColor(const std::string& character, bool textIsAllDigits) {
    const UChar32 c = firstCodePoint(character);
    if (u_isalpha(c)) return u_isupper(c) ? Color::rgb(0xa2845e) : Color::primary();
    if (isDigit(character)) return textIsAllDigits ? Color::primary() : Color{Color::Kind::orange};
    return Color::blue();
}

Element VXLargeTypeView::body(Context& cx) const {
    const bool compact = cx.environment(VXWindowHorizontalSizeClass) == UserInterfaceSizeClass::compact;
    const bool dark = cx.environment(env::colorScheme) == ColorScheme::dark;
    const DismissAction dismiss = cx.environment(env::dismiss);
    const double cellWidth = compact ? 44 : 70, cellHeight = compact ? 72 : 100, fontSize = compact ? 42 : 58;

    const auto shown = characters(textToShow);
    const bool allDigits = !shown.empty() && std::all_of(shown.begin(), shown.end(), isDigit);
    const int columns = numberOfColumns(shown.size());
    Font font = Font::system(fontSize, Font::Weight::bold).monospacedFont();
    font.featureSettings = {{35, 12}};

    std::vector<Element> rows, cells;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        cells.push_back(Text(shown[i])
                            .font(font)
                            .foregroundStyle(characterColor(shown[i], allDigits))
                            .frame(cellWidth, cellHeight)
                            .style("fill", Color::custom(0x8080801a))
                            .style("strokeBorder", Color::custom(dark ? 0x00000040 : 0x0000001a))
                            .style("strokeWidth", borderWidth)
                            .style("privacySensitive", true));
        if (static_cast<int>(cells.size()) == columns || i + 1 == shown.size()) rows.push_back(GridRow(std::exchange(cells, {})));
    }
    Element grid = Grid(std::move(rows), Alignment::center(), spacingBetweenColumns, spacingBetweenRows)
                       .accessibilityLabel(textToShow)
                       .style("speechSpellsOutCharacters", true)
                       .padding(EdgeInsets{0, gridPadding, 0, gridPadding});
    Element symbol;
    if (icon) {
        if (std::holds_alternative<WiFiIcon>(*icon)) symbol = Image("wifi").font(Font::system(32)).frame(56, 56);
        else symbol = Image(std::get<VXAccount>(*icon).groupID() ? "person.2.fill" : "key.fill").font(Font::system(32)).frame(56, 56);
    }
    Element content = VStack({symbol, grid}, gridPadding).padding(EdgeInsets{gridPadding, 0, 8, 0});
    return NavigationStack(ScrollView(content).toolbar({VXPlatformRoleButton{KRTLookUpLocalizedString("Done"), ButtonRole::cancel, [dismiss] { dismiss(); }}}));
}
