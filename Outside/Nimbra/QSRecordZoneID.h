// Identifiers of the cloud record database: a record zone is named by its zone name and its
// owner; a record by its name inside a zone. Plain values, ordered and hashable.
#pragma once

#include <compare>
#include <string>

// The owner name that stands for "the account this device is signed in to".
inline constexpr const char* QSCurrentUserDefaultName = "__defaultOwner__";
// The zone every database has and nobody can delete.
inline constexpr const char* QSRecordZoneDefaultName = "_defaultZone";

struct QSRecordZoneID {
    std::string zoneName;
    std::string ownerName = QSCurrentUserDefaultName;

    QSRecordZoneID() = default;
    QSRecordZoneID(std::string zone, std::string owner = QSCurrentUserDefaultName)
        : zoneName(std::move(zone)), ownerName(std::move(owner)) {}

    // "<zone>:<owner>", used as the key of per-item errors.
    std::string description() const { return zoneName + ":" + ownerName; }

    friend auto operator<=>(const QSRecordZoneID&, const QSRecordZoneID&) = default;
    friend bool operator==(const QSRecordZoneID&, const QSRecordZoneID&) = default;
};

struct QSRecordID {
    std::string recordName;
    QSRecordZoneID zoneID;

    QSRecordID() = default;
    QSRecordID(std::string name, QSRecordZoneID zone = QSRecordZoneID(QSRecordZoneDefaultName))
        : recordName(std::move(name)), zoneID(std::move(zone)) {}

    // "<record>@<zone>:<owner>": the key of this record's entry among per-item errors.
    std::string description() const { return recordName + "@" + zoneID.description(); }

    friend auto operator<=>(const QSRecordID&, const QSRecordID&) = default;
    friend bool operator==(const QSRecordID&, const QSRecordID&) = default;
};
