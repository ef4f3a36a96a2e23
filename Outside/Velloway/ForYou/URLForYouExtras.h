// What the For You section asks of a URL: whether it is a site's top level, the form two URLs
// of one page share, and the form a start page shows (whether it is a web page at all is the
// core library's lumora_isHTTPFamilyURL). Pure functions.
#pragma once

#include <string>

#include "Outside/Base/URL.h"

// A site's front page: no path beyond "/", no query and no fragment.
bool lumora_isTopLevelURL(const outside::URL& url);
// The host without a leading "www.", then the path without a trailing "/", then "?" and the
// query when there is one; scheme, port, user and fragment are left out, so that the http and
// https forms of one page, with or without "www." or a fragment, give the same text. Empty for
// a URL without host.
std::string lumora_simplifiedURLStringForDeduping(const outside::URL& url);
// The URL without user, password and fragment (what a start page links to).
outside::URL lumora_canonicalURLForStartPage(const outside::URL& url);
