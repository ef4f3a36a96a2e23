#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

outside::Error JWXMakeAuthorizationError(JWXAuthorizationErrorCode code, std::string description) {
    return outside::Error::withDescription(std::string(JWXAuthorizationErrorDomain), static_cast<std::int64_t>(code),
                                           std::move(description));
}
