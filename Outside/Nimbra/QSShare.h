// Share records. A zone-wide share shares a whole record zone: it is a record of type
// QSRecordTypeShare with the fixed name QSRecordNameZoneWideShare in the zone it shares, saved
// and read like any record. Only the zone's owner saves it; the server names its participants
// (by the account their e-mail address belongs to), keeps their acceptance and gives it a link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Outside/Nimbra/QSRecord.h"

// The record name of every zone-wide share.
inline constexpr const char* QSRecordNameZoneWideShare = "qs.zoneShare";
// The field naming what kind of thing is shared (text).
inline constexpr const char* QSShareTypeKey = "qs.shareType";
// The field holding the share's title, as its owner shows it to the people invited (text).
inline constexpr const char* QSShareTitleKey = "qs.title";
// The field holding a small picture for the share (bytes).
inline constexpr const char* QSShareThumbnailImageDataKey = "qs.thumbnailImageData";
// The field telling what happens when a participant leaves the share (integer, one of the values
// below).
inline constexpr const char* QSShareParticipantSelfRemovalBehaviorKey = "qs.participantSelfRemovalBehavior";
enum class QSShareParticipantSelfRemovalBehavior : std::int64_t { Default = 0, Allowed = 1 };

inline QSRecord QSMakeZoneWideShare(const QSRecordZoneID& zone) {
    return QSRecord(QSRecordTypeShare, QSRecordID(QSRecordNameZoneWideShare, zone));
}

inline bool QSRecordIsShare(const QSRecord& record) { return record.recordType() == QSRecordTypeShare; }

// Removes the participant (by the e-mail address it was looked up with, else by identifier).
inline void QSShareRemoveParticipant(QSRecord& share, const QSShareParticipant& participant) {
    auto& list = share.participants();
    std::erase_if(list, [&](const QSShareParticipant& p) {
        const auto& email = participant.userIdentity.lookupInfo.emailAddress;
        if (!email.empty()) return p.userIdentity.lookupInfo.emailAddress == email;
        return !participant.participantID.empty() && p.participantID == participant.participantID;
    });
}

inline void QSShareAddParticipant(QSRecord& share, QSShareParticipant participant) {
    QSShareRemoveParticipant(share, participant);
    share.participants().push_back(std::move(participant));
}

// Everyone the share names, as the platform lists them: the owner first (when the server named
// one), then the participants in the share's order.
inline std::vector<QSShareParticipant> QSShareAllParticipants(const QSRecord& share) {
    std::vector<QSShareParticipant> all;
    if (share.owner()) all.push_back(*share.owner());
    all.insert(all.end(), share.participants().begin(), share.participants().end());
    return all;
}

// Whether two entries of a share stand for the same person (the server's participant IDs).
inline bool QSShareParticipantsAreSame(const QSShareParticipant& a, const QSShareParticipant& b) {
    return !a.participantID.empty() && a.participantID == b.participantID;
}
