/*
 * Builds and shows the question asked before a tab group is deleted or left, and reports the
 * answer once through a result handler. The factory settles the wording from the group's
 * representative host, tab count and share record, then packs it into the content the sheet view
 * draws. A group for which no host can be found is confirmed without asking. Button presses, other
 * ways of closing and a failure to show the sheet all end in handleResult, where the first answer
 * wins.
 */
#include "Panemoor/StartPage/KRTTabGroupConfirmationAlert.h"

#include "Outside/Base/LocalizedFormat.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/StartPage/KRTStartPageSection.h"
#include "Panemoor/WebViewHelpers/WebView/AddressFieldHost.h"

using namespace outside::ui;

namespace {

// If the arguments cannot be put into the localized format, the raw format is shown with its
// placeholders, so the text is not left blank.
std::string tabGroupFormatted(const char* key, std::initializer_list<outside::Value> arguments) {
    const auto format = startPageLocalizedString(key);
    auto text = outside::formatLocalized(format, arguments);
    return text ? *text : format;
}

// The host the group is named by (for an extension's page, the extension's identifier).
// The site as the person knows it: the host as the address field shows it (an international
// name in its own letters unless it could pass for another site), or the extension's name for
// a page of an extension.
std::string tabGroupDisplayHost(const std::optional<outside::URL>& url) {
    // An empty result means "no name to show" and lets representativeHost try its next source; a
    // URL without a host and an extension without a known name both end that way.
    if (!url || !url->host() || url->host()->empty()) return {};
    if (url->scheme() == KRTWebExtensionURLScheme) return KRTWebExtensionsController::displayNameOfWebExtensionForURL(url->absoluteString()).value_or("");
    auto shown = panemoor::addressFieldHost(url->absoluteString());
    return shown ? shown->displayHost : std::string();
}

}  // namespace

Element KRTTabGroupConfirmationAlertView::body(Context&) const {
    std::vector<Element> buttons;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        Element button = Button(alert.buttons[i], [respond = onResponse, i] {
            // The button's position is the answer: configureAlert puts Cancel at 0 and the
            // confirming button at 1, and both the shortcuts here and presentFromWindow rely on
            // that order.
            if (respond) respond(i);
        });
        button = button.keyboardShortcut(i == 0 ? KeyboardShortcut::cancelAction() : KeyboardShortcut::defaultAction());
        buttons.push_back(button.accessibilityIdentifier("TabGroupConfirmationAlertButton" + std::to_string(i)));
    }
    Font title;
    title.style = Font::Style::headline;
    return VStack({Text(alert.messageText).font(title.bold()).accessibilityIdentifier("TabGroupConfirmationAlertTitle"),
                   Text(alert.informativeText).lineLimit(std::nullopt).accessibilityIdentifier("TabGroupConfirmationAlertMessage"),
                   HStack(std::move(buttons))},
                  12, HorizontalAlignment::leading)
        .padding(EdgeInsets{20, 20, 20, 20})
        .frame(420, std::nullopt)
        .accessibilityIdentifier("TabGroupConfirmationAlert");
}

KRTTabGroupConfirmationAlert::KRTTabGroupConfirmationAlert(QNTabGroup tabGroup, std::shared_ptr<QNTabGroupManager> manager,
                                                           std::weak_ptr<KRTTabGroupConfirmationAlertDelegate> delegate)
    : tabGroup_(std::move(tabGroup)), tabGroupManager_(std::move(manager)), delegate_(std::move(delegate)) {}

// The strings must be prepared before configureAlert, which reads them and the automatic-confirm
// flag. The delegate may be asked for a URL during this call, when the alert it receives has no
// title or content yet.
std::shared_ptr<KRTTabGroupConfirmationAlert> KRTTabGroupConfirmationAlert::deleteConfirmationAlertWithTabGroup(
    QNTabGroup tabGroup, std::shared_ptr<QNTabGroupManager> manager, std::weak_ptr<KRTTabGroupConfirmationAlertDelegate> delegate) {
    std::shared_ptr<KRTTabGroupConfirmationAlert> alert(
        new KRTTabGroupConfirmationAlert(std::move(tabGroup), std::move(manager), std::move(delegate)));
    alert->role_ = kDeleteConfirmationRole;
    alert->initializeStringsForDeleteConfirmation();
    alert->configureAlert();
    return alert;
}

std::string KRTTabGroupConfirmationAlert::representativeHost() const {
    std::string host;
    // The delegate's URL is preferred. The group's own is used when the delegate is gone or its
    // URL yields no displayable host.
    if (auto delegate = delegate_.lock()) host = tabGroupDisplayHost(delegate->representativeURLForTabGroupConfirmationAlert(*this));
    if (host.empty()) host = tabGroupDisplayHost(tabGroup_.representativeURL);
    return host;
}

void KRTTabGroupConfirmationAlert::initializeStringsForDeleteConfirmation() {
    const auto host = representativeHost();
    if (host.empty()) {
        automaticallyConfirm_ = true;
        return;
    }
    const auto tabs = tabGroup_.tabs.size();
    // Without a manager the group is treated as not shared.
    const auto share = tabGroupManager_ ? tabGroupManager_->shareRecordForTabGroup(tabGroup_) : std::nullopt;
    if (!share) {
        title_ = tabGroupFormatted("Are you sure you want to permanently delete “%@”?", {tabGroup_.title});
        // The host stands for one tab and the rest are counted: five tabs read as the host "and 4
        // other tabs". One and two tabs have their own sentences, as the plural would not fit "one
        // other tab".
        if (tabs == 1) {
            message_ = tabGroupFormatted("“%@” will be closed immediately when you delete this Tab Group.", {host});
        } else if (tabs == 2) {
            message_ = tabGroupFormatted("“%@” and one other tab will be closed immediately when you delete this Tab Group.", {host});
        } else if (tabs > 2) {
            message_ = tabGroupFormatted("“%@” and %zu other tabs will be closed immediately when you delete this Tab Group.",
                                         {host, static_cast<std::uint64_t>(tabs - 1)});
        }
        // A group without tabs closes none: no explanation.
        confirmButtonTitle_ = startPageLocalizedString("Delete (tab group)");
    } else if (share->currentUserParticipant == share->owner) {
        // The owner's deletion takes the group from everyone, so the warning speaks of other
        // people; the host and tab count play no part in either shared wording.
        title_ = tabGroupFormatted("Are you sure you want to permanently delete the shared Tab Group “%@”?", {tabGroup_.title});
        message_ = startPageLocalizedString(
            "If you delete this Tab Group, other people will no longer have access to it and it will be deleted from all of their devices.");
        confirmButtonTitle_ = startPageLocalizedString("Delete (tab group)");
    } else {
        // A participant who is not the owner only leaves, so title, message and button all say so.
        title_ = tabGroupFormatted("Are you sure you want to leave the shared Tab Group “%@”?", {tabGroup_.title});
        message_ = startPageLocalizedString("It will be deleted from all of your devices. To reopen the Tab Group, open the link you were invited with.");
        confirmButtonTitle_ = startPageLocalizedString("Leave (tab group)");
    }
}

void KRTTabGroupConfirmationAlert::configureAlert() {
    // alert_ stays unset for an automatic confirmation; presentFromWindow must therefore test the
    // flag before dereferencing it.
    if (automaticallyConfirm_) return;
    alert_ = KRTTabGroupConfirmationAlertContent{title_, message_, {startPageLocalizedString("Cancel (tab group)"), confirmButtonTitle_}};
}

void KRTTabGroupConfirmationAlert::presentFromWindow(const std::string& window, ResultHandler resultHandler) {
    // Here the handler runs before this function returns, whereas with a sheet the answer normally
    // comes later; callers must cope with both.
    if (automaticallyConfirm_) {
        if (resultHandler) resultHandler(true);
        return;
    }
    resultHandler_ = std::move(resultHandler);
    // The alert owns the sheet, so the sheet's callbacks hold the alert weakly to avoid a cycle.
    // Whoever presents it has to keep the alert alive until the answer, or a button press does
    // nothing.
    std::weak_ptr<KRTTabGroupConfirmationAlert> weak = shared_from_this();
    sheet_ = SheetWindow::make(Element(KRTTabGroupConfirmationAlertView{*alert_, [weak](std::size_t index) {
        auto alert = weak.lock();
        if (!alert) return;
        // The answer is delivered before the sheet is ended. In the other order, the closing
        // callback could report false first and a confirmation would be lost.
        alert->handleResult(index != 0);
        if (alert->sheet_) alert->sheet_->endSheet();
    }}));
    // Closing the sheet any other way (Escape, the window going) is no confirmation.
    const bool shown = sheet_->beginSheet(window, [weak] {
        if (auto alert = weak.lock()) alert->handleResult(false);
    });
    // A sheet that could not be shown counts as a refusal, so the caller is not left waiting.
    if (!shown) handleResult(false);
}

void KRTTabGroupConfirmationAlert::handleResult(bool result) {
    // The handler is taken out and cleared before it is called. Later answers, such as the false
    // from closing the sheet after a button press, then find none, and a handler that presents the
    // alert again can install a new one without it being wiped.
    if (!resultHandler_) return;
    auto handler = std::move(resultHandler_);
    resultHandler_ = nullptr;
    handler(result);
}
