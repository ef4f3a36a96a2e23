// What the command line cannot do with shared groups, for the two-profile test: as the profile
// of this process's home (connected with `lumora-passwords connect-groups`),
//   create NAME ADDRESS   make a group and invite ADDRESS to edit it; prints the group's identifier
//   accept GROUP          accept the invitation to GROUP
//   leave GROUP           leave GROUP, as the group's "Leave Group" in the window does
//   delete GROUP          delete GROUP for everyone, as its "Delete Group" in the window does
#include <cstdio>
#include <string>

#include "Lockwell/GroupManagement/VXGroupManagerMain.h"
#include "Lockwell/Model/GroupAccountSync.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

int main(int argc, char** argv) {
    using outside::sealedrecords::SharedGroups;
    const std::string command = argc > 1 ? argv[1] : "";
    auto connection = outside::lockwell::RecordServerSharingGroups::shared();
    if (!connection) return std::fputs("groups helper: the profile is not connected\n", stderr), 1;
    if (command == "create" && argc == 4) {
        auto group = connection->service().createGroup(argv[2], {{argv[3], SharedGroups::Permission::readWrite, {}, {}}});
        if (!group) return std::fprintf(stderr, "groups helper: %s\n", group.error().debugDescription().c_str()), 1;
        std::printf("%s\n", group->id.c_str());
        return 0;
    }
    if (command == "accept" && argc == 3) {
        auto accepted = connection->service().acceptInvitation(argv[2]);
        if (!accepted) return std::fprintf(stderr, "groups helper: %s\n", accepted.error().debugDescription().c_str()), 1;
        return 0;
    }
    if ((command == "leave" || command == "delete") && argc == 3) {
        // As the window's sequence: the user's own accounts go back first, then the window's
        // group manager leaves (deletes) on the profile's connection, which the app installs as
        // the group sharing's service.
        VaultringSharingGroupManager::setGroupService(outside::lockwell::RecordServerSharingGroups::groupService(
            connection, KRTSavedAccountStore::sharedStore(),
            outside::lockwell::GroupAccountSync::stateFileFor(outside::vaultring::Vaultring::defaultDirectory())));
        VXGroupManagerMain manager;
        outside::Status ended = outside::Error("groups helper", 1);
        auto done = [&](outside::Status status) {
            ended = std::move(status);
            outside::dispatch::stopMain();
        };
        const KRTSavedAccount::GroupID id{argv[2]};
        KRTSavedAccountStore::sharedStore()->moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID(
            id.rawValue, false, [&, id](bool moved) {
                outside::dispatch::Queue::main()->async([&, id, moved] {
                    if (!moved) return done(outside::Error("groups helper: the accounts did not move back", 2));
                    if (command == "leave") manager.leaveGroup(id, done);
                    else manager.deleteGroup(id, done);
                });
            });
        outside::dispatch::runMain();
        if (!ended) return std::fprintf(stderr, "groups helper: %s\n", ended.error().debugDescription().c_str()), 1;
        return 0;
    }
    return std::fputs("usage: groups-helper create NAME ADDRESS | accept GROUP | leave GROUP | delete GROUP\n", stderr), 64;
}
