#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreManager.h"

#include <cstdio>
#include <system_error>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"
#include "Plinthor/IdentityStore/XJCredentialIdentityStoreIdentifier.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStore.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreError.h"

using outside::log::Pub;
using outside::plinthor::credentialsLog;

namespace {
std::string queueLabel(const void* object) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", object);
    return std::string("com.zantic.Plinthor.XJExternalCredentialIdentityStoreManager.") + address;
}
}  // namespace

XJExternalCredentialIdentityStoreManager::XJExternalCredentialIdentityStoreManager(
    std::optional<std::filesystem::path> baseDirectory)
    : baseDirectory_(std::move(baseDirectory)), queue_(outside::dispatch::Queue::makeSerial(queueLabel(this))) {}

std::shared_ptr<XJExternalCredentialIdentityStoreManager> XJExternalCredentialIdentityStoreManager::sharedManager() {
    static const auto manager = std::make_shared<XJExternalCredentialIdentityStoreManager>();
    return manager;
}

std::filesystem::path XJExternalCredentialIdentityStoreManager::baseDirectory() const {
    return baseDirectory_ ? *baseDirectory_ : outside::xdg::dataHome();
}

std::optional<std::filesystem::path> XJExternalCredentialIdentityStoreManager::containerForCredentialIdentityStoreWithIdentifier(
    const std::string& identifier) const {
    if (!outside::plinthor::isSafeStoreIdentifier(identifier)) return std::nullopt;
    return baseDirectory() / "com.zantic.Keystile" / "CredentialProviders" /
           XJCredentialIdentityStoreIdentifierGetPathComponentRepresentation(identifier);
}

std::shared_ptr<XJExternalCredentialIdentityStore> XJExternalCredentialIdentityStoreManager::_credentialIdentityStoreWithIdentifier(
    const std::optional<std::string>& identifier) const {
    if (!identifier) return nullptr;
    auto container = containerForCredentialIdentityStoreWithIdentifier(*identifier);
    if (!container) return nullptr;
    auto identities = *container / "Identities";
    if (auto made = outside::createDirectories(*container); !made) {
        credentialsLog().error("Failed to create directory for identities database with error {}",
                               {Pub(made.error().debugDescription())});
        return nullptr;
    }
    return std::make_shared<XJExternalCredentialIdentityStore>(identities / XJExternalCredentialIdentityStore::databaseFileName);
}

void XJExternalCredentialIdentityStoreManager::getCredentialIdentityStoreWithIdentifier(
    std::optional<std::string> identifier,
    std::function<void(std::shared_ptr<XJExternalCredentialIdentityStore>)> completion) {
    if (!completion) return;
    queue_->async([self = shared_from_this(), identifier = std::move(identifier), completion = std::move(completion)] {
        completion(self->_credentialIdentityStoreWithIdentifier(identifier));
    });
}

void XJExternalCredentialIdentityStoreManager::removeCredentialIdentityStoreWithIdentifier(
    std::optional<std::string> identifier, std::function<void(bool, std::optional<outside::Error>)> completion) {
    if (!completion) completion = [](bool, std::optional<outside::Error>) {};
    queue_->async([self = shared_from_this(), identifier = std::move(identifier), completion = std::move(completion)] {
        auto container = identifier ? self->containerForCredentialIdentityStoreWithIdentifier(*identifier) : std::nullopt;
        if (!container) {
            completion(false, outside::Error(XJExternalCredentialIdentityStoreErrorDomain, XJExternalCredentialIdentityStoreErrorNoStore));
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(*container / "Identities", ec);
        if (ec && ec != std::errc::no_such_file_or_directory) {
            completion(false, outside::Error(std::string(outside::kPOSIXErrorDomain), ec.value()));
            return;
        }
        completion(true, std::nullopt);
    });
}
