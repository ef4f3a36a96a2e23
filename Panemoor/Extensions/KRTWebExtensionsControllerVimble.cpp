// Generated extensions in the web extensions controller: the records of the generated extension
// database are extra discovered extensions, the database's update notification keeps them
// current, and removing one with deletion from disk deletes its record.
#include <algorithm>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

using outside::Value;

namespace {

// The identifiers under `key`; a missing value, or one that is no list of identifiers, is none.
std::vector<std::string> identifiersUnder(const Value::Dictionary& details, const char* key) {
    auto found = details.find(key);
    if (found == details.end() || !found->second.asArray()) return {};
    std::vector<std::string> identifiers;
    for (const auto& item : *found->second.asArray()) {
        if (!item.asString()) return {};
        identifiers.push_back(*item.asString());
    }
    return identifiers;
}

}  // namespace

KRTExtensionPtr KRTWebExtensionsController::nsExtension(const KRTVimbleExtension& record) {
    const auto identifier = record.nsExtensionIdentifier();
    const auto& listed = allDiscoveredExtensions();
    auto same = std::find_if(listed.begin(), listed.end(), [&](const KRTExtensionPtr& e) {
        return isVimbleExtension(*e) && e->identifier() == identifier && e->bundleURL() == record.baseURL();
    });
    if (same != listed.end()) return *same;
    return vimbleExtensionAtURL(record.baseURL(), identifier, record.name());
}

std::vector<KRTExtensionPtr> KRTWebExtensionsController::vimbleExtensions() {
    const auto& database = KRTVimbleExtensionsDatabaseController::shared();
    if (!database) return {};
    std::vector<KRTExtensionPtr> extensions;
    for (const auto& record : database->extensions())
        if (record) extensions.push_back(nsExtension(*record));
    return extensions;
}

void KRTWebExtensionsController::findExtensions() {
    startObservingVimbleExtensionSyncUpdates();
    KRTExtensionsController::findExtensions();
}

void KRTWebExtensionsController::startObservingVimbleExtensionSyncUpdates() {
    const auto& database = KRTVimbleExtensionsDatabaseController::shared();
    if (!database || vimbleUpdatesObservation_.isActive()) return;
    // The database posts from its own queue; the controller lives on the main queue, so the
    // update is heard there. The subscription ends with the controller.
    vimbleUpdatesObservation_ = outside::NotificationCenter::defaultCenter().addObserver(
        KRTVimbleExtensionsDatabaseController::vimbleExtensionsDidUpdateNotification, database.get(), outside::dispatch::Queue::main(),
        [this](const outside::Notification& notification) { _handleVimbleExtensionsDidUpdate(notification); });
}

void KRTWebExtensionsController::_handleVimbleExtensionsDidUpdate(const outside::Notification& notification) {
    if (notification.details.empty()) return;
    const auto& database = KRTVimbleExtensionsDatabaseController::shared();
    // Added and updated ones are the database's records; deleted ones are what this controller
    // lists under their identifiers: generated ones, and the unpacked object of the staging
    // folder a kept extension was tried from.
    auto fromRecords = [&](const char* key) {
        std::vector<KRTExtensionPtr> extensions;
        const auto identifiers = identifiersUnder(notification.details, key);
        if (identifiers.empty() || !database) return extensions;
        const auto records = database->extensions();
        for (const auto& identifier : identifiers) {
            auto record = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r && r->nsExtensionIdentifier() == identifier; });
            if (record != records.end()) extensions.push_back(vimbleExtensionAtURL((*record)->baseURL(), identifier, (*record)->name()));
        }
        return extensions;
    };
    std::vector<KRTExtensionPtr> deleted;
    for (const auto& identifier : identifiersUnder(notification.details, KRTVimbleExtensionsDatabaseController::deletedExtensionsUserInfoKey))
        for (const auto& extension : allDiscoveredExtensions())
            if ((isVimbleExtension(*extension) || isUnpackedExtension(*extension)) && extension->identifier() == identifier) deleted.push_back(extension);
    _vimbleExtensionsDidUpdateWithAddedExtensions(fromRecords(KRTVimbleExtensionsDatabaseController::addedExtensionsUserInfoKey),
                                                  fromRecords(KRTVimbleExtensionsDatabaseController::updatedExtensionsUserInfoKey), deleted);
}

void KRTWebExtensionsController::deleteVimbleExtension(const KRTExtensionPtr& extension) {
    const auto& database = KRTVimbleExtensionsDatabaseController::shared();
    auto record = database && extension ? database->extensionWithFolder(extension->bundleURL()) : nullptr;
    if (!record || record->nsExtensionIdentifier() != extension->identifier()) {
        Velloway::intelligenceLog().error("Failed to find vimble extension for '{}'",
                                          {outside::log::Priv(extension ? extension->identifier() : std::string())});
        return;
    }
    // The database deletes on its own queue; the list follows its update notification. The sync
    // agent hears of the removal here, once the deletion is written, and not from the removal
    // itself as soon as it has asked for the deletion: told then, it could read the database
    // before the record is gone and keep the extension in the cloud until the next change.
    // The shared manager is made when there is none yet, so the notice is never dropped.
    database->deleteExtension(record, [] {
        outside::dispatch::Queue::main()->async([] {
            if (auto* cloud = KRTCloudExtensionStateManager::sharedManager()) cloud->userDidUpdateVimbleExtensionsDatabase();
        });
    });
}
