/*
 * Builds the elements of the compact list's rows: each body wraps its content in the common row
 * frame, attaches the tap, menu and swipe handlers it was given, and leaves the list itself
 * unchanged. The account and network cells choose between two layouts, one where a click opens the
 * details and one where it chooses the item, and give the same delete handler to the context menu
 * and the swipe. The code row reads the shared list state from the environment, for the icon and
 * for the provider that consumes the code. Hover and pressed flags are state handles taken from
 * the context and captured by value, so handlers can use them after the body call has returned.
 */
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozRows.h"

#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozEnvironment.h"

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/AddAccount/VXWiFiNetworkRow.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationAccountRowBadgeView.h"
#include "Lockwell/SharedComponents/VXDetailButtonLink.h"
#include "Lockwell/SharedComponents/VXFocusedCopyMenu.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Lockwell/SharedComponents/VXZadoDiroverozIsMenuBarExtra.h"
#include "Lockwell/WiFiAndCodes/VXWiFiNetworkFocusedCopyable.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/Pressing.h"
#include "Plinthor/Associations/XJPasswordManagerURL.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

using namespace outside::ui;

namespace {

// The context in which a code's texts are worded for this list.
constexpr std::int64_t kCodeDisplayContext = 3;

// Hidden from accessibility because the chevron is only a visual hint; the row around it is
// already presented as one button.
Element chevron() {
    return Image("chevron.forward").font(Font{Font::Style::body, Font::Weight::semibold}).foregroundStyle(Color{Color::Kind::tertiary})
        .style("imageScale", std::string("small")).style("accessibilityHidden", true).accessibilityIdentifier("ZadoDiroverozChevron");
}

// Both environment actions are read while the body is built and captured by value together with
// the URL, because the click comes later, when `cx` can no longer be relied on.
Element openInAppButton(std::string url, const Context& cx) {
    const auto openURL = cx.environmentValues().get(env::openURL);
    const auto dismiss = cx.environmentValues().get(env::dismiss);
    return Section({Button(Label(KRTLookUpLocalizedString("Open in Tallykeep", "Open in Tallykeep (menu item)"), "macwindow"),
                           [openURL, dismiss, url] {
                               openURL(url);
                               dismiss();
                           })
                        .accessibilityIdentifier("ZadoDiroverozOpenButton")});
}

// The recommendation a menu-bar row shows: none for a warning that invalid saved credentials
// supersede.
std::optional<VXSecurityRecommendation> shownRecommendation(const VXAccount& account) {
    // An absent recommendation is returned as it is, and one that carries no warning is kept. The
    // tests run from left to right, so `warning()` is followed only when there is one.
    auto recommendation = account.securityRecommendation;
    if (recommendation && recommendation->warning() && recommendation->warning()->isSupersededByInvalidSavedCredentials()) return std::nullopt;
    return recommendation;
}

// A list row's background tint while the pointer hovers over it: white in the dark appearance,
// black in the light one, at 5% (fully transparent while not hovered). Reached through
// vxZadoDiroverozHoverListRowBackground.
struct VXZadoDiroverozHoverListRowBackground {
    Element content;
    Element body(Context& cx) const {
        auto isHovering = cx.state<bool>("isHovering", false);
        const bool dark = cx.environment(env::colorScheme) == ColorScheme::dark;
        // The colour's alpha carries the opacity: 0x0d is 5% of 255.
        const std::uint32_t alpha = isHovering.get() ? 0x0du : 0u;
        // The base colours have a zero alpha byte, so the OR only fills in the opacity: hovered in
        // the dark appearance gives 0xffffff0d, hovered in the light one 0x0000000d.
        const Color tint = Color::custom((dark ? 0xffffff00u : 0x00000000u) | alpha);
        return content.listRowBackground(ListRowBackground{tint}).onHover([isHovering](bool inside) { isHovering.set(inside); });
    }
};

}  // namespace

// The maximum height is left open (`nullopt`), so taller content makes the row grow. Callers chain
// their tap handler onto the element made from this struct, which puts it outside the frame and
// the content shape and lets it cover the empty space beside the text as well.
Element VXZadoDiroverozRow::body(Context&) const {
    return content.frame(Frame::heights(minimumHeight, std::nullopt))
        .style("contentShape", std::string("rectangle"))
        .style("accessibilityElement", std::string("combine"))
        .accessibilityTraits("button");
}

// Pressed is tested first, so a button that is both pressed and hovered gets 0.25, not 0.1. At 0
// the background stays in the element tree but is invisible.
double VXZadoDiroverozHeaderButtonStyle::fillOpacity(bool isPressed, bool isHovering) {
    if (isPressed) return 0.25;
    return isHovering ? 0.1 : 0;
}

namespace {

// A header button's body: the configured label on a rounded tint that follows hovering and
// pressing (pressed wins).
struct HeaderButtonBody {
    ButtonStyleConfiguration configuration;
    Element body(Context& cx) const {
        auto isHovering = cx.state<bool>("isHovering", false);
        auto isPressed = cx.state<bool>("isPressed", false);
        // The plain style leaves the drawing to this body, while label, trigger and role are
        // passed through so that the button still acts as it was configured.
        Element pressable = onPressingChanged(Button(configuration.label, configuration.trigger, configuration.role)
                                                  .buttonStyle("plain")
                                                  .accessibilityIdentifier("ZadoDiroverozHeaderButton"),
                                              [isPressed](bool pressed) {
                                                  // Written only on a real change, so a repeated
                                                  // report of the same value causes no further state
                                                  // update.
                                                  if (isPressed.get() != pressed) isPressed.set(pressed);
                                              });
        // The order matters: the tint is applied after both paddings, so it reaches 8 points past
        // the label at the sides and 5 above and below, and the hover handler comes last, so the
        // padded margin counts as hovered too.
        return pressable.padding(EdgeInsets{0, 8, 0, 8})
            .padding(EdgeInsets{5, 0, 5, 0})
            .background(ZStack({})
                            .foregroundStyle(Color::secondary())
                            .opacity(VXZadoDiroverozHeaderButtonStyle::fillOpacity(isPressed.get(), isHovering.get()))
                            .style("cornerRadius", 5.0)
                            .style("cornerStyle", std::string("continuous"))
                            .accessibilityIdentifier("ZadoDiroverozHeaderButtonBackground"))
            .onHover([isHovering](bool inside) { isHovering.set(inside); });
    }
};

}  // namespace

// There is no Context here to take state from, so the configuration is only wrapped;
// HeaderButtonBody::body asks for the hover and pressed state when it is built.
Element VXZadoDiroverozHeaderButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    return Element(HeaderButtonBody{configuration});
}

Element vxZadoDiroverozHoverListRowBackground(Element content) { return Element(VXZadoDiroverozHoverListRowBackground{std::move(content)}); }

// An account without a saved record passes on the first test, which also keeps the second from
// following an empty value. The cell uses the result for both the menu entry and the swipe.
bool VXZadoDiroverozAccountCell::canDelete(const VXAccount& account) {
    auto saved = account.savedAccount();
    return !saved || saved->canUserEditSavedAccount();
}

// Two cases reach the general address at the end: an account without a saved record, and a saved
// one for which no detail address can be made.
std::string VXZadoDiroverozAccountCell::openURL(const VXAccount& account) {
    if (auto saved = account.savedAccount()) {
        if (auto url = KRTPasswordManagerURL::urlForDetailViewOfSavedAccount(*saved)) return url->absoluteString();
    }
    return XJPasswordManagerURL::passwordManagerURL().absoluteString();
}

// Built from the inside out: the plain row, perhaps a badge around it, the frame with its tap
// handler, then the menu and the swipe. Each step replaces `row` or `content` with a wrapped
// version of itself.
Element VXZadoDiroverozAccountCell::body(Context& cx) const {
    Element row(VXAccountRow{account, VXAccountRow::TitleLayout::of(VXAccountRow::TitleLayout::Kind::title),
                             VXAccountRow::SubtitleLayout::of(VXAccountRow::SubtitleLayout::Kind::username), Color::secondary(), searchText});
    Element content;
    if (shouldAllowFillingIndividualAccountFields) {
        // The badge appears only in the menu-bar extra, and only in the layout where a click opens
        // the details. The status is taken from the filtered recommendation, so a dropped warning
        // leaves both values empty together.
        if (isMenuBarExtra(cx)) {
            auto recommendation = shownRecommendation(account);
            std::optional<VXSecurityRecommendation::Status> status;
            if (recommendation) status = recommendation->status();
            row = Element(VXSecurityRecommendationAccountRowBadgeView{recommendation, status, true, false, row});
        }
        content = Element(VXZadoDiroverozRow{HStack({row, Spacer(), chevron()})}).onTapGesture(showDetailsAction);
    } else {
        // Two targets in one row: the detail button inside has its own action, while a tap on the
        // rest chooses the account.
        content = Element(VXZadoDiroverozRow{Element(VXDetailButtonLink{row, showDetailsAction})}).onTapGesture(accountSelectedAction);
    }
    std::vector<Element> menu{Element(VXFocusedCopyMenu<VXAccount>{account}), openInAppButton(openURL(account), cx)};
    const bool deletable = canDelete(account);
    if (deletable) {
        menu.push_back(Section({Button(Label(KRTLookUpLocalizedString("Delete\u2026"), "trash"), deleteAction, ButtonRole::destructive)
                                    .accessibilityIdentifier("ZadoDiroverozDeleteButton")}));
    }
    content = content.contextMenu(std::move(menu));
    if (deletable) {
        // With the full swipe turned off, a long swipe only reveals the button, and deleting still
        // takes a click on it.
        content = content.swipeActions({Button(Label(KRTLookUpLocalizedString("Delete"), "trash.fill"), deleteAction, ButtonRole::destructive)
                                            .style("tint", Color::red())
                                            .style("allowsFullSwipe", false)});
    }
    return content.accessibilityIdentifier("ZadoDiroverozAccountCell");
}

Element VXZadoDiroverozWiFiCell::body(Context& cx) const {
    Element row(VXWiFiNetworkRow{network, searchText, isActive});
    Element content;
    // A network without a password has none to hand over on a click, so it takes the details
    // layout even when the flag is false.
    if (shouldAllowFillingIndividualAccountFields || !network.password) {
        content = Element(VXZadoDiroverozRow{HStack({row, Spacer(), chevron()})}).onTapGesture(showDetailsAction);
    } else {
        content = Element(VXZadoDiroverozRow{Element(VXDetailButtonLink{row, showDetailsAction})}).onTapGesture(wifiSelectedAction);
    }
    std::vector<Element> menu{Element(VXFocusedCopyMenu<VXWiFiNetwork>{network})};
    // Unlike the account cell, this has no general address to fall back on: without a detail
    // address the menu simply lacks the entry.
    if (auto url = KRTPasswordManagerURL::urlForDetailViewOfWiFiNetworkIdentifier(network.id.rawValue))
        menu.push_back(openInAppButton(url->absoluteString(), cx));
    // Added without a test such as canDelete: each network can be forgotten, from the menu and by
    // the swipe.
    menu.push_back(Section({Button(Label(KRTLookUpLocalizedString("Forget Network", "Forget Network (Context Menu)"), "trash"), deleteAction,
                                   ButtonRole::destructive)
                                .accessibilityIdentifier("ZadoDiroverozForgetButton")}));
    return content.contextMenu(std::move(menu))
        .swipeActions({Button(Label(KRTLookUpLocalizedString("Forget"), "trash.fill"), deleteAction, ButtonRole::destructive)
                           .style("tint", Color::red())
                           .style("allowsFullSwipe", false)})
        .accessibilityIdentifier("ZadoDiroverozWiFiCell");
}

Element VXZadoDiroverozOneTimeCodeRow::body(Context& cx) const {
    // The list view always places its state; a row without one is the host's mistake.
    const auto zadoDiroverozState = cx.environment(VXZadoDiroverozStateEnvironmentKey);
    if (!zadoDiroverozState) return Element();
    std::vector<Element> stack;
    // Dereferenced without a check: VXZadoDiroverozState::updateOneTimeCodes lists no null code,
    // and other makers of this row must keep to that.
    const auto& code = *oneTimeCode.code;
    auto icon = zadoDiroverozState->iconForOneTimeCodeSource(code);
    // The bitmap is drawn only if its pixel count fits its size, for example 1024 entries for 32
    // by 32. The casts come before the multiplication so that the product is computed in `size_t`.
    // Otherwise the row begins with its texts.
    if (icon && icon->bitmap && icon->bitmap->pixels.size() == std::size_t(icon->bitmap->width) * std::size_t(icon->bitmap->height)) {
        stack.push_back(Image(VXVorerodidIcon::image(*icon->bitmap, icon->bitmap->width)).frame(30, 30).accessibilityIdentifier("ZadoDiroverozCodeIcon"));
    }
    stack.push_back(VStack({Text(code.localizedTitleForContext(kCodeDisplayContext)), Text(code.localizedSubtitleForContext(kCodeDisplayContext))},
                           std::nullopt, HorizontalAlignment::leading));
    // Copies for the tap handler: this row value may be gone by the time of the click, while the
    // shared pointers keep the state and the code alive.
    auto state = zadoDiroverozState;
    auto used = oneTimeCode.code;
    auto selected = codeSelected;
    // The unlimited maximum width stretches the stack over the row, and the leading alignment
    // keeps a short title at its start instead of centred.
    return Element(VXZadoDiroverozRow{HStack(std::move(stack)).frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))})
        .onTapGesture([state, used, selected] {
            state->oneTimeCodeProvider()->consumeOneTimeCode(used);
            // The callback is optional, and calling an empty `std::function` would throw.
            if (selected) selected();
        })
        .accessibilityIdentifier("ZadoDiroverozOneTimeCodeRow");
}

// Hovering changes nothing but the line limit, from 1 to expandedLineLimit, so the same text
// element reflows in place. The flag starts as false, so a text first appears on one line.
Element VXZadoDiroverozHoverMultilineText::body(Context& cx) const {
    auto hovering = cx.state<bool>("isHovering", false);
    return content.onHover([hovering](bool inside) { hovering.set(inside); })
        .style("hyphenationFactor", 0.0)
        .style("hyphenation", false)
        .lineLimit(hovering.get() ? expandedLineLimit : 1);
}
