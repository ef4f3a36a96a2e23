// What this device knows of the sharing groups its saved accounts and passkeys may belong to:
// each group's identifier and display name, as group sharing last reported them. One
// process-wide provider (`sharedProvider`) keeps them in memory; whoever follows the device's
// group sharing replaces them as a whole (the authentication agent mirrors its sharing-group
// directory into it). The unshared group (KRTOngoingSharingGroupIDNone) is never a group.
//
// Thread-safe: one mutex guards the groups.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct KRTOngoingSharingGroup {
    std::string groupID;
    std::optional<std::string> displayName;
    friend bool operator==(const KRTOngoingSharingGroup&, const KRTOngoingSharingGroup&) = default;
};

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
    // Replaces the cache; groups without an identifier are left out.
    void setCachedGroups(const std::vector<KRTOngoingSharingGroup>& groups);
    // For the log: the provider and how many groups it holds.
    std::string description() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, KRTOngoingSharingGroup, std::less<>> groups_;
};
