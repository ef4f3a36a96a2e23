// What a URL response's status says, by class. Pure functions; thread-safe.
#pragma once

#include "Outside/Base/URLSession.h"

// The class of the response's HTTP status code: 1 informational, 2 success, 3 redirection,
// 4 client error, 5 server error; 0 for a code outside the five classes.
inline int lumora_statusCodeGroup(const outside::URLResponse& response) {
    return response.statusCode >= 100 && response.statusCode < 600 ? response.statusCode / 100 : 0;
}
