// What this device knows of the sharing groups its saved accounts and passkeys may belong to:
// each group's identifier, display name and participants, and the identifier the current user
// has in them, as group sharing last reported them. One process-wide provider
// (`sharedProvider`) answers for the process. Whoever follows the device's group sharing
// keeps it: either by replacing the cached groups as a whole (the authentication agent
// mirrors its sharing-group directory into it), or, where the groups live elsewhere in the
// process already (the password manager's group sharing), by installing a source that the
// provider asks at each question instead. The unshared group (KRTOngoingSharingGroupIDNone)
// is never a group.
//
// Thread-safe: one mutex guards the groups, the source and the waiting tasks; a source is asked,
// and a task run, outside it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Vaultring/VaultringSharingGroup.h"

// The groups and their members as the group sharing reports them.
using KRTOngoingSharingGroupParticipant = VaultringSharingParticipant;
using KRTOngoingSharingGroup = VaultringSharingGroup;

class KRTOngoingSharingGroupProvider {
public:
    // The process's one provider, made on first use from any thread.
    static const std::shared_ptr<KRTOngoingSharingGroupProvider>& sharedProvider();

    KRTOngoingSharingGroupProvider() = default;
    KRTOngoingSharingGroupProvider(const KRTOngoingSharingGroupProvider&) = delete;
    KRTOngoingSharingGroupProvider& operator=(const KRTOngoingSharingGroupProvider&) = delete;

    // The group with this identifier as last reported; nothing for an unknown group or the
    // unshared one.
    std::optional<KRTOngoingSharingGroup> cachedGroupWithID(std::string_view groupID) const;
    // Every cached group, by identifier.
    std::vector<KRTOngoingSharingGroup> cachedGroups() const;
    // The identifier the current user has in the groups; nothing when not known.
    std::optional<std::string> currentUserParticipantID() const;
    // Whether the groups have been loaded at least once (a cache was set or a source
    // installed); false before that and while they could not be loaded.
    bool hasLoadedGroups() const;
    // Replaces the cache; groups without an identifier are left out.
    void setCachedGroups(const std::vector<KRTOngoingSharingGroup>& groups);
    void setCurrentUserParticipantID(std::optional<std::string> participantID);

    // Where the groups live when a host keeps them itself: asked at each question in place of
    // the cache (an empty member: the cache answers that question).
    struct Source {
        std::function<std::vector<KRTOngoingSharingGroup>()> groups;
        std::function<std::optional<std::string>()> currentUserParticipantID;
    };
    // Installs `source` (a default one: the cache answers again).
    void setSource(Source source);
    // Runs `task` on `queue` once the groups are loaded: at once when they are (a cache was set
    // or a source installed), else when whoever keeps them sets them. When they could not be
    // loaded (groupsFailedToLoad), the task gets that error instead.
    void performTaskOnceGroupsAreLoadedOnQueue(outside::dispatch::QueuePtr queue, std::function<void(std::optional<outside::Error>)> task);
    // Whoever keeps the groups could not load them: the tasks waiting, and those that come
    // until groups are set, get `error`.
    void groupsFailedToLoad(outside::Error error);
    // For the log: the provider and how many groups it holds.
    std::string description() const;

private:
    Source source() const;

    mutable std::mutex mutex_;
    std::map<std::string, KRTOngoingSharingGroup, std::less<>> groups_;
    std::optional<std::string> currentUserParticipantID_;
    Source source_;
    // Nothing: not loaded yet; an empty error: loaded; else why they could not be.
    std::optional<std::optional<outside::Error>> loaded_;
    std::vector<std::pair<outside::dispatch::QueuePtr, std::function<void(std::optional<outside::Error>)>>> waiting_;
    void finishLoading(std::optional<outside::Error> error);
};
