// The user's groups as the process's sharing-group provider (KRTOngoingSharingGroupProvider)
// holds them: the password manager installs the profile's groups at start (those this device
// keeps, or those of the record server the profile is connected to) as the provider's source, and
// tells the provider of every change, so that the groups provider of the screens, the member data
// (which names a shared account's contributor from its group) and the tips all read the same
// groups and invitations.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Lockwell/Model/LocalSharingGroups.h"
#include "Outside/Vaultring/VaultringSharingGroup.h"

namespace outside::lockwell {

class RecordServerSharingGroups;

// Makes `groups` (read afresh at every question) the source of the shared sharing-group
// provider, and tells the provider after every change of the groups kept on this device. The
// current user's identifier is that of the member marked as the user in the first group that has
// one. There are no invitations.
void installSharingGroupsAsMemberDataSource(LocalSharingGroups groups = LocalSharingGroups::standard());

// Makes the groups and invitations of `connection`'s last snapshot (nothing is asked of the
// server at a question) the source of the shared sharing-group provider. The provider is told
// when a refresh brings other members' changes in, and after a change made in this process once
// a new snapshot (taken on a queue of its own) has it. When no snapshot has been read yet, one is
// read first on that queue and the source installed after it; one that fails is logged and
// reported to the provider (groupsFailedToLoad), and the source comes with the next snapshot
// that succeeds. The accounts of a record-server group name their contributor by address, so
// each participant is known by its handle there, and the current user by the connection's
// address.
void installRecordServerGroupsAsMemberDataSource(std::shared_ptr<RecordServerSharingGroups> connection);

// A stored group as a record of the group sharing: its identifier, name (none when empty) and
// members as participants, each with the handle, permission, invitation state and identifier it
// was stored with.
VaultringSharingGroup sharingGroupRecord(const VXSharingGroup& stored);
// A group of the record server as its record: as above, each participant known by its handle.
VaultringSharingGroup recordServerSharingGroupRecord(const VXSharingGroup& stored);

}  // namespace outside::lockwell
