#include "Outside/Velloway/Profiles/KRTProfileServices.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "Outside/Base/UUID.h"
#include "Outside/Log/Log.h"

namespace {

const outside::log::Handle& profileLog() {
    static const outside::log::Handle handle("com.zantic.Velloway", "Profiles");
    return handle;
}

}  // namespace

std::filesystem::path KRTProfileDataManager::directoryForProfileWithIdentifier(const std::string& profileIdentifier) const {
    // The identifier comes with a synced record: only a UUID may name a directory.
    auto uuid = outside::UUID::fromString(profileIdentifier);
    if (!uuid || root_.empty()) return {};
    return root_ / uuid->uuidString();
}

void KRTProfileDataManager::ensureProfileDirectoriesExistForProfileWithServerID(const std::string& serverID, const std::string& profileIdentifier) {
    const auto directory = directoryForProfileWithIdentifier(profileIdentifier);
    if (directory.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(root_, ec);
    if (!ec && ::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) ec = std::error_code(errno, std::generic_category());
    if (ec) profileLog().error("Could not make the data directory of profile {}: {}", {outside::log::Pub(serverID), outside::log::Pub(ec.message())});
}

void KRTProfileDataManager::didRemoveProfileWithServerID(const std::string& serverID, const std::string& profileIdentifier) {
    const auto directory = directoryForProfileWithIdentifier(profileIdentifier);
    if (directory.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(directory, ec);
    if (ec) profileLog().error("Could not remove the data directory of profile {}: {}", {outside::log::Pub(serverID), outside::log::Pub(ec.message())});
}
