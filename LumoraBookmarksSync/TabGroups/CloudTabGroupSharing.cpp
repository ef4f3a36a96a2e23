#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSharing.h"

#include "Outside/Dispatch/Queue.h"

void CloudTabGroupSetRecordExpiration(QSRecord& record, double seconds, std::optional<outside::Date> now) {
    record.setObject(CloudTabGroupRecordExpirationDateKey, QSRecordValue(now.value_or(outside::dispatch::wallNow()).addingSeconds(seconds)));
}

void CloudTabGroupSetRecordLifetime(QSRecord& record, double seconds) {
    CloudTabGroupSetRecordExpiration(record, seconds);
    record.setExpirationAfterTimeInterval(static_cast<std::int64_t>(seconds));
}

std::optional<outside::Date> CloudTabGroupRecordExpirationDate(const QSRecord& record) {
    const QSRecordValue* value = record.objectForKey(CloudTabGroupRecordExpirationDateKey);
    return value ? value->asDate() : std::nullopt;
}

bool CloudTabGroupRecordIsExpired(const QSRecord& record, std::optional<outside::Date> now) {
    auto expiration = CloudTabGroupRecordExpirationDate(record);
    return expiration && *expiration <= now.value_or(outside::dispatch::wallNow());
}

std::string CloudTabGroupShareParticipantIdentifier(const QSShareParticipant& participant) {
    return participant.userIdentity.userRecordName.empty() ? participant.participantID : participant.userIdentity.userRecordName;
}
