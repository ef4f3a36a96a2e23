// One profile's start page layout, kept in the profile's record of the tab group store so that
// it travels with the profile. The section manager reads and writes it through the storage
// protocol; a change of the profile's record (made here, or arriving through the store) is
// announced as a change of KRTStartPageSectionManagerStorageKey, which makes the manager read
// the layout again. A stored layout that cannot be read is logged and read as none, so the
// manager shows its default layout.
//
// No lock and no queue of its own: used on the main queue, where the tab group store tells
// its observers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionManagerStorage.h"

class KRTProfileStartPageManagerStorage : public QNTabGroupManagerObserver, public KRTStartPageSectionManagerStorage {
public:
    KRTProfileStartPageManagerStorage(std::string profileIdentifier, std::shared_ptr<QNTabGroupManager> tabGroupManager);
    ~KRTProfileStartPageManagerStorage() override;
    KRTProfileStartPageManagerStorage(const KRTProfileStartPageManagerStorage&) = delete;
    KRTProfileStartPageManagerStorage& operator=(const KRTProfileStartPageManagerStorage&) = delete;

    const std::shared_ptr<QNTabGroupManager>& tabGroupManager() const { return tabGroupManager_; }
    const std::string& profileIdentifier() const { return profileIdentifier_; }

    // The profile's stored layout bytes; none for an unknown profile or one without a layout.
    std::optional<outside::Data> startPageSectionsDataRepresentation() const;

    std::optional<std::vector<KRTStartPageSectionDescriptor>> startPageSectionDescriptors() override;
    // Stores the layout in the profile's record. When it cannot be encoded the error is
    // logged and the record keeps its previous layout.
    void setStartPageSectionDescriptors(const std::optional<std::vector<KRTStartPageSectionDescriptor>>& descriptors) override;
    std::optional<std::vector<std::string>> skyledgerSectionOrder() override { return std::nullopt; }
    void setSkyledgerSectionOrder(const std::optional<std::vector<std::string>>& /*order*/) override {}

    void tabGroupManagerDidUpdateProfileWithIdentifier(QNTabGroupManager& manager, const std::string& identifier,
                                                       const QNProfileDifference& difference) override;

private:
    std::shared_ptr<QNTabGroupManager> tabGroupManager_;
    std::string profileIdentifier_;
};
