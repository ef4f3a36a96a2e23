/*
 * Routes a resource key or a link to a change of the shared navigation state. revealElementForKey
 * moves to the main queue, where reveal tries the fixed page names, then an account's details,
 * then a verification-code link, then a password manager link, and logs a key that none of them
 * takes. The two link handlers can also be called directly. Pages are shown by replacing the whole
 * navigation path, an empty one meaning the top, while shared accounts and verification-code links
 * are left in a context field of the state.
 */
#include "Lockwell/Links/VXExtensionCoordinator.h"

#include "Lockwell/AppState/VXOTPAuthHandlerMigration.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/AccountsList/VXAccountsListModel.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXSystemSettingsNavigationManager.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Plinthor/Sharing/XJSharablePassword.h"

using outside::log::Hashed;
using outside::log::Priv;
using Destination = VXSystemSettingsNavigationDestination;

namespace {

// The equals sign belongs to the prefix: a bare "ShowDetails" does not match and goes on to the
// link checks.
constexpr std::string_view kShowDetailsPrefix = "ShowDetails=";

// An absent key gives nullopt, but a key stored with an empty value gives "", which the callers
// treat as present.
std::optional<std::string> parameter(const KRTPasswordManagerURL::Parameters& parameters, std::string_view key) {
    auto it = parameters.find(key);
    return it == parameters.end() ? std::nullopt : std::optional<std::string>(it->second);
}

}  // namespace

// The coordinator has to be owned by a shared_ptr, since revealElementForKey calls
// shared_from_this, which throws otherwise. The constructor is private, so std::make_shared can't
// reach it and plain new is used.
std::shared_ptr<VXExtensionCoordinator> VXExtensionCoordinator::make(std::shared_ptr<VXPasswordManagerState> appState) {
    return std::shared_ptr<VXExtensionCoordinator>(new VXExtensionCoordinator(std::move(appState)));
}

VXExtensionCoordinator::VXExtensionCoordinator(std::shared_ptr<VXPasswordManagerState> appState) : appState_(std::move(appState)) {}

// Hands out a reference of its own, so the host stays alive for the caller even if another thread
// replaces it right afterwards.
std::shared_ptr<outside::desktop::SettingsExtensionHost> VXExtensionCoordinator::settingsHost() const {
    std::lock_guard lock(hostMutex_);
    return settingsHost_;
}

VXExtensionCoordinator::~VXExtensionCoordinator() { VXSystemSettingsNavigationManager::clearCurrent(appState_.get()); }

void VXExtensionCoordinator::setSettingsHost(std::shared_ptr<outside::desktop::SettingsExtensionHost> host) {
    // Held over the registration as well as the assignment, so that two threads can't leave a host
    // set with the state unregistered, or the reverse. The mutex is not recursive: nothing called
    // from here may ask for settingsHost() again.
    std::lock_guard lock(hostMutex_);
    // While a host shows the pane, the pane's path is the one to keep valid.
    if (host) VXSystemSettingsNavigationManager::setCurrent(appState_);
    else VXSystemSettingsNavigationManager::clearCurrent(appState_.get());
    settingsHost_ = std::move(host);
}

// Runs the body at once on the calling thread. The check matters because calling an empty
// std::function throws.
void VXExtensionCoordinator::willSelect(std::function<void()> body) {
    if (body) body();
}

void VXExtensionCoordinator::revealElementForKey(const std::string& key) {
    // A key may carry a link with an account's identifier or a shared password's sealed data:
    // never written in clear, not even with private logging on (a salted hash, so that the
    // records of one key can still be told apart from another's).
    KRTLog::vorerodid().info("Reveal element: {}", {Hashed(key)});
    // The block holds the coordinator and a copy of the key, because both the caller's reference
    // and its last shared_ptr may be gone by the time the queue gets to it.
    outside::dispatch::Queue::main()->async([self = shared_from_this(), key] { self->reveal(key); });
}

void VXExtensionCoordinator::reveal(const std::string& key) {
    auto& path = appState_->systemSettingNavigationPath;
    if (key == "Security") return path.set({Destination::securityRecommendations()});
    if (key == "Options") return path.set({Destination::passwordOptions()});
    if (key == "Tallykeep") return path.set({});
    if (key == "RecentlyDeleted") return path.set({Destination::recentlyDeleted()});

    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // "ShowDetails=abc%20d" passes "abc d" on. If the rest can't be decoded, the key is still
    // tried as a link below.
    if (key.rfind(kShowDetailsPrefix, 0) == 0) {
        if (auto serialized = outside::percentDecode(std::string_view(key).substr(kShowDetailsPrefix.size()))) {
            showDetails(*serialized);
            return;
        }
    }
    // Tried on the key as it came, before any decoding: an escaped "%26" inside a set-up link
    // would otherwise turn into "&" and cut a parameter in two.
    if (auto url = outside::URL::parse(key)) {
        if (url->scheme() == "otpauth" || url->scheme() == "zantic-otpauth") {
            handleOTPAuthURL(*url, std::nullopt);
            return;
        }
    }
    if (auto decoded = outside::percentDecode(key)) {
        if (auto url = outside::URL::parse(*decoded); url && KRTPasswordManagerURL::urlIsPasswordManagerURL(*url)) {
            handlePasswordManagerURL(*url);
            return;
        }
    }
    KRTLog::vorerodid().error("Unrecognized resource key: {}", {Priv(key)});
}

// An identifier that can't be decoded, a missing store and an unknown account all end here without
// a change. The path is emptied only once the account is found, so a stale link leaves the current
// page alone. The sheet is given the list's own id for the account, not the stable identifier from
// the link.
void VXExtensionCoordinator::showDetails(const std::string& serializedStableID) {
    auto stableID = KRTSavedAccount::StableID::decode(serializedStableID);
    if (!stableID) return;
    auto accountStore = VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).get();
    if (!accountStore) return;
    for (const auto& account : accountStore->accounts.get()) {
        auto saved = account.savedAccount();
        if (saved && saved->stableID() == *stableID) {
            appState_->systemSettingNavigationPath.set({});
            appState_->mainAccountDetailsSheetController()->accountIDForPresentedDetailsSheet.set(account.id());
            return;
        }
    }
}

void VXExtensionCoordinator::handlePasswordManagerURL(const outside::URL& url) {
    // A URL that yields no dictionary is handled like a link without parameters and leads to the
    // top page.
    const auto parameters = KRTPasswordManagerURL::dictionaryWithPasswordManagerURL(url).value_or(KRTPasswordManagerURL::Parameters{});

    if (auto query = parameter(parameters, KRTPasswordManagerURLSearchQueryKey)) {
        appState_->systemSettingNavigationPath.set({});
        auto list = appState_->mainAccountsListModel();
        // The search text has to be in place before the list is asked for its single match. The
        // answer overwrites the sheet's identifier whatever it is.
        list->setSearchText(*query);
        appState_->mainAccountDetailsSheetController()->accountIDForPresentedDetailsSheet.set(list->singlePrimaryListAccountID());
        return;
    }

    auto encrypted = parameter(parameters, KRTPasswordManagerURLEncryptedPasswordDataKey);
    auto keyReference = parameter(parameters, KRTPasswordManagerURLEncryptionKeyReferenceKey);
    // Both parts are needed, and each step that fails falls through instead of returning. A link
    // with bad Base64 that also names a sharing group therefore still opens the group.
    if (encrypted && keyReference) {
        auto data = outside::base64Decode(*encrypted);
        auto reference = outside::base64Decode(*keyReference);
        if (data && reference) {
            if (auto password = XJSharablePassword::sharablePasswordFromEncryptedData(*data, *reference)) {
                appState_->inboundSharableAccountContext.set(VXInboundSharableAccountContext{std::move(password)});
                return;
            }
        }
    }

    if (auto group = parameter(parameters, KRTPasswordManagerURLSharingGroupIDKey)) {
        appState_->sharingGroupIDToPresent.set(KRTSavedAccount::GroupID{*group});
        return;
    }

    auto& path = appState_->systemSettingNavigationPath;
    // Only a link with no parameters at all goes to the top. One whose parameters are all unknown
    // runs through the checks below and leaves the path as it is.
    if (parameters.empty()) return path.set({});
    if (KRTPasswordManagerURL::isPasswordManagerSecurityRecommendationsResourceDictionary(parameters)) {
        return path.set({Destination::securityRecommendations()});
    }
    if (KRTPasswordManagerURL::isPasswordManagerPasswordOptionsResourceDictionary(parameters)) return path.set({Destination::passwordOptions()});
    if (KRTPasswordManagerURL::isPasswordManagerRecentlyDeletedResourceDictionary(parameters)) return path.set({Destination::recentlyDeleted()});
    if (auto details = parameter(parameters, KRTPasswordManagerURLShowDetailsKey)) showDetails(*details);
}

void VXExtensionCoordinator::handleOTPAuthURL(const outside::URL& url, const std::optional<outside::URL>& pageURL) {
    // Migration is tried only when the app is installed. A true result means that the link has
    // been dealt with, so it must not also be left in the state for this interface to present.
    if (KRTFeatureAvailability::isTallykeepAppInstalled() && VXOTPAuthHandlerMigration::shared()->migrateDefaultOTPAuthHandlerWithURL(url.absoluteString())) {
        return;
    }
    appState_->inboundOTPAuthURLContext.set(VXInboundOTPAuthURLContext{url, pageURL});
}
