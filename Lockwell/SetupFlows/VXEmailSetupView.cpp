/*
 * Reduces the accounts to fix to a list of distinct e-mail addresses and shows it as a form, with
 * a warning before going on without setup. The model computes the list once in its constructor,
 * and the view derives rows, warning title and warning message from one observed copy, so they
 * agree. Addresses are compared in lower case throughout but displayed as first written. The
 * answer goes to `completion`: false from the toolbar's Cancel, true from Continue Anyway.
 */
#include "Lockwell/SetupFlows/VXEmailSetupView.h"

#include <algorithm>
#include <map>
#include <set>

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesHeader.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

#include "Lockwell/SharedComponents/VXLowercased.h"

using namespace outside::ui;

namespace email_setup {
namespace {

// Grouping, the exclusion of the person's own addresses and the row identifiers all go through
// this one folding; if one of them used another, duplicates could appear.
std::string lowercased(const std::string& text) { return VXLowercased(text); }

// A format that cannot be filled is returned unfilled, so callers get a text in either case.
std::string filled(const std::string& format, std::vector<outside::Value> arguments) {
    auto result = outside::formatLocalized(format, arguments);
    return result.ok() ? std::move(result).value() : format;
}

// `titles` must not be empty: zero would fall through to the last case and index past the end.
// Both callers test for that first.
std::string quoted(const std::vector<std::string>& titles, const char* one, const char* two, const char* three, const char* more) {
    const std::size_t n = titles.size();
    if (n == 1) return filled(KRTLookUpLocalizedString(one), {outside::Value(titles[0])});
    if (n == 2) return filled(KRTLookUpLocalizedString(two), {outside::Value(titles[0]), outside::Value(titles[1])});
    if (n == 3) return filled(KRTLookUpLocalizedString(three), {outside::Value(titles[0]), outside::Value(titles[1]), outside::Value(titles[2])});
    // Names the first two and counts the rest: five titles give two names and "3 more". The count
    // is at least 2, since three titles have a format of their own, so no singular "1 more" is
    // needed.
    return filled(KRTLookUpLocalizedString(more),
                  {outside::Value(titles[0]), outside::Value(titles[1]), outside::Value(static_cast<std::uint64_t>(n - 2))});
}

}  // namespace
}  // namespace email_setup

// Matches the key the constructor groups by, so identifiers are unique within `emailAddresses` and
// can serve as row identities.
std::string VXEmailSetupViewModel::EmailAddress::id() const { return email_setup::lowercased(displayString); }

VXEmailSetupViewModel::VXEmailSetupViewModel(std::vector<VXAccount> accounts, const std::vector<std::string>& userEmailAddresses)
    : accountsToFix(std::move(accounts)) {
    // An address as first written, with the titles of the accounts that use it.
    struct DetectedAddress {
        std::string displayString;
        std::vector<std::string> accountTitles;
    };
    std::vector<DetectedAddress> detected;
    std::map<std::string, std::size_t> byKey;
    // Walks the member, since the parameter has already been moved from.
    for (const auto& account : accountsToFix) {
        auto address = account.userNameAsEmailAddress();
        // An account whose user name is no e-mail address adds no row but stays in
        // `accountsToFix`.
        if (!address) continue;
        const std::string key = email_setup::lowercased(*address);
        // The map holds positions in `detected`, which stay valid when the vector grows, as
        // pointers would not. `detected.size()` is the slot the push below fills: keys k1, k2, k1
        // get 0, 1, 0, leaving two entries, the first with two titles. The vector keeps the order
        // of first appearance, which the sorted map would lose.
        auto [it, inserted] = byKey.emplace(key, detected.size());
        if (inserted) detected.push_back(DetectedAddress{*address, {}});
        // Titles are not made unique here: two accounts with the same title on one address are
        // both listed and both counted in the subtitle.
        detected[it->second].accountTitles.push_back(account.effectiveTitle());
    }
    std::set<std::string> own;
    for (const auto& address : userEmailAddresses) own.insert(email_setup::lowercased(address));
    std::vector<EmailAddress> listed;
    // The test has to come before the moves, which empty the entry's text; `detected` is not read
    // again afterwards.
    for (auto& address : detected)
        if (!own.count(email_setup::lowercased(address.displayString)))
            listed.push_back(EmailAddress{std::move(address.displayString), std::move(address.accountTitles)});
    emailAddresses.set(std::move(listed));
}

std::optional<std::string> VXEmailSetupViewModel::subtitle(const std::vector<std::string>& titles) {
    // Keeps an empty list away from `quoted()`, and tells the view to leave out the second line.
    if (titles.empty()) return std::nullopt;
    return email_setup::quoted(titles, "Used by “%@”.", "Used by “%@” and “%@”.", "Used by “%@”, “%@”, and “%@”.", "Used by “%@”, “%@”, and %lu more.");
}

std::string VXEmailSetupViewModel::skipConfirmationTitle(std::size_t count) {
    return VXLocalizedPluralString("Are you sure you don’t want to set up this email address in Postwick?", "%#@numberOfAddresses@",
                                   {{"numberOfAddresses", static_cast<std::uint64_t>(count),
                                     "Are you sure you don’t want to set up this email address in Postwick?",
                                     "Are you sure you don’t want to set up these email addresses in Postwick?"}});
}

std::string VXEmailSetupViewModel::skipConfirmationMessage(const std::vector<EmailAddress>& addresses) {
    std::vector<std::string> titles;
    // One title can occur under several addresses, and the message should name it once. The set
    // only detects repeats while the vector keeps the order: {A, B} and {B, C} become A, B, C and
    // use the three-name format.
    std::set<std::string> seen;
    for (const auto& address : addresses)
        for (const auto& title : address.accountTitles)
            if (seen.insert(title).second) titles.push_back(title);
    // Covers both no addresses and addresses without titles, with a sentence that names no
    // account.
    if (titles.empty()) return KRTLookUpLocalizedString("This will make it unlikely for the password changes to succeed.");
    return email_setup::quoted(titles, "This will make it unlikely for the password change to succeed for “%@”.",
                               "This will make it unlikely for the password change to succeed for “%@” and “%@”.",
                               "This will make it unlikely for the password change to succeed for “%@”, “%@”, and “%@”.",
                               "This will make it unlikely for the password change to succeed for “%@”, “%@”, and %lu more.");
}

Element VXEmailSetupView::body(Context& cx) const {
    auto showingSkip = cx.state<bool>("isShowingSkipConfirmation", false);
    const DismissAction dismiss = cx.environment(env::dismiss);
    // A view without a model shows the form with no rows instead of failing.
    const auto addresses = model ? observe(cx, model->emailAddresses) : std::vector<VXEmailSetupViewModel::EmailAddress>{};
    const double rowHeight = KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42;

    std::vector<Element> rows;
    for (const auto& address : addresses) {
        std::vector<Element> texts{Text(address.displayString)};
        if (auto subtitle = VXEmailSetupViewModel::subtitle(address.accountTitles))
            texts.push_back(Text(*subtitle).font(Font{Font::Style::subheadline}).foregroundStyle(Color::secondary()));
        // Combining the texts lets assistive technology read the address and its "Used by" line as
        // one element.
        rows.push_back(HStack({VStack(std::move(texts), 2, HorizontalAlignment::leading).style("accessibilityElement", std::string("combine")),
                               Spacer(), Image("exclamationmark.circle").foregroundStyle(Color::secondary())},
                              std::nullopt, VerticalAlignment::center)
                           .frame(Frame::heights(rowHeight, std::nullopt))
                           .accessibilityIdentifier("EmailSetupRow")
                           .id(address.id()));
    }
    // The closures below capture this copy, not the view, so they stay usable after the view value
    // is gone. It may be empty, and calling an empty `std::function` throws, hence the test before
    // each call.
    auto done = completion;
    Element form = Form({Element(VXAutomaticSecurityUpgradesHeader{
                             KRTLookUpLocalizedString("Email Setup"),
                             KRTLookUpLocalizedString("Although you may be signed in to your email accounts in other apps, Automatically Fix "
                                                      "Vorerodid has better access to one-time verification codes if you set up your email "
                                                      "accounts in Postwick.")}),
                         Section(std::move(rows))})
                       .formStyle("grouped")
                       .accessibilityIdentifier("EmailSetupView");
    form = Element(VXAllowsTwoLineLargeTitlesModifier{true, form});
    std::vector<Element> toolbar{
        Button(KRTLookUpLocalizedString("Cancel"),
               [dismiss, done] {
                   // The sheet is dismissed first, then the caller hears that the fix does not go
                   // on.
                   dismiss();
                   if (done) done(false);
               },
               ButtonRole::cancel)
            .style("toolbarPlacement", std::string("cancellationAction")),
        Button(KRTLookUpLocalizedString("Set Up in Postwick"),
               [dismiss] {
                   // Parsing serves only as a check; the string itself is what gets opened. The
                   // sheet closes even if nothing could be opened, and `completion` is not called
                   // on this path.
                   if (outside::URL::parse(VXAddInternetAccountSettingsURL))
                       if (auto workspace = outside::desktop::Workspace::shared()) workspace->openURL(VXAddInternetAccountSettingsURL);
                   dismiss();
               })
            .style("toolbarPlacement", std::string("automatic"))
            .accessibilityIdentifier("SetUpInMailButton"),
        Button(KRTLookUpLocalizedString("Continue"), [showingSkip] { showingSkip.set(true); })
            .style("toolbarPlacement", std::string("confirmationAction"))
            .accessibilityIdentifier("ContinueFromEmailSetupButton")};
    std::vector<Element> alertActions{Button(KRTLookUpLocalizedString("Continue Anyway"),
                                             [done] {
                                                 // Reports the decision without calling `dismiss`,
                                                 // unlike the toolbar's Cancel.
                                                 if (done) done(true);
                                             })
                                          .accessibilityIdentifier("ContinueWithoutEmailSetupButton")
                                          .keyboardShortcut(KeyboardShortcut::defaultAction()),
                                      Button(KRTLookUpLocalizedString("Cancel"), [] {}, ButtonRole::cancel)};
    // The alert's own Cancel has an empty action, so backing out of the warning reports nothing
    // and leaves the list as it was.
    return NavigationStack(form.toolbar(std::move(toolbar)))
        .frame(Frame::heights(std::nullopt, std::nullopt, 500))
        .alert(VXEmailSetupViewModel::skipConfirmationTitle(addresses.size()), showingSkip.binding(), std::move(alertActions),
               Text(VXEmailSetupViewModel::skipConfirmationMessage(addresses)));
}
