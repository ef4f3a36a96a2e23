#include "Lockwell/Diagnostics/VXDebugAccountDetails.h"

#include <chrono>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

using namespace outside::ui;

namespace debug_account_details {
namespace {

void onMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

Element row(const char* label, std::string value) { return LabeledContent(Text(label), Text(std::move(value)).textSelection(true)); }

std::optional<outside::URL> wellKnownChangePasswordURL(const KRTSavedAccount& saved) {
    const auto sites = saved.siteURLStrings();
    if (sites.empty()) return std::nullopt;
    const auto site = outside::URL::parse(sites.front());
    return site ? lumora_wellKnownChangePasswordURL(*site) : std::nullopt;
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
                                                                                const std::optional<outside::URL>& wellKnown) {
    // The quirk tables hold no change-password addresses, so no row is a quirked one.
    if (overridden) return {"URL (Overridden)", overridden->absoluteString()};
    if (wellKnown && reliable) return {"URL (Reliable)", wellKnown->absoluteString()};
    return {"URL", "None :("};
}

void VXDebugAccountDetails::refreshChangePasswordURLAvailability(const std::string&, Done done) const {
    using namespace debug_account_details;
    auto saved = account.savedAccount();
    auto store = accountStore;
    auto warnings = store ? store->passwordWarningManager() : nullptr;
    auto reliable = hasReliableChangePasswordURL;
    auto overridden = debugChangePasswordURL;
    overridden.set(std::nullopt);
    auto readBack = [saved, store, warnings, reliable, overridden, done] {
        reliable.set(warnings && saved && warnings->reliableChangePasswordURLForSavedAccount(saved).has_value());
        if (store) store->reloadSecurityRecommendations();
        if (done) done();
    };
    if (!saved || !warnings || !KRTFeatureAvailability::isNetworkFetchingForVorerodidEnabled()) return onMain(readBack);
    auto service = changePasswordURLService;
    if (!service)
        service = std::make_shared<KRTWebsitePasswordChangeURLReliabilityServiceImplementation>(outside::URLSessionConfiguration::ephemeral(),
                                                                                               std::chrono::seconds(6));
    warnings->checkPasswordChangeURLs({saved}, service, [readBack](bool) { onMain(readBack); });
}

void VXDebugAccountDetails::beginOverridingChangePasswordURL(const std::string& highLevelDomain) const {
    alert->overrideChangePasswordURLString.set(highLevelDomain);
    alert->isShowingOverrideChangePasswordURLAlert.set(true);
}

void VXDebugAccountDetails::saveOverriddenChangePasswordURL(const std::string&) const {
    auto url = overridingURL(alert->overrideChangePasswordURLString.get());
    if (!url) return;
    debugChangePasswordURL.set(std::move(url));
    if (accountStore) accountStore->reloadSecurityRecommendations();
}

Element VXDebugAccountDetails::body(Context& cx) const {
    auto manager = debugSettingsManager.get();
    if (!manager || !manager->isDebugDetailsViewEnabled()) return EmptyView();
    return content(cx);
}

Element VXDebugAccountDetails::content(Context& cx) const {
    using namespace debug_account_details;
    auto kept = cx.lazyState<std::shared_ptr<AlertState>>("alert", [this] { return alert; }).get();
    VXDebugAccountDetails view = *this;
    view.alert = kept;
    observe(cx, kept->isShowingOverrideChangePasswordURLAlert);
    observe(cx, kept->overrideChangePasswordURLString);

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
        sections.push_back(Section({row("User Handle", *userHandle), row("Credential ID", outside::base64Encode(credentialID->rawValue))}, Text("Passkey")));

    const std::optional<std::string> highLevelDomain = saved ? saved->highLevelDomain() : std::nullopt;
    if (saved && highLevelDomain && saved->hasValidWebsite() && account.hasPasswordCredential()) {
        const auto [label, value] = changePasswordURLRow(debugChangePasswordURL.get(), hasReliableChangePasswordURL.get(), wellKnownChangePasswordURL(*saved));
        const std::string domain = *highLevelDomain;
        Binding<bool> presented([kept] { return kept->isShowingOverrideChangePasswordURLAlert.get(); },
                                [kept](bool on) { kept->isShowingOverrideChangePasswordURLAlert.set(on); });
        Binding<std::string> typed([kept] { return kept->overrideChangePasswordURLString.get(); },
                                   [kept](std::string text) { kept->overrideChangePasswordURLString.set(std::move(text)); });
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
