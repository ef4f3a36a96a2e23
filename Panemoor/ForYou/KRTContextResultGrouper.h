// Groups items by the context result they belong to.
//
// An item type answers `groupContextResult()` with an optional outside::ambrel::ContextResult
// (or a pointer to one); items are held by shared pointer, and both the results and the items
// are kept strongly by the map. Runs on the caller's thread; keeps no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Outside/Ambrel/AmbrelContextClient.h"

class KRTContextResultGrouper {
public:
    template <typename Item>
    using Groups = std::unordered_map<outside::ambrel::ContextResult, std::unordered_set<std::shared_ptr<Item>>,
                                      outside::ambrel::ContextResultHash>;

    std::uint64_t minimumNumberOfItemsRequiredInGroup() const { return minimumNumberOfItemsRequiredInGroup_; }
    void setMinimumNumberOfItemsRequiredInGroup(std::uint64_t minimum) { minimumNumberOfItemsRequiredInGroup_ = minimum; }

    template <typename Item>
    Groups<Item> groupItems(const std::vector<std::shared_ptr<Item>>& items) const {
        Groups<Item> groups;
        for (const auto& item : items) {
            const auto& result = item->groupContextResult();
            if (!result) continue;
            groups[*result].insert(item);
        }
        for (auto group = groups.begin(); group != groups.end();) {
            if (group->second.size() < minimumNumberOfItemsRequiredInGroup_)
                group = groups.erase(group);
            else
                ++group;
        }
        return groups;
    }

private:
    std::uint64_t minimumNumberOfItemsRequiredInGroup_ = 1;
};
