// One record of the cloud record database: a type, an identifier, typed fields, and fields
// kept apart as encrypted values. `recordChangeTag` is the server's version of the record the
// client last saw; a save that carries an outdated tag fails with ServerRecordChanged and
// the server's current record. A plain value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Outside/Nimbra/QSRecordValue.h"
#include "Outside/Nimbra/QSRecordZoneID.h"
#include "Outside/Nimbra/QSShareParticipant.h"

// The record type of a share record.
inline constexpr const char* QSRecordTypeShare = "qs.share";

class QSRecord {
public:
    using Fields = std::map<std::string, QSRecordValue, std::less<>>;

    QSRecord() = default;
    QSRecord(std::string recordType, QSRecordID recordID)
        : recordType_(std::move(recordType)), recordID_(std::move(recordID)) {}

    const std::string& recordType() const { return recordType_; }
    const QSRecordID& recordID() const { return recordID_; }
    const std::optional<std::string>& recordChangeTag() const { return recordChangeTag_; }
    void setRecordChangeTag(std::optional<std::string> tag) { recordChangeTag_ = std::move(tag); }
    std::optional<outside::Date> creationDate() const { return creationDate_; }
    std::optional<outside::Date> modificationDate() const { return modificationDate_; }
    void setServerDates(outside::Date created, outside::Date modified) {
        creationDate_ = created;
        modificationDate_ = modified;
    }
    // The device that saved the version the server holds.
    const std::string& lastModifiedDevice() const { return lastModifiedDevice_; }
    void setLastModifiedDevice(std::string d) { lastModifiedDevice_ = std::move(d); }
    // The user record name of the account that saved that version (empty in the public database).
    const std::string& lastModifiedUserRecordName() const { return lastModifiedUserRecordName_; }
    void setLastModifiedUserRecordName(std::string name) { lastModifiedUserRecordName_ = std::move(name); }
    // The user record name of the account that first saved the record (empty in the public
    // database), kept by the server across every later save.
    const std::string& creatorUserRecordName() const { return creatorUserRecordName_; }
    void setCreatorUserRecordName(std::string name) { creatorUserRecordName_ = std::move(name); }
    // When the server deletes the record, for a version saved with an expiry; none otherwise.
    const std::optional<outside::Date>& expirationDate() const { return expirationDate_; }
    void setExpirationDate(std::optional<outside::Date> date) { expirationDate_ = date; }
    // Whether that time has come by `now`: until the server removes it, an expired record can
    // still be handed out.
    bool isExpired(outside::Date now) const { return expirationDate_ && expirationDate_->secondsSinceReferenceDate <= now.secondsSinceReferenceDate; }

    // Asks the server to delete the record this many seconds after this save (none: kept until
    // deleted). Sent with a save only: the server keeps the expiry, not the request, so a
    // record read back carries none, and saving it again without one keeps it for good.
    const std::optional<std::int64_t>& expirationAfterTimeInterval() const { return expirationAfterTimeInterval_; }
    void setExpirationAfterTimeInterval(std::optional<std::int64_t> seconds) { expirationAfterTimeInterval_ = seconds; }

    const std::optional<QSReference>& parent() const { return parent_; }
    void setParent(std::optional<QSReference> p) { parent_ = std::move(p); }
    // The share record that shares this record's zone or hierarchy, if any.
    const std::optional<QSReference>& share() const { return share_; }
    void setShare(std::optional<QSReference> s) { share_ = std::move(s); }

    // Of a share record: its participants (the owner not among them) and the link the server
    // gave it.
    const std::vector<QSShareParticipant>& participants() const { return participants_; }
    std::vector<QSShareParticipant>& participants() { return participants_; }
    const std::string& shareURL() const { return shareURL_; }
    void setShareURL(std::string url) { shareURL_ = std::move(url); }
    // What people who are not participants may do with the share's link; None unless set.
    QSShareParticipantPermission publicPermission() const { return publicPermission_; }
    void setPublicPermission(QSShareParticipantPermission p) { publicPermission_ = p; }
    // Of a share record the server handed out: the zone's owner (role Owner) and the
    // participant that is the account asking (the owner or one of the participants); none
    // when the asker is neither. Both are the server's to name; what a device sends is ignored.
    const std::optional<QSShareParticipant>& owner() const { return owner_; }
    void setOwner(std::optional<QSShareParticipant> p) { owner_ = std::move(p); }
    const std::optional<QSShareParticipant>& currentUserParticipant() const { return currentUserParticipant_; }
    void setCurrentUserParticipant(std::optional<QSShareParticipant> p) { currentUserParticipant_ = std::move(p); }

    const Fields& values() const { return values_; }
    Fields& values() { return values_; }
    const Fields& encryptedValues() const { return encryptedValues_; }
    Fields& encryptedValues() { return encryptedValues_; }

    const QSRecordValue* objectForKey(std::string_view key) const;
    void setObject(std::string key, std::optional<QSRecordValue> value);
    // Every field name, plain and encrypted, in order.
    std::vector<std::string> allKeys() const;

    friend bool operator==(const QSRecord&, const QSRecord&) = default;

private:
    std::string recordType_;
    QSRecordID recordID_;
    std::optional<std::string> recordChangeTag_;
    std::optional<outside::Date> creationDate_;
    std::optional<outside::Date> modificationDate_;
    std::string lastModifiedDevice_;
    std::string lastModifiedUserRecordName_;
    std::string creatorUserRecordName_;
    std::optional<outside::Date> expirationDate_;
    std::optional<std::int64_t> expirationAfterTimeInterval_;
    std::optional<QSReference> parent_;
    std::optional<QSReference> share_;
    std::vector<QSShareParticipant> participants_;
    std::string shareURL_;
    QSShareParticipantPermission publicPermission_ = QSShareParticipantPermission::None;
    std::optional<QSShareParticipant> owner_;
    std::optional<QSShareParticipant> currentUserParticipant_;
    Fields values_;
    Fields encryptedValues_;
};
