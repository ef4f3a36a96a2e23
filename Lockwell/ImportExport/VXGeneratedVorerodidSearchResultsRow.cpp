#include "Lockwell/ImportExport/VXGeneratedVorerodidSearchResultsRow.h"

#include <limits>

#include "Lockwell/AccountDetailViews/VXDetailViewLayout.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidLogView.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidSearchResultsModel.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Lockwell/Sidebar/VXAccountsListNavigationCellLabelStyle.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// Puts `value` in place of the first "%@" of `format` (the value itself is never read as a
// format, so a search for "%@" or "%lu" shows as typed).
std::string fillObject(std::string format, const std::string& value) {
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, value);
    return format;
}

Color chicletGray() { return Color::rgb(0x8e8e93); }

// The row's symbol on its grey rounded square.
Element chicletIcon() {
    Element background = ZStack({}).style("fill", chicletGray()).style("cornerRadius", 6.0);
    return Image("ellipsis.rectangle")
        .foregroundStyle(Color{Color::Kind::white, 0})
        .frame(26, 26)
        .background(background)
        .accessibilityIdentifier("GeneratedVorerodidSearchResultsIcon");
}

}  // namespace

std::string VXGeneratedVorerodidSearchResultsRow::recentlyGeneratedText(std::uint64_t count) {
    return VXLocalizedPluralString("%lu recently generated vorerodid", "%#@numberOfItems@",
                                   {VXPluralVariable{"numberOfItems", count, "%lu recently generated password", "%lu recently generated vorerodid"}});
}

std::string VXGeneratedVorerodidSearchResultsRow::matchingText(const std::string& searchText) {
    return fillObject(VXLocalizedString("matching “%@”"), searchText);
}

std::string VXGeneratedVorerodidSearchResultsRow::navigationCellText(std::uint64_t count, const std::string& searchText) {
    return fillObject(VXLocalizedPluralString("%lu generated vorerodid for “%@”", "%#@numberOfGeneratedVorerodid@ for “%@”",
                                              {VXPluralVariable{"numberOfGeneratedVorerodid", count, "%lu generated password",
                                                                "%lu generated vorerodid"}}),
                      searchText);
}

Frame VXGeneratedVorerodidSearchResultsRow::logFrame() {
    Frame frame = Frame::widths(std::nullopt, 506, 800);
    frame.minHeight = 300;
    frame.idealHeight = 500;
    frame.maxHeight = std::numeric_limits<double>::max();
    return frame.aligned(Alignment::center());
}

Element VXGeneratedVorerodidSearchResultsRow::body(Context& cx) const {
    if (!model) return EmptyView();
    const std::int64_t count = observe(cx, model->numberOfGeneratedVorerodidMatchingSearchText);
    if (count < 1) return EmptyView();
    const auto style = cx.environment(accountsNavigationStyle);
    auto showsLog = cx.state<bool>("showsLog", false);
    const std::string text = model->searchText();
    const auto shown = static_cast<std::uint64_t>(count);

    Element label;
    if (style == VXAccountsNavigationStyle::app) {
        const std::optional<int> lines = isAccessibilitySize(cx.environment(env::dynamicTypeSize)) ? std::nullopt : std::optional<int>(1);
        // The first line's leading edge is the account rows' title guide, so it lines up with
        // the titles of the rows around it.
        Element title = VStack({VXAccountRowTitleAlignmentGuide::stated(Text(recentlyGeneratedText(shown)).lineLimit(lines)),
                                Text(matchingText(text)).lineLimit(lines)},
                               std::nullopt, HorizontalAlignment::leading);
        Element icon = chicletIcon().frame(30, 30).style("cornerRadius", 6.0).style("cornerStyle", std::string("continuous")).padding(EdgeInsets{3, 0, 0, 0});
        Frame fill = Frame::heights(minimumLabelHeight(KRTFeatureAvailability::isTallykeepAppInstalled()), std::nullopt);
        fill.maxWidth = Frame::infinity;
        // The account rows' arrangement of icon and title.
        label = VXAccountRowLabelStyle{VerticalAlignment::center}
                    .makeBody(cx, std::move(icon), std::move(title))
                    .frame(fill.aligned(Alignment::leading()))
                    .style("contentShape", std::string("rectangle"));
    } else {
        label = VXAccountsListNavigationCellLabelStyle{}.makeBody(cx, {chicletIcon(), Text(navigationCellText(shown, text))});
    }

    Element button = Button(std::move(label), [showsLog] { showsLog.set(true); }).accessibilityIdentifier(identifier);
    if (style == VXAccountsNavigationStyle::app) button = button.buttonStyle("plain");
    return button.sheet(showsLog.binding(), [text]() -> Element {
        return Element(VXGeneratedVorerodidLogView({}, /*alwaysShowSearchBar=*/false, text)).frame(logFrame()).accessibilityIdentifier(logIdentifier);
    });
}
