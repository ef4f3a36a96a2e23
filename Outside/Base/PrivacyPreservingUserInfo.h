// What of an error's details may go to a log. A library whose errors carry details that are
// safe to show (the codes of the errors they wrap, a retry time) registers a provider for its
// domain once; privacy-preserving descriptions of errors of that domain then add what the
// provider gives. Without a provider an error is described by its domain and code only.
// Thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"

namespace outside {

using PrivacyPreservingUserInfoProvider = std::function<Value::Dictionary(const Error&)>;

// Replaces the provider of `domain`.
void setPrivacyPreservingUserInfoProvider(std::string domain, PrivacyPreservingUserInfoProvider provider);
// The provider's details for `error`; none when its domain has no provider.
std::optional<Value::Dictionary> privacyPreservingUserInfo(const Error& error);
// " {key=value, ...}" of those details, keys in order; "" when there are none.
std::string privacyPreservingUserInfoSuffix(const Error& error);

}  // namespace outside
