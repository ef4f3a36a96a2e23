// A participant of a share, as the share's owner and the other participants see it: the
// participant's identifier within the share and the person's user identity. Value types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"

// How the person was looked up when invited; either may be empty.
struct QSUserIdentityLookupInfo {
    std::string emailAddress;
    std::string phoneNumber;
    bool operator==(const QSUserIdentityLookupInfo&) const = default;
};

struct QSUserIdentity {
    std::string userRecordName;  // empty until the person accepted
    std::string givenName;
    std::string familyName;
    QSUserIdentityLookupInfo lookupInfo;
    // The identifier of the person's entry in this device's contacts, when one matched.
    std::optional<std::string> contactIdentifier;
    // Set by the server: whether the person has an account of the record server.
    bool hasNimbraAccount = false;
    bool operator==(const QSUserIdentity&) const = default;
};

enum class QSShareParticipantRole : std::int64_t { Unknown = 0, Owner = 1, PrivateUser = 3, PublicUser = 4 };
enum class QSShareParticipantPermission : std::int64_t { Unknown = 0, None = 1, ReadOnly = 2, ReadWrite = 3 };
enum class QSShareParticipantAcceptanceStatus : std::int64_t { Unknown = 0, Pending = 1, Accepted = 2, Removed = 3 };

struct QSShareParticipant {
    std::string participantID;
    QSUserIdentity userIdentity;
    QSShareParticipantRole role = QSShareParticipantRole::Unknown;
    QSShareParticipantPermission permission = QSShareParticipantPermission::Unknown;
    // Set by the server from whether the person accepted.
    QSShareParticipantAcceptanceStatus acceptanceStatus = QSShareParticipantAcceptanceStatus::Unknown;
    // Set by the server: when the share first listed the person (for its owner, when the share
    // was made); none for people listed by servers of before.
    std::optional<outside::Date> dateAddedToShare;
    // Asks the server, when the share is saved, to void the person's earlier invitations.
    bool wantsNewInvitationToken = false;
    // Whether the person administers the organisation their account belongs to. The record
    // server's accounts are single people (its account table holds a name, an address and the
    // identity generation only), so it is false for everyone this server names.
    bool isOrgAdminUser = false;
    bool operator==(const QSShareParticipant&) const = default;
};
