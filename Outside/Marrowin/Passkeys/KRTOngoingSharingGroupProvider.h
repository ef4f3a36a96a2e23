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
// Subscribers (addSubscriber) hear of every change of the cached state: a new cache, a new
// source, or a source whose groups or invitations changed (groupsDidChange). The provider holds
// them weakly, so a subscriber that is released hears nothing more and is forgotten.
//
// Thread-safe: one mutex guards the groups, the source, the subscribers and the waiting tasks; a
// source is asked, a subscriber told and a task run outside it.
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

class KRTOngoingSharingGroupProvider;

// Told by the provider, with the provider itself, whenever its cached groups or invitations
// change; on whichever thread made the change.
class KRTOngoingSharingGroupProviderSubscriber {
public:
    virtual ~KRTOngoingSharingGroupProviderSubscriber() = default;
    virtual void groupProviderReceivedUpdates(const std::shared_ptr<KRTOngoingSharingGroupProvider>& provider) = 0;
};

// Owned through a shared pointer wherever it has subscribers: it hands itself to them.
class KRTOngoingSharingGroupProvider : public std::enable_shared_from_this<KRTOngoingSharingGroupProvider> {
public:
    // The process's one provider, made on first use from any thread.
    static const std::shared_ptr<KRTOngoingSharingGroupProvider>& sharedProvider();

    KRTOngoingSharingGroupProvider() = default;
    KRTOngoingSharingGroupProvider(const KRTOngoingSharingGroupProvider&) = delete;
    KRTOngoingSharingGroupProvider& operator=(const KRTOngoingSharingGroupProvider&) = delete;

    // The group with this identifier as last reported; nothing for an unknown group or the
    // unshared one.
    std::optional<KRTOngoingSharingGroup> cachedGroupWithID(std::string_view groupID) const;
    // Every cached group, by identifier (a source's in its own order).
    std::vector<KRTOngoingSharingGroup> cachedGroups() const;
    // The groups the user is invited to and has not joined, in the source's order; none
    // without a source (the agent's mirrored directory holds only groups the user is in).
    std::vector<KRTOngoingSharingGroup> cachedInvitations() const;
    // The identifier the current user has in the groups; nothing when not known.
    std::optional<std::string> currentUserParticipantID() const;
    // Whether the groups have been loaded at least once (a cache was set or a source
    // installed); false before that and while they could not be loaded.
    bool hasLoadedGroups() const;
    // Replaces the cache, and tells the subscribers; groups without an identifier are left out.
    void setCachedGroups(const std::vector<KRTOngoingSharingGroup>& groups);
    void setCurrentUserParticipantID(std::optional<std::string> participantID);
    // A group just created here joins the cache at once (replacing a cached group with its
    // identifier), before group sharing reports it, and the subscribers are told; one without
    // an identifier is left out. An installed source still answers in place of the cache.
    void addNewGroupToCachedGroups(const KRTOngoingSharingGroup& group);

    // Where the groups live when a host keeps them itself: asked at each question in place of
    // the cache (an empty member: the cache answers that question).
    struct Source {
        std::function<std::vector<KRTOngoingSharingGroup>()> groups;
        std::function<std::optional<std::string>()> currentUserParticipantID;
        std::function<std::vector<KRTOngoingSharingGroup>()> invitations = {};
    };
    // Installs `source` (a default one: the cache answers again), and tells the subscribers.
    void setSource(Source source);
    // Whoever keeps the groups in a source says they (or the invitations) changed: the
    // subscribers are told.
    void groupsDidChange();

    // `subscriber` hears of every change from now on, for as long as it lives elsewhere (the
    // provider keeps it weakly). Adding one twice tells it once.
    void addSubscriber(const std::shared_ptr<KRTOngoingSharingGroupProviderSubscriber>& subscriber);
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
    // Those still alive are told of changes, in the order they subscribed.
    std::vector<std::weak_ptr<KRTOngoingSharingGroupProviderSubscriber>> subscribers_;
    void finishLoading(std::optional<outside::Error> error);
    void tellSubscribers();
};
