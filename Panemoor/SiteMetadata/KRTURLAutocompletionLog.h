// The URL autocompletion log, and the debug line a completion list writes about one of its
// matches. Thread-safe.
#pragma once

#include <string_view>

#include "Outside/Log/Log.h"

const outside::log::Handle& KRTURLAutocompletionLog();

// Writes `text`, a colon, a space and the match's original URL string in double quotes
// ("Excluding TopHit that matches www subdomain: \"https://www.example.com/\"") at debug
// level to the URL autocompletion log; the URL is sensitive, written only as its hash.
void logCompletionMatchToDebugChannel(std::string_view text, std::string_view originalURLString);
