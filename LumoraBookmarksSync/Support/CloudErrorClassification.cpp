#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"

#include "Outside/Nimbra/QSError.h"

namespace lumora_errors {

bool isSkyledgerError(const outside::Error& e) { return e.domain == QSErrorDomain; }

bool isUnrecoverableSkyledgerError(const outside::Error& e) {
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
        default:
            return false;
    }
}

bool isOrContainsSkyledgerMissingZoneError(const outside::Error& e) {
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

std::string privacyPreservingDescription(const outside::Error& e) { return e.domain + " " + std::to_string(e.code); }

}  // namespace lumora_errors
