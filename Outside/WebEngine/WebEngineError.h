// Errors of the web engine stand-in, in the domain "com.zantic.outside.WebEngine".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"

namespace outside::webengine {

inline constexpr std::string_view kWebEngineErrorDomain = "com.zantic.outside.WebEngine";

enum class WebEngineError : std::int64_t {
    Unknown = 1,
    // No engine binary could be started.
    EngineUnavailable = 2,
    // The engine's process (or the page's content process) ended.
    ProcessTerminated = 3,
    // A script threw, or returned something that cannot travel back.
    JavaScriptException = 4,
    NavigationFailed = 5,
    InvalidArgument = 6,
    FrameNotFound = 7,
    // A load or evaluation was superseded, or the web view was closed.
    Cancelled = 8,
    // An element handle whose element is no longer in its document.
    ElementNotFound = 9,
    // The engine did not answer within its deadline.
    TimedOut = 10,
};

// Errors of page loads, as navigation delegates see them. A load cut short by another load or
// by the user is a cancelled URL load; a load stopped because its response is not shown (a
// download, a policy change) is the engine's frame-load-interrupted error.
inline constexpr std::string_view kURLErrorDomain = "com.zantic.outside.URLError";
inline constexpr std::int64_t kURLErrorCancelled = -999;
// A boolean in a load error's details: the load failed because the privacy proxy that carries
// the user's traffic could not be used.
inline constexpr std::string_view kURLErrorPrivacyProxyFailureKey = "privacyProxyFailure";
inline constexpr std::string_view kWebEngineLegacyErrorDomain = "com.zantic.outside.WebEngineLegacy";
inline constexpr std::int64_t kFrameLoadInterruptedByPolicyChange = 102;
// The page's content cannot be shown (a type the engine has no viewer for); choosing another
// page format may still show it.
inline constexpr std::int64_t kFrameLoadCannotShowContent = 104;

Error makeWebEngineError(WebEngineError code, std::string description);
bool isWebEngineError(const Error& error, WebEngineError code);

}  // namespace outside::webengine
