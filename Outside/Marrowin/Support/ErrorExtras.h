// How an error is written to the log: its domain and code, then those of each underlying error
// ("KRTDomain 4 <- NSPOSIXErrorDomain 2"). Texts and other details are never included: they may
// quote user data (a path, a site, a name). And whether an error tells of a lost network.
// Pure; thread-safe.
#pragma once

#include <string>

#include "Outside/Base/Error.h"

std::string lumora_privacyPreservingDescription(const outside::Error& error);
// The same text, for log lines that mark the error's description public: since it carries
// only domains and codes, nothing private is made public by it.
std::string loggerDescription(const outside::Error& error);
// Whether an error is, or wraps, a loss of network connectivity: the network or host
// unreachable, the record server's service saying so, or its transport finding no host, no
// one to connect to, or its connection lost.
bool lumora_isOrContainsNetworkUnavailableError(const outside::Error& error);
// Whether an error is, or wraps, a failure on this side of a request: the transport's
// time-out, no name resolution, nobody to connect to, or the connection lost (as opposed to a
// server that answered).
bool lumora_isOrContainsClientSideNetworkError(const outside::Error& error);
// Whether an error comes from the cloud record database ("QSErrorDomain"); its codes are
// compared by the callers.
bool lumora_isInSkyledgerErrorDomain(const outside::Error& error);
