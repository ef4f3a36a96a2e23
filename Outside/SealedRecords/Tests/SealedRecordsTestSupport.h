// Shared by the sealed records tests.
#pragma once

#include "Outside/SealedRecords/SealedRecordsError.h"

namespace outside::sealedrecords::test {

inline bool isCode(const Error& e, SealedRecordsErrorCode code) { return e.is(kErrorDomain, static_cast<std::int64_t>(code)); }

}  // namespace outside::sealedrecords::test
