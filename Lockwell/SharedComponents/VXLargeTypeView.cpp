#include "Lockwell/SharedComponents/VXLargeTypeView.h"

#include <unicode/uchar.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXWiFiIcon.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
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

// A number by its Unicode numeric type: decimal digits, and others such as "²", "½" or "Ⅳ".
bool isDigit(const std::string& character) {
    return u_getIntPropertyValue(firstCodePoint(character), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Taller grids scroll rather than open a window taller than a small screen.
constexpr double kMaximumOpeningHeight = 480;
// What the scroll view's own bars may take beside the content.
constexpr double kScrollerRoom = 16;

}  // namespace

VXAccountIcon VXLargeTypeView::accountIcon(const VXAccount& account) {
    VXAccountIcon picture;
    const auto signInService = account.signInWithZanticAccount();
    if (signInService) picture.customTitle = signInService->localizedAppName;
    else if (const auto* saved = account.savedAccountRecord()) picture.customTitle = saved->effectiveTitleForSorting();
    else picture.customTitle = account.customTitle() ? account.customTitle() : account.userVisibleDomain();
    picture.domain = account.userVisibleDomain();
    if (signInService) picture.siwzClientID = signInService->clientID;
    picture.placement = VXAccountIcon::Placement::accountHeader;
    picture.allowsRemoteIconLoading = true;
    picture.shouldUseDomainAssociatedBackgroundColor = true;
    picture.fallbackIconStrategy = VXAccountIcon::FallbackIconStrategy::monogram();
    if (const auto* saved = account.savedAccountRecord()) {
        const auto apps = saved->appIdentifiersFromAdditionalSites();
        if (!apps.empty()) picture.clientAppBundleIdentifier = apps.front();
    }
    return picture;
}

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

int VXLargeTypeView::numberOfColumns(std::size_t characterCount) {
    return static_cast<int>(std::min<std::size_t>(characterCount, static_cast<std::size_t>(idealNumberOfColumns)));
}

VXLargeTypeView::CellPosition VXLargeTypeView::cellPosition(std::size_t offset, int columns, std::size_t characterCount) {
    const std::size_t c = columns > 0 ? static_cast<std::size_t>(columns) : 1;
    const bool last = offset + 1 == characterCount;
    if (offset % c != 0) return last || offset % c + 1 == c ? CellPosition::right : CellPosition::center;
    return last ? CellPosition::onlyCellInRow : CellPosition::left;
}

std::vector<VXLargeTypeView::BorderPath::Line> VXLargeTypeView::BorderPath::path(double minX, double minY, double maxX, double maxY) const {
    const Line leading{minX, maxY, minX, minY}, trailing{maxX, maxY, maxX, minY};
    switch (positionOfCell) {
    case CellPosition::center:
        return {leading, trailing};
    case CellPosition::left:
        return {trailing};
    case CellPosition::right:
        return {leading};
    case CellPosition::onlyCellInRow:
        return {};
    }
    return {};
}

StrokeEdges VXLargeTypeView::strokeEdges(CellPosition position) {
    StrokeEdges edges;
    for (const auto& line : BorderPath{position}.path(0, 0, 1, 1)) (line.fromX == 0 ? edges.leading : edges.trailing) = true;
    return edges;
}

CornerRadii VXLargeTypeView::cornerRadii(CellPosition position, double radius) {
    switch (position) {
    case CellPosition::center:
        return {};
    case CellPosition::left:
        return {radius, radius, 0, 0};
    case CellPosition::right:
        return {0, 0, radius, radius};
    case CellPosition::onlyCellInRow:
        return {radius, radius, radius, radius};
    }
    return {};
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
    const double cornerRadius = compact ? 8 : 10;

    const auto shown = characters(textToShow);
    const bool allDigits = !shown.empty() && std::all_of(shown.begin(), shown.end(), isDigit);
    const int columns = numberOfColumns(shown.size());
    Font font = Font::system(fontSize, Font::Weight::bold).monospacedFont();
    font.featureSettings = {{35, 12}};

    std::vector<Element> rows, cells;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const CellPosition position = cellPosition(i, columns, shown.size());
        // The separators of the cell's border path, and its row's outer corners rounded.
        Element cell = Text(shown[i])
                           .font(font)
                           .foregroundStyle(characterColor(shown[i], allDigits))
                           .style("multilineTextAlignment", std::string("center"))
                           .frame(cellWidth, cellHeight)
                           .style("fill", Color::custom(0x8080801a))
                           .style("strokeBorder", Color::custom(dark ? 0x00000040 : 0x0000001a))
                           .style("strokeWidth", borderWidth)
                           .style("strokeEdges", strokeEdges(position))
                           .style("cornerRadii", cornerRadii(position, cornerRadius))
                           .style("continuousCorners", true)
                           .style("privacySensitive", true)
                           // A new text animates its cells, its numbers counting up.
                           .animation(AnyTag(textToShow))
                           .style("contentTransition", std::string("numericText"))
                           .style("contentTransitionCountsDown", false)
                           .accessibilityIdentifier("LargeTypeCell");
        // Each cell is known by its character's offset, so a changed text redraws cell by cell.
        cells.push_back(Element(VXPrivacySensitive{.sensitive = true, .content = std::move(cell)}).id(static_cast<std::int64_t>(i)));
        if (static_cast<int>(cells.size()) == columns || i + 1 == shown.size()) rows.push_back(GridRow(std::exchange(cells, {})));
    }
    // One static text to assistive technology, spelt out character by character; being a
    // password it carries no label of its own (see DESIGN.md).
    Element grid = Grid(std::move(rows), Alignment::center(), spacingBetweenColumns, spacingBetweenRows)
                       .style("accessibilityElement", std::string("combine"))
                       .accessibilityTraits("staticText")
                       .style("speechSpellsOutCharacters", true)
                       .style("privacySensitive", true)
                       .padding(EdgeInsets{0, gridPadding, 0, gridPadding});
    Element symbol;
    if (icon) {
        if (const auto* wifi = std::get_if<WiFiIcon>(&*icon)) {
            const VXWiFiIconMetrics metrics = KRTFeatureAvailability::isVitrelleEnabled() ? VXWiFiIconMetrics{12, {60, 60}, 60 / 1.75}
                                                                                          : VXWiFiIconMetrics{11.2, {56, 56}, 32};
            symbol = Element(VXWiFiIcon{metrics, wifi->network, wifi->isActive});
        } else {
            symbol = Element(accountIcon(std::get<VXAccount>(*icon)));
        }
    }
    Element content = VStack({symbol, grid}, gridPadding).padding(EdgeInsets{gridPadding, 0, 8, 0});
    // The window opens large enough for the whole grid where the screen allows; the rest scrolls.
    const std::size_t rowCount = columns > 0 ? (shown.size() + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns) : 0;
    Frame room;
    room.minWidth = columns * cellWidth + (columns > 1 ? (columns - 1) * spacingBetweenColumns : 0) + 2 * gridPadding + kScrollerRoom;
    room.minHeight = std::min(kMaximumOpeningHeight, gridPadding + (icon ? 60 + gridPadding : 0) + static_cast<double>(rowCount) * cellHeight +
                                                         (rowCount > 1 ? static_cast<double>(rowCount - 1) * spacingBetweenRows : 0) + 8 + kScrollerRoom);
    Element done = VXPlatformRoleButton{KRTLookUpLocalizedString("Done"), ButtonRole::close, [dismiss] { dismiss(); }}.body(cx).style(
        "toolbarPlacement", std::string("cancellationAction"));
    return NavigationStack(ScrollView(content).frame(room).toolbar({std::move(done)}));
}
