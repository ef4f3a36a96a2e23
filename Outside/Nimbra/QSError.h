// The error domain and codes of the cloud record database, and the keys of their details.
// The server reports these for real; clients branch on the codes.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Nimbra/QSRecord.h"

inline constexpr const char* QSErrorDomain = "QSErrorDomain";

enum class QSErrorCode : std::int64_t {
    InternalError = 1,
    PartialFailure = 2,
    NetworkUnavailable = 3,
    NetworkFailure = 4,
    BadContainer = 5,
    ServiceUnavailable = 6,
    RequestRateLimited = 7,
    NotAuthenticated = 9,
    PermissionFailure = 10,
    UnknownItem = 11,
    InvalidArguments = 12,
    ServerRecordChanged = 14,
    ServerRejectedRequest = 15,
    AssetFileNotFound = 16,
    // The operation was cancelled before it sent its request.
    OperationCancelled = 20,
    ChangeTokenExpired = 21,
    BatchRequestFailed = 22,
    ZoneBusy = 23,
    BadDatabase = 24,
    QuotaExceeded = 25,
    ZoneNotFound = 26,
    LimitExceeded = 27,
    UserDeletedZone = 28,
    AssetNotAvailable = 35,
    // The account's end-to-end identities changed; the device must update before it may read
    // or write the private (111) or shared (112) database again.
    IdentitiesNeedUpdate = 111,
    SharedIdentitiesNeedUpdate = 112,
};

// Seconds (a number) the client should wait before trying again.
inline constexpr const char* QSErrorRetryAfterKey = "QSErrorRetryAfterKey";
// PartialFailure: dictionary from the item's description (QSRecordID/QSRecordZoneID
// description()) to the item's error.
inline constexpr const char* QSPartialErrorsByItemIDKey = "QSPartialErrorsByItemIDKey";
// ServerRecordChanged: the server's record, as the wire form (text).
inline constexpr const char* QSRecordChangedErrorServerRecordKey = "QSRecordChangedErrorServerRecordKey";
// ServerRecordChanged, as a modify operation hands it to its per-record handler: the record
// that was sent (its wire form, and the files of its assets).
inline constexpr const char* QSRecordChangedErrorClientRecordKey = "QSRecordChangedErrorClientRecordKey";

outside::Error QSMakeError(QSErrorCode code, std::string description);
bool QSErrorIs(const outside::Error& error, QSErrorCode code);

// The retry-after interval of an error, if it carries one.
std::optional<std::chrono::milliseconds> QSErrorRetryAfter(const outside::Error& error);
// The per-item errors of a PartialFailure, by item description.
std::map<std::string, outside::Error> QSPartialErrors(const outside::Error& error);
// The server's record carried by a ServerRecordChanged error.
std::optional<QSRecord> QSErrorServerRecord(const outside::Error& error);
// Adds the server's record to a ServerRecordChanged error.
void QSErrorSetServerRecord(outside::Error& error, const QSRecord& record);
// The record that was sent, carried by a per-record error of a modify operation.
std::optional<QSRecord> QSErrorClientRecord(const outside::Error& error);
void QSErrorSetClientRecord(outside::Error& error, const QSRecord& record);
