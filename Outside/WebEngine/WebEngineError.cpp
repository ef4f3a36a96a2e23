/*
 * Makes and recognises errors by one domain and the enum's numeric value, so both functions must
 * cast alike.
 */
#include "Outside/WebEngine/WebEngineError.h"

namespace outside::webengine {

Error makeWebEngineError(WebEngineError code, std::string description) {
    return Error::withDescription(std::string(kWebEngineErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

bool isWebEngineError(const Error& error, WebEngineError code) {
    // The description is not compared.
    return error.is(kWebEngineErrorDomain, static_cast<std::int64_t>(code));
}

}  // namespace outside::webengine
