// Requests made on the person's behalf rather than the app's own. Pure functions; thread-safe.
#pragma once

#include "Outside/Base/URLSession.h"

// A GET of `url` attributed to the person (user), not to the app: a load the app makes for
// them without choosing what it fetches, such as a page an off-screen view opens for its icons.
inline outside::URLRequest lumora_nonAppInitiatedRequestWithURL(const outside::URL& url) {
    outside::URLRequest request(url);
    request.attribution = outside::URLRequest::Attribution::User;
    return request;
}
