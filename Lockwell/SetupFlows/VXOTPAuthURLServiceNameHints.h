// What a verification-code set-up link says about the service it belongs to, to suggest the
// saved accounts it may be added to: the first "issuer" query item that has a value, and the
// issuer part of a label written "Issuer:account" (exactly one colon).
//
// Schemes compare as they were written (the URL's writtenScheme()), so an "OTPAUTH:" link is
// not one of these.
//
// Pure functions; any thread.
#pragma once

#include <set>
#include <string>

#include "Outside/Base/URL.h"

// True for "otpauth" and "zantic-otpauth" links.
bool isOTPAuthURL(const outside::URL& url);
// Empty for any other link.
std::set<std::string> otpAuthServiceNameHints(const outside::URL& otpAuthURL);
