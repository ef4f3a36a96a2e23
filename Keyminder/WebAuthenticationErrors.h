// The two small error enumerations of the agent. They carry no text: the reason is logged
// before the error is returned. As errors they have the domains
// "Keyminder_LFX.WebAuthenticationManager.Error" and "Keyminder_LFX.WebAuthenticationError",
// the case number as code and empty details.
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "Outside/Base/Error.h"

namespace outside::keyminder {

inline constexpr std::string_view kWebAuthenticationManagerErrorDomain = "Keyminder_LFX.WebAuthenticationManager.Error";
inline constexpr std::string_view kWebAuthenticationErrorDomain = "Keyminder_LFX.WebAuthenticationError";

enum class WebAuthenticationManagerError : std::uint8_t {
    invalidRequestContext = 0,
    unknownOperation = 1,
    invalidUserVerification = 2,
    invalidState = 3,
};

enum class WebAuthenticationError : std::uint8_t {
    invalidRequest = 0,
};

Error makeError(WebAuthenticationManagerError error);
Error makeError(WebAuthenticationError error);
bool isError(const Error& error, WebAuthenticationManagerError which);

}  // namespace outside::keyminder
