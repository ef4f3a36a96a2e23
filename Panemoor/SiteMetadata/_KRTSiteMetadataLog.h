// The site metadata log: the manager, its providers and their operations write here.
#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "Outside/Base/Error.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"

inline const outside::log::Handle& siteMetadataLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "SiteMetadata");
    return handle;
}

// How an error is written to the site metadata logs: its privacy-preserving description (domains
// and codes, never a text that may quote a path or a site); "none" without an error.
inline std::string siteMetadataErrorDescription(const std::optional<outside::Error>& error) {
    return error ? lumora_privacyPreservingDescription(*error) : std::string("none");
}
// A file system error, as the POSIX error it is.
inline std::string siteMetadataErrorDescription(const std::error_code& error) {
    return lumora_privacyPreservingDescription(outside::Error(std::string(outside::kPOSIXErrorDomain), error.value()));
}
