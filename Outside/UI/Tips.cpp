/*
 * Keeps donations, displays and invalidations in three process-wide maps keyed by id, with one
 * mutex held during each access. Donations are only read back through donationCount, which a rule
 * can consult, while displays and invalidations decide eligibility directly. isEligible counts
 * nothing itself, so a showing weighs against the maximum only once recordDisplay is called.
 */
#include "Outside/UI/Tips.h"

#include <map>
#include <mutex>

namespace outside::ui::tips {

namespace {

struct Datastore {
    std::mutex mutex;
    std::map<std::string, std::int64_t> donations;
    std::map<std::string, std::int64_t> displays;
    std::map<std::string, InvalidationReason> invalidations;
};

Datastore& datastore() {
    static Datastore store;
    return store;
}

}  // namespace

void Event::donate() const {
    std::lock_guard lock(datastore().mutex);
    ++datastore().donations[id_];
}

std::int64_t Event::donationCount() const {
    std::lock_guard lock(datastore().mutex);
    auto found = datastore().donations.find(id_);
    return found == datastore().donations.end() ? 0 : found->second;
}

bool isEligible(const std::string& tipID, const std::vector<Rule>& rules, std::optional<MaxDisplayCount> maximum) {
    {
        std::lock_guard lock(datastore().mutex);
        if (datastore().invalidations.contains(tipID)) return false;
        if (maximum && datastore().displays[tipID] >= maximum->count) return false;
    }
    // The lock is released by now: a rule may call donationCount, which takes the same
    // non-recursive mutex. A rule with an empty function counts as unmet, and an empty list
    // passes.
    for (const auto& rule : rules) {
        if (!rule.isSatisfied || !rule.isSatisfied()) return false;
    }
    return true;
}

void recordDisplay(const std::string& tipID) {
    std::lock_guard lock(datastore().mutex);
    ++datastore().displays[tipID];
}

void invalidate(const std::string& tipID, InvalidationReason reason) {
    std::lock_guard lock(datastore().mutex);
    // emplace leaves an existing entry alone, so the first reason stays.
    datastore().invalidations.emplace(tipID, reason);
}

std::optional<InvalidationReason> invalidationReason(const std::string& tipID) {
    std::lock_guard lock(datastore().mutex);
    auto found = datastore().invalidations.find(tipID);
    if (found == datastore().invalidations.end()) return std::nullopt;
    return found->second;
}

void resetDatastore() {
    std::lock_guard lock(datastore().mutex);
    datastore().donations.clear();
    datastore().displays.clear();
    datastore().invalidations.clear();
}

}  // namespace outside::ui::tips
