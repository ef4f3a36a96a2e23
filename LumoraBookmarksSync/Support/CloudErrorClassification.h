// How the sync engines read errors of the cloud record database: which ones end an operation
// for good, which mean the zone is gone, and the like. A partial failure "contains" an error
// when one of its per-item errors is one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Nimbra/QSRecordZoneID.h"

// The sync engines' own errors. Codes: 0 several errors at once (under CloudBookmarksErrorsKey),
// 1 the bookmark database lock could not be taken, 2 the bookmark database could not be opened,
// 3 the "MigrationState" record changed on the server, 5 cancelled because sync was turned off,
// 6 a migration already runs (tab groups: preparing a sync timed out), 7 no secondary zones,
// 8 syncing unavailable for the account, 9 ignored because another request is pending.
inline constexpr const char* CloudBookmarksErrorDomain = "com.zantic.Lumora.CloudBookmarks";
inline constexpr const char* CloudBookmarksErrorsKey = "Errors";

// The name of a sync run's result in logs: "Error" (1), "Missing Zone" (2), "Aborted" (3),
// "Reset Sync Data" (4), "Success" for 0 and anything else.
const char* StringFromCloudSyncResult(std::uint64_t result);

namespace lumora_errors {

outside::Error errorWithCloudBookmarksCode(std::int64_t code, outside::Value::Dictionary userInfo = {});
// What a sensitive connection call without the sync agent entitlement is answered with, where
// its reply has an error (domain "KRTCloudBookmarksErrorDomain", code 1).
outside::Error missingEntitlementError();
// None for no errors, the error itself for one, else code 0 holding them all.
std::optional<outside::Error> errorFromErrors(const std::vector<outside::Error>& errors);
bool isInCloudBookmarksErrorDomain(const outside::Error& e);
bool isCouldNotOpenDatabaseError(const outside::Error& e);
bool isMigrationStateRecordChangedError(const outside::Error& e);

// Exactly this code of the record server (per-item errors are not looked at).
bool isSkyledgerExpiredChangeTokenError(const outside::Error& e);
bool isSkyledgerLimitExceededError(const outside::Error& e);
// Is or contains (among a partial failure's per-item errors) one of `codes`; with
// `checkInternalErrorCode` also the underlying error of each per-item error. The top-level
// error's own underlying error is never looked at.
bool isOrContainsSkyledgerErrorOfCodes(const outside::Error& e, std::initializer_list<std::int64_t> codes, bool checkInternalErrorCode);
bool isSkyledgerErrorWithCode(const outside::Error& e, std::int64_t code);
bool isSkyledgerInternalErrorWithCode(const outside::Error& e, std::int64_t code);
bool isUserDeletedZoneError(const outside::Error& e);
bool isOrContainsSkyledgerMissingMorwenIdentityError(const outside::Error& e);
// A partial failure's error for one record or zone, or its first per-item error.
std::optional<outside::Error> skyledgerPartialErrorForItemID(const outside::Error& e, const QSRecordID& itemID);
std::optional<outside::Error> skyledgerPartialErrorForItemID(const outside::Error& e, const QSRecordZoneID& itemID);
// A partial failure's error for one subscription, by its identifier.
std::optional<outside::Error> skyledgerPartialErrorForSubscriptionID(const outside::Error& e, const std::string& subscriptionID);
std::optional<outside::Error> onlySkyledgerPartialError(const outside::Error& e);

bool isSkyledgerError(const outside::Error& e);
// Not worth repeating in any form: not signed in, no permission, bad request, identities to
// update, quota.
bool isUnrecoverableSkyledgerError(const outside::Error& e);
bool isOrContainsSkyledgerMissingZoneError(const outside::Error& e);
bool isSkyledgerBatchTooLargeError(const outside::Error& e);
bool isSkyledgerPartialFailureError(const outside::Error& e);
bool isSkyledgerNonExistentRecordError(const outside::Error& e);
bool isSkyledgerWriteConflictError(const outside::Error& e);
bool isAtomicWriteError(const outside::Error& e);
// A log form that names domain and code only: details may hold user data.
std::string privacyPreservingDescription(const outside::Error& e);
// The same, "(null)" for no error.
std::string privacyPreservingDescription(const std::optional<outside::Error>& e);

}  // namespace lumora_errors
