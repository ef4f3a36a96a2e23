// A tab group manager over no store: it answers the tab groups, removed tab groups and
// profiles a test gives it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"

// Answers tab group and profile lookups from public containers that a test fills directly; the
// base class gets a null pointer. Both UUID lookups share one search, so a group is live or
// removed purely by the map that holds it. Answers are copies, so later changes to the containers
// leave them as they were.
class FakeTabGroupManager : public QNTabGroupManager {
public:
    FakeTabGroupManager() : QNTabGroupManager(nullptr) {}

    static QNTabGroup group(std::string uuid, std::string profile, bool isLocal, bool isNamed, bool isPrivateBrowsing = false) {
        QNTabGroup made;
        made.uuid = std::move(uuid);
        made.profileIdentifier = std::move(profile);
        made.isLocal = isLocal;
        made.isNamed = isNamed;
        made.isPrivateBrowsing = isPrivateBrowsing;
        return made;
    }

    std::optional<QNProfile> profileWithIdentifier(const std::string& identifier) const override {
        // A listed identifier gives a profile with nothing but that identifier filled in.
        if (!profiles.contains(identifier)) return std::nullopt;
        return QNProfile{identifier, {}, std::nullopt, {}};
    }
    std::optional<QNTabGroup> tabGroupWithUUID(const std::string& uuid) const override { return find(groups, uuid); }
    std::optional<QNTabGroup> removedTabGroupWithUUID(const std::string& uuid) const override { return find(removed, uuid); }
    // The count stands apart from the profiles set: listing P1 there still leaves zero named
    // profiles.
    std::vector<QNProfile> namedProfiles() const override { return std::vector<QNProfile>(namedCount); }

    std::map<std::string, QNTabGroup> groups, removed;
    std::set<std::string> profiles;
    std::size_t namedCount = 0;

private:
    static std::optional<QNTabGroup> find(const std::map<std::string, QNTabGroup>& in, const std::string& uuid) {
        auto it = in.find(uuid);
        return it == in.end() ? std::nullopt : std::optional(it->second);
    }
};
