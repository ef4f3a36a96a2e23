// Record zones, change tokens, subscriptions, operation groups and configurations of the
// cloud record database. Plain values.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Nimbra/QSRecordZoneID.h"

struct QSRecordZone {
    QSRecordZoneID zoneID;
    // How many devices have saved to or fetched from the zone.
    std::int64_t deviceCount = 0;
    // Saves of several records into the zone succeed or fail together.
    bool atomic = true;

    QSRecordZone() = default;
    explicit QSRecordZone(QSRecordZoneID id) : zoneID(std::move(id)) {}
    friend bool operator==(const QSRecordZone&, const QSRecordZone&) = default;
};

// An opaque position in a zone's or a database's change history, as the server gave it.
struct QSServerChangeToken {
    std::string opaque;
    friend bool operator==(const QSServerChangeToken&, const QSServerChangeToken&) = default;
};

// What the pushes of a subscription carry. The server's pushes are hints without a payload for
// the user, that is silent (content-available) pushes, whatever a subscription asks; the server
// keeps what was asked and answers it with the subscription.
struct QSNotificationInfo {
    bool shouldSendContentAvailable = false;
    friend bool operator==(const QSNotificationInfo&, const QSNotificationInfo&) = default;
};

struct QSSubscription {
    enum class Kind { Database, RecordZone };
    std::string subscriptionID;
    Kind kind = Kind::Database;
    std::optional<QSRecordZoneID> zoneID;  // RecordZone subscriptions only
    std::optional<QSNotificationInfo> notificationInfo = std::nullopt;
    friend bool operator==(const QSSubscription&, const QSSubscription&) = default;
};

enum class QSAccountStatus : std::int64_t {
    CouldNotDetermine = 0,
    Available = 1,
    Restricted = 2,
    NoAccount = 3,
    TemporarilyUnavailable = 4,
};

// What the server says of the signed-in account.
struct QSAccountInfo {
    QSAccountStatus accountStatus = QSAccountStatus::CouldNotDetermine;
    // Whether encrypted fields may be used (the account has its end-to-end identities).
    bool supportsDeviceToDeviceEncryption = false;
    // The record name of the signed-in user (what other accounts see as the owner of its zones).
    std::string userRecordName;
};

enum class QSDatabaseScope : std::int64_t { Public = 1, Private = 2, Shared = 3 };

enum class QSRecordSavePolicy : std::int64_t { IfServerRecordUnchanged = 0, ChangedKeys = 1, AllKeys = 2 };

class QSContainer;

struct QSOperationConfiguration {
    enum class QualityOfService : std::int64_t { Background = 9, Utility = 17, Default = -1, UserInitiated = 25, UserInteractive = 33 };
    // The container the operation's requests are for: an operation given no database of its own
    // runs against this container's private database.
    std::shared_ptr<QSContainer> container;
    QualityOfService qualityOfService = QualityOfService::Default;
    std::chrono::milliseconds timeoutIntervalForRequest = std::chrono::seconds(60);
};

// Describes a set of operations to the server (logs, expected sizes); no effect on results.
struct QSOperationGroup {
    enum class TransferSize : std::int64_t { Unknown = 0, Kilobytes = 1, Megabytes = 2, TensOfMegabytes = 3 };
    std::string name;
    std::string operationGroupID;
    TransferSize expectedSendSize = TransferSize::Unknown;
    TransferSize expectedReceiveSize = TransferSize::Unknown;
    std::int64_t quantity = 0;
    // The configuration of each operation of the group that was given none of its own.
    QSOperationConfiguration defaultConfiguration;
    // The background activity whose run the group's work is, held by the group (and each of its
    // operations) until that work ended; the record client does not look into it.
    std::shared_ptr<const void> ipcActivity = nullptr;
};
