// How an error is written to the log: its domain and code, then those of each underlying error
// ("KRTDomain 4 <- NSPOSIXErrorDomain 2"). Texts and other details are never included: they may
// quote user data (a path, a site, a name). Pure; thread-safe.
#pragma once

#include <string>

#include "Outside/Base/Error.h"

std::string lumora_privacyPreservingDescription(const outside::Error& error);
// The same text, for log lines that mark the error's description public: since it carries
// only domains and codes, nothing private is made public by it.
std::string loggerDescription(const outside::Error& error);
