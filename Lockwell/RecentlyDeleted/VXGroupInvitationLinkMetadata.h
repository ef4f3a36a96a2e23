// The link preview a message inviting people to a shared password group carries: the
// invitation's fallback link, with the group's identifier as the app link's parameter and the
// group's name, serialized as link metadata.
//
// Stateless; any thread.
#pragma once

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Base/Value.h"

// `VXSharingGroup::invitationLinkMetadata()` is defined here: the serialized metadata of the
// invitation's preview (LinkMetadata::archivedData). Every group gets the same link; only the
// parameters and the name tell groups apart.
