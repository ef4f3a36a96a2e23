// The details model of a selection that may mix accounts and Wi-Fi networks: the item
// identifiers and the kind of list they come from, fixed at creation; a new selection means a
// new model.
//
// Queue contract: main queue only.
#pragma once

#include <memory>
#include <set>

#include "Lockwell/AppInfrastructure/VXItem.h"

enum class VXItemDetailsContext { accountsList, invitations, recentlyDeleted, securityRecommendations, passkeys, verificationCodes, wifi };

class VXMultipleItemsDetailsModel {
public:
    static std::shared_ptr<VXMultipleItemsDetailsModel> make(std::set<VXItem::ID> itemIDs, VXItemDetailsContext context) {
        return std::shared_ptr<VXMultipleItemsDetailsModel>(new VXMultipleItemsDetailsModel(std::move(itemIDs), context));
    }

    const std::set<VXItem::ID>& itemIDs() const { return itemIDs_; }
    VXItemDetailsContext context() const { return context_; }

private:
    VXMultipleItemsDetailsModel(std::set<VXItem::ID> ids, VXItemDetailsContext context) : itemIDs_(std::move(ids)), context_(context) {}

    std::set<VXItem::ID> itemIDs_;
    VXItemDetailsContext context_;
};
