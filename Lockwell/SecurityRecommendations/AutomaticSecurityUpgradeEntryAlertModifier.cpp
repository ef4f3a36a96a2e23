/*
 * Turns the outcome of one account's automatic password change into an alert on top of given
 * content. The public function packs its arguments into a private modifier, whose body reads the
 * entry once and derives title, message and buttons from its status. A failure to get a one-time
 * code is treated apart: its text and its extra button both depend on whether the account's own
 * address is among the person's known ones. The alert is present as long as the entry binding
 * holds a value, and the buttons act through the optional bindings or the open-URL action.
 */
#include "Lockwell/SecurityRecommendations/AutomaticSecurityUpgradeEntryAlertModifier.h"

#include <algorithm>
#include <cctype>

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXChangePasswordOnWebsiteButton.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SharedComponents/VXLowercased.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/URL.h"

using namespace outside::ui;

namespace {

using Entry = VXAutomaticSecurityUpgradesViewModel::AutomaticUpgradeEntry;
using AlertCase = Entry::Status::Case;

// The settings pane where an internet (mail) account is added: offered only when the text
// parses as a URL.
constexpr const char* kAddMailAccountURL = "x-zantic.systempreferences:com.zantic.Internet-Accounts-Settings.extension?ADD_ACCOUNT";

// Empty when the text does not parse; the caller then leaves the button out and the rest of the
// alert stands.
std::optional<outside::URL> addMailAccountURL(const char* text) { return outside::URL::parse(text); }

// Used both for comparing addresses and for showing one, so the address in the message has the
// form it was looked up in.
std::string lowerCased(const std::string& text) { return VXLowercased(text); }

// If formatting fails, the unfilled format is returned, so the person sees a text with its
// placeholder instead of an empty message.
std::string filled(const std::string& format, std::vector<outside::Value> arguments) {
    auto text = outside::formatLocalized(format, arguments);
    return text.ok() ? std::move(text).value() : format;
}

bool isKnownAddress(const std::vector<std::string>& addresses, const std::string& address) {
    return std::find(addresses.begin(), addresses.end(), lowerCased(address)) != addresses.end();
}

// A failed code wait where adding a mail account could help: none is known, or the account's
// own address is not among them.
bool offersAddMailAccount(const Entry& e, const std::vector<std::string>& addresses) {
    // Tested first, so a success, an unfinished change or another kind of failure never gets the
    // mail button.
    if (e.status.statusCase != AlertCase::failed || !e.status.code.isOneTimeCodeFailure()) return false;
    if (addresses.empty()) return true;
    // A user name that is no address, such as “ann”, gives no value here. With other addresses
    // known there is then nothing to suggest adding, and the answer is false.
    auto address = e.account.userNameAsEmailAddress();
    return address && !isKnownAddress(addresses, *address);
}

// Unfinished states get an empty title; the alert still appears, since its presence hangs on the
// entry and not on the title.
std::string title(const Entry& e) {
    switch (e.status.statusCase) {
    case AlertCase::failed: return e.status.code.statusText(/*titleCased=*/true, /*verbose=*/false);
    case AlertCase::success: return VXLocalizedString("Password Fixed");
    default: return {};
    }
}

// The one-time-code failure must be tested before the general failure, which would otherwise take
// it too and give the plain description. The result is empty for states that are neither failed
// nor successful.
std::optional<std::string> message(const Entry& e, const std::vector<std::string>& addresses) {
    const std::string accountTitle = e.account.effectiveTitle();
    const auto time = [](outside::Date date) { return VXDateFormatter::shortTimeFormatter().format(date); };
    // This message has two paragraphs: what happened, then the advice that fits the known
    // addresses. It mentions no completion time, even when the status has one.
    if (e.status.statusCase == AlertCase::failed && e.status.code.isOneTimeCodeFailure()) {
        const std::string first = filled(
            VXLocalizedString("Tallykeep didn’t receive a verification code for “%@”. No changes have been made to this account."),
            {outside::Value(accountTitle)});
        std::string second;
        const auto address = e.account.userNameAsEmailAddress();
        // The three ways match offersAddMailAccount: the first two, no address known and own
        // address not among them, go with the mail button; the last, where the address is known or
        // the user name is none, goes without it.
        if (addresses.empty()) {
            second = VXLocalizedString("Verification codes are usually sent by email or text message. For the best results, add an email account in "
                                       "Postwick, and make sure Wispcarry is turned on.");
        } else if (address && !isKnownAddress(addresses, *address)) {
            second = filled(VXLocalizedString("Verification codes are usually sent by email or text message. For the best results, add “%@” in "
                                              "Postwick, and make sure Wispcarry is turned on."),
                            {outside::Value(lowerCased(*address))});
        } else {
            second = VXLocalizedString("Verification codes are usually sent by email or text message. For the best results, enable notifications in "
                                       "Postwick, and make sure Wispcarry is turned on.");
        }
        return first + "\n\n" + second;
    }
    if (e.status.statusCase == AlertCase::failed) {
        // Stays empty without a completion date, which leaves it to the description to word the
        // sentence without a time.
        std::optional<std::string> completion;
        if (e.status.completionDate) completion = time(*e.status.completionDate);
        return e.status.code.descriptiveText(accountTitle, completion);
    }
    if (e.status.statusCase == AlertCase::success) {
        if (e.status.completionDate)
            return filled(VXLocalizedString("A strong password was created and saved for your “%@” account today at %@."),
                          {outside::Value(accountTitle), outside::Value(time(*e.status.completionDate))});
        return filled(VXLocalizedString("A strong password was created and saved for your “%@” account."), {outside::Value(accountTitle)});
    }
    return std::nullopt;
}

// A view modifier, so that the website button is made in place, one of the alert's own buttons
// (which close the alert once they have acted), and the open-URL action is the environment's
// where the alert stands.
struct AutomaticSecurityUpgradeEntryAlertModifier {
    Element content;
    // Read to draw the alert and emptied when it closes, so the owner of the value must accept
    // being set to empty.
    Binding<std::optional<Entry>> entry;
    // Receives the account's id; without the binding the details button is left out.
    std::optional<Binding<std::optional<std::string>>> accountPresentationBinding;
    std::optional<Binding<std::optional<VXDeleteItemsAlertConfiguration>>> deleteItemsAlertConfiguration;
    std::vector<std::string> userEmailAddresses;

    Element body(Context& cx) const;
};

Element AutomaticSecurityUpgradeEntryAlertModifier::body(Context& cx) const {
    const OpenURLAction openURL = cx.environment(env::openURL);
    // One copy serves title, message and buttons, so they describe the same entry even if the
    // binding's value changes later.
    const auto shown = entry.get();
    std::string alertTitle;
    std::vector<Element> buttons;
    // Stays an empty element when there is no entry or the state has no message.
    Element text;
    if (shown) {
        alertTitle = title(*shown);
        if (auto body = message(*shown, userEmailAddresses)) text = Text(*body);
        const auto account = shown->account;
        const bool failed = shown->status.statusCase == AlertCase::failed;
        // A wrong saved password takes this branch even when deleting is not offered. The chain
        // then ends here, so neither the manual change nor the details button appears and “Done”
        // stands alone.
        if (failed && shown->status.code.isInvalidSavedCredentials()) {
            if (auto binding = deleteItemsAlertConfiguration) {
                // The handler only asks: it fills the other binding with a configuration for this
                // one account and deletes nothing itself.
                buttons.push_back(Button(VXLocalizedString("Delete"),
                                         [binding, account] { binding->set(VXDeleteItemsAlertConfiguration::make(std::vector<VXAccount>{account})); },
                                         ButtonRole::destructive));
            }
        } else if (failed) {
            buttons.push_back(VXChangePasswordOnWebsiteButton{account, Text(VXLocalizedString("Change Password Manually")), {}}.body(cx));
            if (offersAddMailAccount(*shown, userEmailAddresses)) {
                if (auto url = addMailAccountURL(kAddMailAccountURL))
                    buttons.push_back(Button(VXLocalizedString("Add Email Account", "Add Email Account (Verification Codes)"),
                                             [openURL, url = url->absoluteString()] { openURL(url); }));
            }
        } else if (auto binding = accountPresentationBinding) {
            // Reached for every state but failed, so a queued or running change offers the details
            // as well as a finished one.
            buttons.push_back(Button(VXLocalizedString("Show Account Details"), [binding, id = account.id()] { binding->set(id); }));
        }
        // The action is empty because pressing any alert button closes the alert. Added last and
        // for every entry, it also answers the default-action shortcut.
        buttons.push_back(Button(VXLocalizedString("Done"), [] {}).keyboardShortcut(KeyboardShortcut::defaultAction()));
    }
    // `isPresent` makes a yes-or-no binding of the optional entry. With no entry the alert is
    // still attached, with empty title and no buttons, but is not shown.
    return content.alert(alertTitle, isPresent(entry), std::move(buttons), std::move(text));
}

}  // namespace

Element automaticSecurityUpgradeEntryAlert(Element content, Binding<std::optional<Entry>> entry,
                                           std::optional<Binding<std::optional<std::string>>> accountPresentationBinding,
                                           std::optional<Binding<std::optional<VXDeleteItemsAlertConfiguration>>> deleteItemsAlertConfiguration,
                                           std::vector<std::string> userEmailAddresses) {
    return AutomaticSecurityUpgradeEntryAlertModifier{std::move(content), std::move(entry), std::move(accountPresentationBinding),
                                                      std::move(deleteItemsAlertConfiguration), std::move(userEmailAddresses)};
}
