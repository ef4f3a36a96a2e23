// Shared by the sealed records tests.
#pragma once

#include <string>

#include "Outside/Crypto/SecureBytes.h"
#include "Outside/SealedRecords/SealedRecordsError.h"

namespace outside::sealedrecords::test {

inline std::string text(const crypto::SecureBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The domain must match along with the number, so an equal code from another part of the program
// does not pass.
inline bool isCode(const Error& e, SealedRecordsErrorCode code) { return e.is(kErrorDomain, static_cast<std::int64_t>(code)); }

}  // namespace outside::sealedrecords::test
