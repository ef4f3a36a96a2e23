#include "Outside/Marrowin/Support/KRTPerformWithTimeout.h"

#include <string>

namespace KRTTimeoutError {

outside::Error make(double seconds) {
    return outside::Error::withDescription(std::string(domain), code,
                                           "The operation did not finish within " + std::to_string(seconds) + " seconds");
}

bool is(const outside::Error& error) { return error.domain == domain && error.code == code; }

}  // namespace KRTTimeoutError
