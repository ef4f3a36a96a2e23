/*
 * Keeps a profile's data directory and its per-site preferences in step with profiles coming and
 * going. The directory half turns an identifier into a path and then makes or deletes it; both
 * operations pass the same identifier check, so an identifier it turns down leaves the disk
 * untouched. The preference half is asynchronous: the store answers through callbacks, and
 * forgetting a profile is one read followed by one removal for each matching domain. Failures are
 * logged, not returned to the caller.
 */
#include "Outside/Velloway/Profiles/KRTProfileServices.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "Outside/Base/UUID.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/SyncSupport/KRTPerSitePreferencesSQLiteStore.h"

namespace {

const outside::log::Handle& profileLog() {
    static const outside::log::Handle handle("com.zantic.Velloway", "Profiles");
    return handle;
}

}  // namespace

std::filesystem::path KRTProfileDataManager::directoryForProfileWithIdentifier(const std::string& profileIdentifier) const {
    // The identifier comes with a synced record: only a UUID may name a directory.
    auto uuid = outside::UUID::fromString(profileIdentifier);
    // An empty root is turned down too, since joining onto it would give a path relative to the
    // working directory.
    if (!uuid || root_.empty()) return {};
    // The name comes from the parsed UUID and not from the incoming text, so making and removing
    // agree on one spelling.
    return root_ / uuid->uuidString();
}

void KRTProfileDataManager::ensureProfileDirectoriesExistForProfileWithServerID(const std::string& serverID, const std::string& profileIdentifier) {
    const auto directory = directoryForProfileWithIdentifier(profileIdentifier);
    if (directory.empty()) return;
    std::error_code ec;
    // Only the root and its parents are made here, with default permissions. The last level is
    // left to mkdir, which takes a mode, so the directory is owner-only from the moment it exists.
    std::filesystem::create_directories(root_, ec);
    // EEXIST counts as success, so repeated calls do nothing; a directory that is already there
    // keeps its mode.
    if (!ec && ::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) ec = std::error_code(errno, std::generic_category());
    if (ec) profileLog().error("Could not make the data directory of profile {}: {}", {outside::log::Pub(serverID), outside::log::Pub(ec.message())});
}

void KRTProfileDataManager::didRemoveProfileWithServerID(const std::string& serverID, const std::string& profileIdentifier) {
    const auto directory = directoryForProfileWithIdentifier(profileIdentifier);
    if (directory.empty()) return;
    std::error_code ec;
    // A directory that is already gone is not an error for remove_all, so a second removal logs
    // nothing.
    std::filesystem::remove_all(directory, ec);
    if (ec) profileLog().error("Could not remove the data directory of profile {}: {}", {outside::log::Pub(serverID), outside::log::Pub(ec.message())});
}

KRTProfilePreferenceManager::KRTProfilePreferenceManager(std::shared_ptr<KRTPerSitePreferencesSQLiteStore> store,
                                                         std::shared_ptr<const KRTProfileProvider> profileProvider)
    : store_(std::move(store)), profileProvider_(std::move(profileProvider)) {}

void KRTProfilePreferenceManager::getAllDomainsConfiguredForPreference(const std::string& preference,
                                                                       std::function<void(const std::string& domain)> block) const {
    if (!store_) return;
    store_->getAllDomainsConfiguredForPreference(preference, [preference, block = std::move(block)](std::set<std::string> domains, bool ok) {
        if (!ok) profileLog().error("Could not read the domains of preference {}", {outside::log::Pub(preference)});
        for (const auto& domain : domains) block(domain);
    });
}

void KRTProfilePreferenceManager::valueOfPreference(const std::string& preference, const std::string& domain,
                                                    std::function<void(std::optional<outside::Value>)> completion) const {
    // Here the completion runs before this returns, on the caller's thread and not on the store's
    // queue.
    if (!store_) return completion(std::nullopt);
    store_->getPreferenceValue(preference, domain, std::move(completion));
}

void KRTProfilePreferenceManager::didRemoveProfileWithIdentifier(const std::string& identifier, bool hasMultipleProfiles) {
    didRemoveProfileWithIdentifier(identifier, hasMultipleProfiles, nullptr);
}

void KRTProfilePreferenceManager::didRemoveProfileWithIdentifier(const std::string& identifier, bool hasMultipleProfiles,
                                                                 std::function<void()> completion) {
    if (!store_) {
        if (completion) completion();
        return;
    }
    store_->getAllPreferenceInformationForPreference(
        kProfilePreferenceName, [store = store_, identifier, hasMultipleProfiles, completion](std::vector<KRTPerSitePreferencesSQLiteStore::PreferenceInformation> all,
                                                                                            bool ok) {
            if (!ok) profileLog().error("Could not read the profile preference to forget profile {}", {outside::log::Pub(identifier)});
            std::vector<std::optional<std::string>> domains;
            for (const auto& information : all) {
                const std::string* named = information.value.asString();
                // With a.com set to P1 and b.com to P2, removing P1 takes only a.com while other
                // profiles remain, and both when none do. A value that is not a string matches no
                // profile, so it goes only in the second case.
                if (!hasMultipleProfiles || (named && *named == identifier)) domains.push_back(information.domain);
            }
            // With no removals to wait for, no callback would bring the count to zero, so the
            // completion has to run here.
            if (domains.empty()) {
                if (completion) completion();
                return;
            }
            // Each removal leaves a tombstone for a synced value, so the other devices forget it too.
            auto left = std::make_shared<std::size_t>(domains.size());
            for (const auto& domain : domains) {
                store->removePreferenceValue(kProfilePreferenceName, domain, [identifier, left, completion](bool removed) {
                    if (!removed) profileLog().error("Could not forget a site of profile {}", {outside::log::Pub(identifier)});
                    if (--*left == 0 && completion) completion();
                });
            }
        });
}
