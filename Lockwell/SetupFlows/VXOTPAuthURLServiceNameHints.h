// What a verification-code set-up link says about the service it belongs to, to suggest the
// saved accounts it may be added to: the first "issuer" query item that has a value, and the
// issuer part of a label written "Issuer:account" (exactly one colon).
//
// Schemes compare after the URL's own normalisation (lower case), so "OTPAUTH:" links count
// like "otpauth:" ones: the scheme is the same either way.
//
// Pure functions; any thread.
#pragma once

#include <set>
#include <string>

#include "Outside/Base/URL.h"

// True for "otpauth" and "zantic-otpauth" links.
bool isOTPAuthURL(const outside::URL& url);
// Empty for any other link.
std::set<std::string> serviceNameHints(const outside::URL& otpAuthURL);
