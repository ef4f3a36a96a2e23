// How the sync engines read errors of the cloud record database: which ones end an operation
// for good, which mean the zone is gone, and the like. A partial failure "contains" an error
// when one of its per-item errors is one.
#pragma once

#include "Outside/Base/Error.h"

namespace lumora_errors {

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

}  // namespace lumora_errors
