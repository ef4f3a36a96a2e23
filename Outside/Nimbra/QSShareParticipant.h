// A participant of a share, as the share's owner and the other participants see it: the
// participant's identifier within the share and the person's user identity. Value types.
#pragma once

#include <optional>
#include <string>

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
    bool operator==(const QSUserIdentity&) const = default;
};

struct QSShareParticipant {
    std::string participantID;
    QSUserIdentity userIdentity;
    bool operator==(const QSShareParticipant&) const = default;
};
