/*
 * Turns flat lists of recent items into candidate topic groups, trims those groups, and reads the
 * per-profile record of hidden clusters that finished clusters are checked against. The item steps
 * pass shared pointers around, so filtering and sorting leave the items themselves untouched,
 * while assignTopicID changes them in place. The hidden reads build on each other:
 * filterClustersByHiddenTopics calls hiddenTopics, which calls storedHiddenClusters, and an absent
 * result at the bottom ends as no filtering at the top.
 */
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingClusteringSteps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/TabClustering/KRTTabClusteringKeys.h"
#include "Panemoor/ResumeBrowsing/_KRTResumeBrowsingLog.h"

namespace panemoor::resume_browsing {

using outside::log::Pub;

// Title and device form the key together, so one topic read on two devices gives two groups. Items
// keep their input order inside a group, but the map gives the groups no order of their own.
std::unordered_map<RemoteTabSortConfiguration, Items> groupRemoteItems(const Items& items) {
    std::unordered_map<RemoteTabSortConfiguration, Items> groups;
    for (const auto& item : items) groups[RemoteTabSortConfiguration{item->topicTitle(), item->deviceUUID()}].push_back(item);
    return groups;
}

// Titles are compared exactly: "Pasta Recipe" and "pasta recipe" are two groups.
std::unordered_map<std::string, Items> groupRecentlyClosedItems(const Items& items) {
    std::unordered_map<std::string, Items> groups;
    for (const auto& item : items) groups[item->topicTitle()].push_back(item);
    return groups;
}

void sortItemsByDateClosed(Items& items) {
    // Stands in for a missing date, so two undated items compare equal and the comparison stays a
    // valid ordering for the sort.
    const double distantPast = -std::numeric_limits<double>::max();
    std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
        const double da = a->dateClosed() ? a->dateClosed()->secondsSinceReferenceDate : distantPast;
        const double db = b->dateClosed() ? b->dateClosed()->secondsSinceReferenceDate : distantPast;
        return da > db;
    });
}

// Marks both neighbours of a close pair, then returns the first stretch of three or more marked
// items. Closing times 1000, 600 and 200 give two gaps of 400, both under 480, so all three are
// kept although the outer two lie 800 apart. With 1000, 600 and 100 the second gap is 500, only
// two are marked and the result is empty.
Items filterForTimeThreshold(const Items& items) {
    Items sorted = items;
    sortItemsByDateClosed(sorted);
    std::vector<bool> marked(sorted.size(), false);
    // The bound is written as i + 1 because size() - 1 would wrap to a huge unsigned number for an
    // empty list.
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        const auto first = sorted[i]->dateClosed();
        if (!first) continue;
        const auto second = sorted[i + 1]->dateClosed();
        // The infinite gap keeps an undated item from being marked next to the last dated one.
        const double gap = second ? first->secondsSince(*second) : std::numeric_limits<double>::infinity();
        if (std::fabs(gap) < kClosedTogetherSeconds) marked[i] = marked[i + 1] = true;
    }
    for (std::size_t start = 0; start < sorted.size();) {
        if (!marked[start]) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < sorted.size() && marked[end]) ++end;
        if (end - start >= 3) return Items(sorted.begin() + static_cast<std::ptrdiff_t>(start), sorted.begin() + static_cast<std::ptrdiff_t>(end));
        start = end;
    }
    return {};
}

Items dedupeItemsByURL(const Items& items) {
    std::unordered_set<outside::URL> seen;
    Items result;
    for (const auto& item : items) {
        if (seen.insert(item->url()).second) result.push_back(item);
    }
    return result;
}

void assignTopicID(const Items& items) {
    // One box per call, shared by all the items, so the members of a cluster can be matched by the
    // box they hold.
    auto box = std::make_shared<const UUIDBox>(UUIDBox{outside::UUID::random()});
    for (const auto& item : items) item->setTopicIDBox(box);
}

std::optional<HiddenClusters> storedHiddenClusters() { return storedHiddenClusters(*lumora_browserDefaults()); }

std::optional<HiddenClusters> storedHiddenClusters(const outside::Defaults& defaults) {
    auto stored = defaults.objectForKey(KRTResumeBrowsingHiddenClustersKey);
    if (!stored || !stored->asDictionary()) return std::nullopt;
    HiddenClusters hidden;
    for (const auto& [profile, inner] : *stored->asDictionary()) {
        // One malformed entry, here or among the dates below, rejects the whole record for every
        // profile rather than returning part of it.
        if (!inner.asDictionary()) return std::nullopt;
        // Indexing creates the profile's entry even when its inner dictionary is empty, so an
        // empty record stays distinct from an absent one.
        auto& entries = hidden[profile];
        for (const auto& [identifier, date] : *inner.asDictionary()) {
            auto when = date.asDate();
            if (date.type() != outside::Value::Type::Date || !when) return std::nullopt;
            entries[identifier] = *when;
        }
    }
    return hidden;
}

outside::Value hiddenClustersValue(const HiddenClusters& hidden) {
    outside::Value::Dictionary outer;
    for (const auto& [profile, entries] : hidden) {
        outside::Value::Dictionary inner;
        for (const auto& [identifier, date] : entries) inner.emplace(identifier, outside::Value(date));
        outer.emplace(profile, outside::Value(std::move(inner)));
    }
    return outside::Value(std::move(outer));
}

std::optional<std::unordered_set<std::string>> hiddenTopics(const std::string& profileIdentifier) {
    auto stored = storedHiddenClusters();
    if (!stored) {
        resumeBrowsingClusterManagerLog().info(
            "No hidden topics found for any profiles while attempting to get all hidden topics for the {} profile.", {Pub(profileIdentifier)});
        return std::nullopt;
    }
    auto found = stored->find(profileIdentifier);
    if (found == stored->end()) {
        resumeBrowsingClusterManagerLog().info("No hidden topics found for {} profile while attempting to get all hidden topics for the {} profile.",
                                               {Pub(profileIdentifier), Pub(profileIdentifier)});
        return std::nullopt;
    }
    std::unordered_set<std::string> identifiers;
    for (const auto& [identifier, date] : found->second) identifiers.insert(identifier);
    return identifiers;
}

std::vector<KRTResumeBrowsingClusterPtr> filterClustersByHiddenTopics(std::vector<KRTResumeBrowsingClusterPtr> clusters, const std::string& profileIdentifier) {
    auto hidden = hiddenTopics(profileIdentifier);
    if (!hidden) {
        resumeBrowsingClusterManagerLog().info("No hidden topics found for the {} profile while attempting to filter clusters by hidden topics.",
                                               {Pub(profileIdentifier)});
        return clusters;
    }
    // Erasing in place keeps the remaining clusters in their order.
    std::erase_if(clusters, [&](const auto& cluster) { return hidden->contains(cluster->identifier()); });
    return clusters;
}

void sortClustersByLastViewedDate(std::vector<KRTResumeBrowsingClusterPtr>& clusters) {
    std::stable_sort(clusters.begin(), clusters.end(), [](const auto& a, const auto& b) { return a->lastViewedDate() > b->lastViewedDate(); });
}

}  // namespace panemoor::resume_browsing
