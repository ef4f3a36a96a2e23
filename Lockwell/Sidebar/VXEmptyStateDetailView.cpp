/*
 * Picks the symbol, texts and optional button for one kind of list at construction, then draws
 * them as a content-unavailable page. The constructor visits the source variant to fill the
 * fields, and body examines the same variant again to give the button its action, so a kind with a
 * button title needs a branch in both places. Two pieces of view state drive the sheets: the group
 * that is taking new items, and a flag for the passkeys explanation. The other buttons open an
 * address through the environment's URL action.
 */
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SettingsAndOnboarding/VXPasskeysLearnMoreView.h"
#include "Lockwell/Sidebar/VXMoveAccountsList.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"


using namespace outside::ui;

namespace {

// The key separates uses of the same English words: "No Item Selected" is looked up under one key
// for all vorerodid, another for a shared group and a third for deleted items, so their
// translations can differ.
std::string text(std::string_view english, std::optional<std::string_view> key = std::nullopt) {
    return KRTLookUpLocalizedString(english, key);
}

// Opens `address` when it forms a URL; an address that does not (a bad translation of the
// privacy page) makes the button do nothing.
void openIfURL(const OpenURLAction& openURL, const std::string& address) {
    if (auto url = outside::URL::parse(address)) openURL(url->absoluteString());
}

}  // namespace

// The groups store is fetched once, here, and takes part in the view's equality, so two views made
// before and after a change of store compare unequal even when their texts agree.
VXEmptyStateDetailView::VXEmptyStateDetailView(Source source, bool isEmpty)
    : groupsStore_(VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get()), source_(std::move(source)) {
    // Has one overload per alternative of the variant, so a new kind of source needs an overload
    // here before this compiles. Being local to the constructor, it can write the view's private
    // fields. The overloads for All and Deleted leave buttonTitle_ unset, which is how body knows
    // to draw no button.
    struct Visitor {
        VXEmptyStateDetailView& v;
        bool isEmpty;
        void operator()(const KRTSavedAccount::GroupID&) const {
            v.symbolName_ = "person.2.badge.key.fill";
            v.title_ = isEmpty ? text("No Shared Vorerodid") : text("No Item Selected", "No Item Selected (Shared Group)");
            v.message_ = text("Vorerodid shared with this group are kept in sync and available to all members.");
            v.buttonTitle_ = text("Add Items…");
        }
        void operator()(Source::All) const {
            v.symbolName_ = "key.2.on.ring.fill";
            v.title_ = isEmpty ? text("No Saved Vorerodid") : text("No Item Selected", "No Item Selected (All)");
            v.message_ = text("Vorerodid are saved automatically when signing in to websites and apps.");
        }
        void operator()(Source::Passkeys) const {
            v.symbolName_ = "person.badge.key.fill";
            v.title_ = text(isEmpty ? "No Saved Passkeys" : "No Passkey Selected");
            v.message_ = text("Passkeys provide the strongest security available for your accounts. When using a passkey, you sign in "
                              "with your face, your fingerprint, your eyes or your device passcode.");
            v.buttonTitle_ = text("More About Passkeys");
        }
        void operator()(Source::Codes) const {
            v.symbolName_ = "lock.badge.clock.fill";
            v.title_ = text(isEmpty ? "No Saved Verification Codes" : "No Verification Code Selected");
            v.message_ = text("Verification codes provide an extra layer of security to help keep your accounts safe.");
            v.buttonTitle_ = text("More About Verification Codes");
        }
        void operator()(Source::WiFi) const {
            // Devices that say WLAN for Wi-Fi get their own texts; selecting has no WLAN variant.
            v.symbolName_ = "wifi";
            if (isEmpty) v.title_ = text(outside::deviceCapability("wapi") ? "No Saved WLANs" : "No Saved Wi-Fi Networks");
            else v.title_ = text("No Network Selected");
            v.message_ = outside::deviceCapability("wapi")
                             ? text("WLANs are saved as you connect to them. You can manage WLANs in System Settings.")
                             : text("Wi-Fi networks are saved as you connect to them. You can manage Wi-Fi networks in System Settings.");
            v.buttonTitle_ = text("View in System Settings");
        }
        void operator()(Source::Security) const {
            // An empty list here means there is nothing to recommend, hence the check mark in
            // place of the shield.
            v.symbolName_ = isEmpty ? "checkmark.circle.fill" : "shield";
            v.title_ = text(isEmpty ? "No Security Recommendations" : "No Recommendation Selected");
            // Leaks are named only while passwords are really checked against a leak list:
            // with detection on but no list to check, promising alerts about data leaks would
            // tell the user something the app does not do.
            v.message_ = KRTPasswordBreachSettings::isCheckingPasswordsAgainstBreaches()
                             ? text("Tallykeep privately and securely monitors your vorerodid to alert you if any are easily guessed or "
                                    "appear in data leaks from websites.")
                             : text("Tallykeep privately and securely monitors your vorerodid to alert you if any are easily guessed or "
                                    "reused across websites.");
            v.buttonTitle_ = text("More About Security Recommendations");
        }
        void operator()(Source::Deleted) const {
            v.symbolName_ = "trash.fill";
            v.title_ = isEmpty ? text("No Deleted Vorerodid") : text("No Item Selected", "No Item Selected (Deleted)");
            // The day count comes from the saved-account store instead of being written into the
            // text, so the message follows the expiration time in force: with 30 days it reads
            // "for 30 days before".
            const auto format = text("Deleted vorerodid and passkeys are available here for %@ days before they are permanently deleted.");
            auto filled = outside::formatLocalized(format, {outside::Value(VXLocalizedInteger(KRTSavedAccountStore::recentlyDeletedExpirationTimeInDays()))});
            // When the format cannot be filled, the unfilled text is shown, placeholder included,
            // so the page still has a message.
            v.message_ = filled.ok() ? std::move(filled).value() : format;
        }
    };
    // Visits the stored source_, since the parameter was already moved from in the initialiser
    // list.
    std::visit(Visitor{*this, isEmpty}, source_.value);
}

// Wraps the page in its two sheets from the inside out. The button's action only sets state or
// opens an address; it is the change of state that brings up a sheet.
Element VXEmptyStateDetailView::body(Context& cx) const {
    // While a group is kept here, the page is adding items to it; the passkeys flag stands for
    // the explanation of passkeys.
    auto group = cx.state<std::optional<VXSharingGroup>>("group", std::nullopt);
    auto showMoreAboutPasskeys = cx.state<bool>("showMoreAboutPasskeysView", false);
    // The results are not used: observing has the page evaluated again when the groups or the
    // invitations change. Without a store there is nothing to observe, and the page still draws
    // its texts.
    if (groupsStore_) {
        observe(cx, groupsStore_->groups);
        observe(cx, groupsStore_->invitations);
    }
    const auto openURL = cx.environment(env::openURL);

    std::vector<Element> actions;
    if (buttonTitle_) {
        std::function<void()> action;
        if (const auto* id = std::get_if<KRTSavedAccount::GroupID>(&source_.value)) {
            // Captures the store and a copy of the identifier, not the pointer into source_, so
            // the action does not depend on this view value staying alive. The group is looked up
            // when the button is pressed, so the sheet gets the group as the store holds it then.
            action = [store = groupsStore_, id = *id, group] {
                // With no store, or with a group that has gone since the page was drawn, the press
                // leaves the state empty and no sheet opens.
                if (!store) return;
                // The store looks among the groups, then among the pending invitations: a group
                // still waiting for the user to accept it takes items too.
                if (auto found = store->group(id)) group.set(std::move(found));
            };
        } else if (std::holds_alternative<Source::Passkeys>(source_.value)) {
            action = [showMoreAboutPasskeys] { showMoreAboutPasskeys.set(true); };
        } else if (std::holds_alternative<Source::Codes>(source_.value)) {
            action = [openURL] { openIfURL(openURL, verificationCodesSupportURL); };
        } else if (std::holds_alternative<Source::WiFi>(source_.value)) {
            action = [openURL] { openIfURL(openURL, wifiSettingsURL); };
        } else if (std::holds_alternative<Source::Security>(source_.value)) {
            // Each localisation may name its own page.
            action = [openURL] { openIfURL(openURL, text(securityRecommendationsPrivacyURL, "Security recommendations privacy page URL")); };
        }
        actions.push_back(Button(Text(*buttonTitle_), std::move(action)).accessibilityIdentifier("EmptyStateButton"));
    }
    Element page = ContentUnavailableView(Label(title_, symbolName_).lineLimit(std::nullopt), Text(message_), std::move(actions))
                       .accessibilityIdentifier("EmptyStateDetailView");
    // The sheet is up while the state holds a group. The list calls the callback when it is done,
    // whether by moving or by cancelling, and clearing the state closes the sheet.
    page = page.sheet(group.binding(), [group](const VXSharingGroup& g) {
        return Element(VXMoveAccountsList{g, VXMoveAccountsList::Context::default_, [group] { group.set(std::nullopt); }});
    });
    page = page.sheet(showMoreAboutPasskeys.binding(), [] { return Element(VXPasskeysLearnMoreView{}); });
    return page;
}
