// A site's password-change quirk: entries, each naming the pages it applies to (a
// case-insensitive regular expression searched in the page's URL) and a fixed series of actions
// to perform there before the agent goes on. Plain values; any thread.
#pragma once

#include <string>
#include <vector>

#include "Outside/Base/URL.h"

struct KRTPasswordChangeQuirkAction {
    enum class Kind { runScript, waitForNavigation, wait, autoFill };
    Kind kind = Kind::wait;
    // The script of runScript, the URL expression of waitForNavigation.
    std::string text;
    // The seconds of wait.
    double seconds = 0;

    friend bool operator==(const KRTPasswordChangeQuirkAction&, const KRTPasswordChangeQuirkAction&) = default;
};

struct KRTPasswordChangeQuirkEntry {
    std::string urlPattern;
    bool onlyAfterSigningIn = false;
    std::vector<KRTPasswordChangeQuirkAction> actions;

    // Whether the pattern is found in the URL's absolute text; never for an invalid pattern.
    bool matches(const outside::URL& url) const;
    friend bool operator==(const KRTPasswordChangeQuirkEntry&, const KRTPasswordChangeQuirkEntry&) = default;
};

struct KRTPasswordChangeQuirk {
    std::vector<KRTPasswordChangeQuirkEntry> entries;
};
