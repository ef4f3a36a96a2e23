// The sharing groups the agent has heard of: each group's identifier and display name, as the
// secure item store's group sharing last reported them to the sharing-groups service (a group
// that members were added to is recorded, a group the user departed is forgotten). The
// agent's login choices take group names from the core library's sharing group provider,
// into which the directory copies its groups when it opens and after each change.
//
// Kept in one JSON file, {"groups": {"<groupID>": {"displayName": "…"}}}, written atomically
// (0600) after each change and read at creation with size and depth limits. A file that does
// not parse is reported once and never overwritten: the directory then lives in memory only,
// and the provider's groups count as failed to load until the first change.
//
// Thread-safe: one mutex guards the groups and the file.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"

namespace outside::keystile {

using SharingGroup = KRTOngoingSharingGroup;

class SharingGroupDirectory {
public:
    // With an empty path the directory is kept in memory only. With a provider, the provider's
    // cache follows the directory (the agent's: KRTOngoingSharingGroupProvider::sharedProvider()).
    explicit SharingGroupDirectory(std::filesystem::path file = {}, std::shared_ptr<KRTOngoingSharingGroupProvider> provider = nullptr);
    // <cacheHome>/com.zantic.Pinhallow.Keyminder/SharingGroups.json
    static std::filesystem::path defaultFile();
    // The agent's directory: in the default file, filling the process's shared provider.
    static const std::shared_ptr<SharingGroupDirectory>& shared();

    std::optional<SharingGroup> cachedGroupWithID(const std::string& groupID) const;
    std::vector<SharingGroup> cachedGroups() const;
    // The empty identifier (the user's own, unshared items) is never a group.
    Status recordGroup(SharingGroup group);
    Status forgetGroup(const std::string& groupID);
    // Group updates as the sharing-groups service receives them (see
    // HZCredentialSharingGroupsNotificationManager): a group members were added to is recorded
    // with its name, a departed group forgotten; other infos are passed over. A failed save is
    // logged.
    void recordGroupUpdates(const Value::Array& infos);

private:
    // Reads the file, once, at creation; an error when it exists but cannot be read.
    Status load();
    Status saveLocked() const;
    void mirrorLocked() const;

    std::filesystem::path file_;
    const std::shared_ptr<KRTOngoingSharingGroupProvider> provider_;
    mutable std::mutex mutex_;
    std::map<std::string, SharingGroup> groups_;
    // False when the file on disk could not be read: it is left as it is.
    bool mayWrite_ = true;
};

}  // namespace outside::keystile
