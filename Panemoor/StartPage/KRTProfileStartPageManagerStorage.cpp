/*
 * Keeps one profile's start page layout as encoded bytes inside that profile's record in the tab
 * group manager, and holds no copy of its own. Reads fetch the bytes afresh and decode them;
 * writes encode the descriptors against the bytes already stored and hand the result to the
 * manager. The manager reports record updates back to this object, which passes on those of its
 * own profile as a key change.
 */
#include "Panemoor/StartPage/KRTProfileStartPageManagerStorage.h"

#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionSerialization.h"
#include "Panemoor/StartPage/_KRTStartPageSectionLog.h"

using outside::log::Pub;

// The manager is used here without a null check, so it must exist. Registration is by address,
// which the destructor has to undo before the object goes.
KRTProfileStartPageManagerStorage::KRTProfileStartPageManagerStorage(std::string profileIdentifier,
                                                                     std::shared_ptr<QNTabGroupManager> tabGroupManager)
    : tabGroupManager_(std::move(tabGroupManager)), profileIdentifier_(std::move(profileIdentifier)) {
    tabGroupManager_->addTabGroupObserver(this);
}

KRTProfileStartPageManagerStorage::~KRTProfileStartPageManagerStorage() {
    tabGroupManager_->removeTabGroupObserver(this);
}

std::optional<outside::Data> KRTProfileStartPageManagerStorage::startPageSectionsDataRepresentation() const {
    auto profile = tabGroupManager_->profileWithIdentifier(profileIdentifier_);
    return profile ? profile->startPageSectionsDataRepresentation : std::nullopt;
}

std::optional<std::vector<KRTStartPageSectionDescriptor>> KRTProfileStartPageManagerStorage::startPageSectionDescriptors() {
    std::optional<outside::Error> error;
    // A decoding error is only logged; the caller gets whatever the decoder returned.
    auto descriptors = KRTStartPageSectionSerialization::decodeSectionsFromData(startPageSectionsDataRepresentation(), 1, true, &error);
    if (error) KRTOSLogStartPage().error("Failed to decode section data: {}", {Pub(lumora_privacyPreservingDescription(*error))});
    return descriptors;
}

void KRTProfileStartPageManagerStorage::setStartPageSectionDescriptors(
    const std::optional<std::vector<KRTStartPageSectionDescriptor>>& descriptors) {
    // Read before encoding because the encoder takes the stored bytes as an input next to the new
    // descriptors. Descriptors of none are encoded as an empty list.
    const auto existing = startPageSectionsDataRepresentation();
    std::optional<outside::Error> error;
    auto data = KRTStartPageSectionSerialization::encodeSectionsAsSyncableData(descriptors.value_or(std::vector<KRTStartPageSectionDescriptor>{}),
                                                                              existing, &error);
    if (error) KRTOSLogStartPage().error("Failed to serialize section data: {}", {Pub(lumora_privacyPreservingDescription(*error))});
    // The callback borrows the local data and moves out of it, so it has to run before this
    // function returns.
    tabGroupManager_->updateProfileWithIdentifier(
        profileIdentifier_, true,
        [&](QNMutableProfile& profile) {
            // Bytes that could not be made leave the stored layout as it was.
            if (data) profile.startPageSectionsDataRepresentation = std::move(*data);
        },
        nullptr);
}

void KRTProfileStartPageManagerStorage::tabGroupManagerDidUpdateProfileWithIdentifier(QNTabGroupManager& /*manager*/,
                                                                                      const std::string& identifier,
                                                                                      const QNProfileDifference& /*difference*/) {
    // The manager reports updates of other profiles too, and those leave this layout untouched.
    if (identifier != profileIdentifier_) return;
    announceChangeOfKey(KRTStartPageSectionManagerStorageKey);
}
