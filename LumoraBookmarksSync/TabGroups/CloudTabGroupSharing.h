// What sharing a tab group and publishing presence share: the records' types, names and
// lifetimes, and how a record's lifetime is kept. A record's end travels with it as the
// "ExpirationDate" field, and every reader treats a record past it as gone; a record the server
// is to delete at its end is also saved with that expiry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/Support/KRTProfileIdentifiers.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Nimbra/QSShareParticipant.h"

inline constexpr const char* CloudTabGroupPresenceRecordType = "TabGroupTabParticipantPresence";
inline constexpr const char* CloudTabGroupPrivatePresenceRecordName = "UserTabGroupPresence";
inline constexpr const char* CloudTabGroupSharedPresenceRecordNamePrefix = "UserPresence_";
inline constexpr const char* CloudTabGroupRecordExpirationDateKey = "ExpirationDate";

// Lifetimes, in seconds: the private lock record, a shared presence record (prolonged when less
// than the margin is left) and a migration tombstone left in the main zone.
inline constexpr double kCloudTabGroupPrivatePresenceLifetime = 15552000;
inline constexpr double kCloudTabGroupSharedPresenceLifetime = 1800;
inline constexpr double kCloudTabGroupSharedPresenceProlongMargin = 600;
inline constexpr double kCloudTabGroupMigrationTombstoneLifetime = 432000;
// A lock record untouched this long may be taken over by another device of the user.
inline constexpr double kCloudTabGroupPresenceLockStealAge = 60;

// `now` is the dispatch clock's wall date unless given.
void CloudTabGroupSetRecordExpiration(QSRecord& record, double seconds, std::optional<outside::Date> now = std::nullopt);
// The readable end and the server's expiry together: the server deletes the record `seconds`
// after this save unless it is saved again.
void CloudTabGroupSetRecordLifetime(QSRecord& record, double seconds);
std::optional<outside::Date> CloudTabGroupRecordExpirationDate(const QSRecord& record);
bool CloudTabGroupRecordIsExpired(const QSRecord& record, std::optional<outside::Date> now = std::nullopt);

// A participant as presence records and the collection name it: the user's record name once the
// person accepted, else the share's identifier for the person.
std::string CloudTabGroupShareParticipantIdentifier(const QSShareParticipant& participant);

// Operation group kinds of sharing and presence.
inline constexpr std::int64_t kCloudTabGroupOperationGroupKindBeginSharing = 290;
inline constexpr std::int64_t kCloudTabGroupOperationGroupKindAcceptShareMetadata = 291;
inline constexpr std::int64_t kCloudTabGroupOperationGroupKindAcceptShareURL = 292;
inline constexpr std::int64_t kCloudTabGroupOperationGroupKindAddParticipants = 293;
inline constexpr std::int64_t kCloudTabGroupOperationGroupKindPresence = 294;

// Bounds on a share link and an invitation token handed in from outside.
inline constexpr std::size_t kCloudTabGroupMaximumShareURLLength = 2048;
inline constexpr std::size_t kCloudTabGroupMaximumInvitationTokenLength = 4096;

