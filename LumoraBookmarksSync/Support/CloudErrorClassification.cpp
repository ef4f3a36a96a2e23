/*
 * Sorts errors of the record database into the cases the sync engines act on, and builds the
 * engines' own errors. Some predicates test just the top-level code, while others also search the
 * per-item errors of a partial failure; which kind is used decides whether one failed item in a
 * batch counts. The code-based searches all run through isOrContainsSkyledgerErrorOfCodes, and the
 * lookups by item share partialErrorForKey. Nothing here keeps state.
 */
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"

#include "Outside/Base/PrivacyPreservingUserInfo.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarksError.h"
#include "Outside/Nimbra/QSError.h"

const char* StringFromCloudSyncResult(std::uint64_t result) {
    switch (result) {
        case 1: return "Error";
        case 2: return "Missing Zone";
        case 3: return "Aborted";
        case 4: return "Reset Sync Data";
        default: return "Success";
    }
}

namespace lumora_errors {

bool isSkyledgerError(const outside::Error& e) { return lumora_isInSkyledgerErrorDomain(e); }

bool isUnrecoverableSkyledgerError(const outside::Error& e) {
    // The domain must be checked before the cast, because a code number has this meaning only
    // within its own domain.
    if (!isSkyledgerError(e)) return false;
    switch (static_cast<QSErrorCode>(e.code)) {
        case QSErrorCode::NotAuthenticated:
        case QSErrorCode::PermissionFailure:
        case QSErrorCode::BadContainer:
        case QSErrorCode::BadDatabase:
        case QSErrorCode::InvalidArguments:
        case QSErrorCode::QuotaExceeded:
        case QSErrorCode::IdentitiesNeedUpdate:
        case QSErrorCode::SharedIdentitiesNeedUpdate:
            return true;
        // Other codes, PartialFailure among them, count as recoverable. The per-item errors are
        // not searched, so a partial failure holding a QuotaExceeded item still gives false.
        default:
            return false;
    }
}

bool isOrContainsSkyledgerMissingZoneError(const outside::Error& e) {
    // Either code means the zone is gone. One matching item is enough, even when the other items
    // of the same request failed for different reasons.
    if (QSErrorIs(e, QSErrorCode::ZoneNotFound) || QSErrorIs(e, QSErrorCode::UserDeletedZone)) return true;
    for (const auto& [key, item] : QSPartialErrors(e)) {
        if (QSErrorIs(item, QSErrorCode::ZoneNotFound) || QSErrorIs(item, QSErrorCode::UserDeletedZone)) return true;
    }
    return false;
}

bool isSkyledgerBatchTooLargeError(const outside::Error& e) { return QSErrorIs(e, QSErrorCode::LimitExceeded); }
bool isSkyledgerPartialFailureError(const outside::Error& e) { return QSErrorIs(e, QSErrorCode::PartialFailure); }
bool isSkyledgerNonExistentRecordError(const outside::Error& e) { return QSErrorIs(e, QSErrorCode::UnknownItem); }
bool isSkyledgerWriteConflictError(const outside::Error& e) { return QSErrorIs(e, QSErrorCode::ServerRecordChanged); }
bool isAtomicWriteError(const outside::Error& e) { return QSErrorIs(e, QSErrorCode::BatchRequestFailed); }

std::string privacyPreservingDescription(const outside::Error& e) {
    return e.domain + " " + std::to_string(e.code) + outside::privacyPreservingUserInfoSuffix(e);
}

outside::Error errorWithCloudBookmarksCode(std::int64_t code, outside::Value::Dictionary userInfo) {
    return outside::Error(CloudBookmarksErrorDomain, code, std::move(userInfo));
}

std::optional<outside::Error> errorFromErrors(const std::vector<outside::Error>& errors) {
    if (errors.empty()) return std::nullopt;
    // A single error is returned unwrapped, so its domain and code stay visible to the predicates
    // here. Two or more are wrapped in a new error with code 0, and a caller has to read the array
    // under CloudBookmarksErrorsKey to classify them.
    if (errors.size() == 1) return errors.front();
    outside::Value::Array all;
    for (const auto& e : errors) all.emplace_back(e);
    return errorWithCloudBookmarksCode(0, {{CloudBookmarksErrorsKey, outside::Value(std::move(all))}});
}

bool isInCloudBookmarksErrorDomain(const outside::Error& e) { return e.domain == CloudBookmarksErrorDomain; }
bool isCouldNotOpenDatabaseError(const outside::Error& e) { return e.is(CloudBookmarksErrorDomain, 2); }
bool isMigrationStateRecordChangedError(const outside::Error& e) { return e.is(CloudBookmarksErrorDomain, 3); }

bool isSkyledgerExpiredChangeTokenError(const outside::Error& e) { return QSErrorIs(e, QSErrorCode::ChangeTokenExpired); }
// The same test as isSkyledgerBatchTooLargeError under a second name, so the two must change
// together.
bool isSkyledgerLimitExceededError(const outside::Error& e) { return QSErrorIs(e, QSErrorCode::LimitExceeded); }

bool isOrContainsSkyledgerErrorOfCodes(const outside::Error& e, std::initializer_list<std::int64_t> codes, bool checkInternalErrorCode) {
    auto oneOf = [&](std::int64_t code) {
        for (auto c : codes)
            if (c == code) return true;
        return false;
    };
    // The codes are compared as bare numbers, so an error of another domain has to be turned away
    // first or an equal number would match by chance.
    if (!isSkyledgerError(e)) return false;
    if (oneOf(e.code)) return true;
    // Only a partial failure is searched further. The top-level code was tested before this, so
    // asking for PartialFailure itself has already returned true.
    if (!QSErrorIs(e, QSErrorCode::PartialFailure)) return false;
    for (const auto& [item, itemError] : QSPartialErrors(e)) {
        if (oneOf(itemError.code)) return true;
        if (!checkInternalErrorCode) continue;
        // For example, with codes {7}, a partial failure whose item has code 4 and an underlying
        // error of code 7 matches only when checkInternalErrorCode is set. The search goes one
        // level down and no deeper.
        if (auto underlying = itemError.underlyingError(); underlying && oneOf(underlying->code)) return true;
    }
    return false;
}

bool isSkyledgerErrorWithCode(const outside::Error& e, std::int64_t code) { return isOrContainsSkyledgerErrorOfCodes(e, {code}, false); }
// Also true when the code is found at the top level or directly on an item, not just in an
// underlying error.
bool isSkyledgerInternalErrorWithCode(const outside::Error& e, std::int64_t code) { return isOrContainsSkyledgerErrorOfCodes(e, {code}, true); }
// Despite the exact-sounding name, this is also true for a partial failure in which at least one
// item reports the deleted zone.
bool isUserDeletedZoneError(const outside::Error& e) {
    return isSkyledgerErrorWithCode(e, static_cast<std::int64_t>(QSErrorCode::UserDeletedZone));
}
bool isOrContainsSkyledgerMissingMorwenIdentityError(const outside::Error& e) {
    return isSkyledgerErrorWithCode(e, static_cast<std::int64_t>(QSErrorCode::SharedIdentitiesNeedUpdate));
}

namespace {

// The per-item errors are keyed by the item's description.
std::optional<outside::Error> partialErrorForKey(const outside::Error& e, const std::string& key) {
    // Gives none both when the error is no partial failure and when the key has no entry, so none
    // does not show that the whole operation succeeded.
    if (!QSErrorIs(e, QSErrorCode::PartialFailure)) return std::nullopt;
    auto items = QSPartialErrors(e);
    auto it = items.find(key);
    return it == items.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace

std::optional<outside::Error> skyledgerPartialErrorForItemID(const outside::Error& e, const QSRecordID& itemID) {
    // The lookup works only while description() yields the same text that was used as the key of
    // the per-item errors.
    return partialErrorForKey(e, itemID.description());
}
std::optional<outside::Error> skyledgerPartialErrorForItemID(const outside::Error& e, const QSRecordZoneID& itemID) {
    return partialErrorForKey(e, itemID.description());
}
std::optional<outside::Error> skyledgerPartialErrorForSubscriptionID(const outside::Error& e, const std::string& subscriptionID) {
    return partialErrorForKey(e, subscriptionID);
}

std::optional<outside::Error> onlySkyledgerPartialError(const outside::Error& e) {
    if (!QSErrorIs(e, QSErrorCode::PartialFailure)) return std::nullopt;
    auto items = QSPartialErrors(e);
    // With several items the result is the first in the container's order and the rest are
    // ignored, so it describes the failure fully only when there is a single item.
    return items.empty() ? std::nullopt : std::optional(items.begin()->second);
}

outside::Error missingEntitlementError() {
    // Code 1 belongs to this separate domain and is unrelated to code 1 of the engines' own
    // errors, the database lock.
    return outside::Error(KRTCloudBookmarksErrorDomain, 1,
                          {{std::string(outside::ErrorKey::localizedFailureReason), outside::Value("The attempted operation requires an entitlement")}});
}

std::string privacyPreservingDescription(const std::optional<outside::Error>& e) {
    // Dereferencing selects the overload for a plain error; passing the optional itself would call
    // this function again without end.
    return e ? privacyPreservingDescription(*e) : std::string("(null)");
}

}  // namespace lumora_errors
