#include "Lockwell/Diagnostics/VXDebugAccountDetails.h"

#include <chrono>
#include <type_traits>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Dispatch/Queue.h"
#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyEndpointsService.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

using namespace outside::ui;

namespace debug_account_details {
namespace {

void onMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

Element row(const char* label, std::string value) { return LabeledContent(Text(label), Text(std::move(value)).textSelection(true)); }

using Entry = KRTPasswordManagerWebsiteMetadataEntry;
using EntryPtr = KRTPasswordManagerWebsiteMetadataStore::EntryPtr;

// The domain's entry (a new one when it has none), handed to `then` on the main queue.
void fetchEntry(const std::shared_ptr<KRTPasswordManagerWebsiteMetadataStore>& store, const std::string& domain,
                std::function<void(Entry)> then) {
    store->metadataForDomain(domain, [then = std::move(then)](EntryPtr entry) {
        onMain([then, entry] { then(entry ? *entry : Entry()); });
    });
}

void saveEntry(const std::shared_ptr<KRTPasswordManagerWebsiteMetadataStore>& store, Entry entry, const std::string& domain,
               std::function<void()> then) {
    // Whether the entry was stored is not looked at: what follows runs either way.
    store->saveMetadataEntry(std::move(entry), domain, [then = std::move(then)](bool) { onMain(then); });
}

}  // namespace
}  // namespace debug_account_details

std::optional<outside::URL> VXDebugAccountDetails::overridingURL(const std::string& text) {
    const std::string candidate = text.find("://") == std::string::npos ? "https://" + text : text;
    // The scheme as typed: "HTTPS" is not "https".
    if (candidate.compare(0, 8, "https://") != 0) return std::nullopt;
    auto url = outside::URL::parse(candidate);
    if (!url || url->scheme() != "https") return std::nullopt;
    return url;
}

std::pair<std::string, std::string> VXDebugAccountDetails::changePasswordURLRow(const std::optional<outside::URL>& overridden, bool reliable,
                                                                                const std::optional<outside::URL>& quirked,
                                                                                const std::optional<outside::URL>& wellKnown) {
    if (overridden) return {"URL (Overridden)", overridden->absoluteString()};
    if (quirked) return {std::string("URL (") + (reliable ? "Reliable" : "Will Be Reliable") + ") [Quirked]", quirked->absoluteString()};
    if (wellKnown && reliable) return {"URL (Reliable)", wellKnown->absoluteString()};
    return {"URL", "None :("};
}

namespace debug_account_details {
namespace {

void refreshNow(const VXDebugAccountDetails& details, const std::string& highLevelDomain) {
    auto metadata = Entry::store(false);
    auto saved = details.account.savedAccount();
    auto store = details.accountStore;
    auto quirks = details.autoFillQuirksManager.get();
    auto reliable = details.hasReliableChangePasswordURL;
    auto overridden = details.debugChangePasswordURL;
    // A new probing service for each refresh.
    std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityService> service = std::make_shared<KRTWebsitePasswordChangeURLReliabilityServiceImplementation>(
        KRTWebsitePasskeyEndpointsService::veilrouteURLSessionConfiguration(), std::chrono::seconds(6));
    auto readBack = [metadata, highLevelDomain, store, reliable, overridden] {
        fetchEntry(metadata, highLevelDomain, [store, reliable, overridden](Entry entry) {
            reliable.set(entry.hasReliableChangePasswordURL());
            overridden.set(entry.debugChangePasswordURL());
            if (store) store->reloadSecurityRecommendations();
        });
    };
    auto check = [metadata, saved, quirks, service, readBack] {
        auto manager = KRTWebsitePasswordChangeURLReliabilityManager::make(KRTSavedAccountStore::sharedStore(), quirks, metadata, service,
                                                                           KRTFeatureAvailability::isNetworkFetchingForVorerodidEnabled(),
                                                                           VXDebugAccountDetails::kRefreshBatchSize, VXDebugAccountDetails::kRefreshInterval);
        std::vector<KRTSavedAccountPtr> accounts;
        if (saved) accounts.push_back(saved);
        manager->checkPasswordChangeURLs(std::move(accounts), nullptr, [manager, readBack] { onMain(readBack); });
    };
    // Forgetting the override and when the site was last checked has the check ask it again.
    fetchEntry(metadata, highLevelDomain, [metadata, highLevelDomain, check](Entry entry) {
        entry.setDebugChangePasswordURL(std::nullopt);
        entry.setChangePasswordURLReliabilityDateLastRefreshed(std::nullopt);
        saveEntry(metadata, std::move(entry), highLevelDomain, check);
    });
}

void saveOverrideNow(const VXDebugAccountDetails& details, const std::string& highLevelDomain) {
    auto url = VXDebugAccountDetails::overridingURL(details.overrideChangePasswordURLString->get());
    if (!url) return;
    auto metadata = Entry::store(false);
    auto store = details.accountStore;
    auto overridden = details.debugChangePasswordURL;
    // Only the override changes: the entry's reliability date stays.
    fetchEntry(metadata, highLevelDomain, [metadata, highLevelDomain, url = *url, store, overridden](Entry entry) {
        entry.setDebugChangePasswordURL(url);
        saveEntry(metadata, std::move(entry), highLevelDomain, [url, store, overridden] {
            overridden.set(url);
            if (store) store->reloadSecurityRecommendations();
        });
    });
}

// Each action is a main-queue task of its own, started under the dependencies bound now.
void startTask(std::function<void()> work) {
    outside::dispatch::Queue::main()->async(VXDependencyStoreProxy::carryingCurrent(std::move(work)));
}

}  // namespace
}  // namespace debug_account_details

void VXDebugAccountDetails::refreshChangePasswordURLAvailability(const std::string& highLevelDomain) const {
    debug_account_details::startTask([details = *this, highLevelDomain] { debug_account_details::refreshNow(details, highLevelDomain); });
}

void VXDebugAccountDetails::beginOverridingChangePasswordURL(const std::string& highLevelDomain) const {
    overrideChangePasswordURLString->set(highLevelDomain);
    isShowingOverrideChangePasswordURLAlert->set(true);
}

void VXDebugAccountDetails::saveOverriddenChangePasswordURL(const std::string& highLevelDomain) const {
    debug_account_details::startTask([details = *this, highLevelDomain] { debug_account_details::saveOverrideNow(details, highLevelDomain); });
}

Element VXDebugAccountDetails::body(Context& cx) const {
    auto manager = debugSettingsManager.get();
    if (!manager || !manager->isDebugDetailsViewEnabled()) return EmptyView();
    return content(cx);
}

Element VXDebugAccountDetails::content(Context& cx) const {
    using namespace debug_account_details;
    // The two view states, each kept for the view's life.
    VXDebugAccountDetails view = *this;
    auto keep = [&cx](const char* name, auto& state) {
        using State = std::remove_reference_t<decltype(state)>;
        state = cx.lazyState<State>(name, [&state] { return state; }).get();
    };
    keep("isShowingOverrideChangePasswordURLAlert", view.isShowingOverrideChangePasswordURLAlert);
    keep("overrideChangePasswordURLString", view.overrideChangePasswordURLString);
    const auto showing = view.isShowingOverrideChangePasswordURLAlert;
    const auto typedText = view.overrideChangePasswordURLString;
    observe(cx, *showing);
    observe(cx, *typedText);
    // The section is drawn again after every change the account store announces.
    if (accountStore) observe(cx, accountStore->objectWillChange);

    const KRTSavedAccountPtr saved = account.savedAccount();
    const VXAccount::MockData* mock = saved ? nullptr : account.mockData();
    using GroupID = KRTSavedAccount::GroupID;
    using CredentialID = KRTSavedAccount::PasskeyCredentialID;
    std::vector<Element> sections;

    std::vector<Element> identifiers;
    identifiers.push_back(row("Unique ID", saved && !saved->uniqueIdentifier().empty() ? saved->uniqueIdentifier() : account.id()));
    const std::optional<GroupID> group = saved ? saved->sharedGroupID() : mock ? mock->groupID : std::optional<GroupID>();
    if (group) identifiers.push_back(row("Group ID", group->rawValue));
    sections.push_back(Section(std::move(identifiers), Text("Debug UI")));

    const bool hasPasskey = saved ? (saved->credentialTypes() & KRTSavedAccountCredentialTypePasskey) != 0 : mock && mock->passkeyCredentialID.has_value();
    const std::optional<std::string> userHandle = saved ? saved->passkeyUserHandle() : mock ? mock->passkeyUserHandle : std::optional<std::string>();
    const std::optional<CredentialID> credentialID =
        saved ? saved->passkeyCredentialID() : mock ? mock->passkeyCredentialID : std::optional<CredentialID>();
    if (hasPasskey && userHandle && credentialID)
        sections.push_back(Section({row("User Handle", *userHandle), row("Credential ID", credentialID->rawValue)}, Text("Passkey")));

    const std::optional<std::string> highLevelDomain = saved ? saved->highLevelDomain() : std::nullopt;
    if (saved && highLevelDomain && saved->hasValidWebsite() && account.hasPasswordCredential()) {
        const std::string domain = *highLevelDomain;
        const auto quirks = autoFillQuirksManager.get();
        const auto quirked = quirks ? quirks->changePasswordURLManager()->changePasswordURLForHighLevelDomain(domain) : std::nullopt;
        const auto wellKnownText = saved->wellKnownChangePasswordURL();
        const auto wellKnown = wellKnownText ? outside::URL::parse(*wellKnownText) : std::nullopt;
        const auto [label, value] = changePasswordURLRow(debugChangePasswordURL.get(), hasReliableChangePasswordURL.get(), quirked, wellKnown);
        Binding<bool> presented([showing] { return showing->get(); }, [showing](bool on) { showing->set(on); });
        Binding<std::string> typed([typedText] { return typedText->get(); },
                                   [typedText](std::string text) { typedText->set(std::move(text)); });
        sections.push_back(Section({LabeledContent(Text(label), Text(value).textSelection(true)),
                                    Button("Refresh Availability", [view, domain] { view.refreshChangePasswordURLAvailability(domain); }),
                                    Button("Override Change Password URL", [view, domain] { view.beginOverridingChangePasswordURL(domain); })},
                                   Text("Automatic Security Upgrades"))
                               .alert("Override Change Password URL", presented,
                                      {TextField("URL", typed).style("autocorrectionDisabled", true),
                                       Button("Set", [view, domain] { view.saveOverriddenChangePasswordURL(domain); }),
                                       Button("Cancel", [] {}, ButtonRole::cancel)}));
    }
    return Group(std::move(sections));
}
