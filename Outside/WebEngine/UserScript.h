// A user script: source text the engine injects into every matching document of a web view, in
// one content world, at document start or end, in the main frame only or in every frame.
// Include and exclude match patterns ("<all_urls>", or "scheme://host/path" where the scheme
// may be "*" for http and https, the host "*" or "*.domain", and the path may hold "*") limit
// the documents; no include pattern means every document. A value type; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Outside/WebEngine/ContentWorld.h"

namespace outside::webengine {

enum class UserScriptInjectionTime { AtDocumentStart = 0, AtDocumentEnd = 1 };

struct UserScript {
    std::string source;
    UserScriptInjectionTime injectionTime = UserScriptInjectionTime::AtDocumentEnd;
    bool forMainFrameOnly = true;
    std::vector<std::string> includeMatchPatternStrings;
    std::vector<std::string> excludeMatchPatternStrings;
    std::string associatedURL;
    ContentWorldPtr contentWorld = ContentWorld::pageWorld();

    // Whether the script applies to a document at `url` (patterns only; frames aside). A
    // pattern that does not parse matches nothing.
    bool matchesURL(const std::string& url) const;
};

// The ECMAScript regular expression (anchored) a match pattern stands for, or none when the
// pattern is malformed.
std::optional<std::string> matchPatternRegex(const std::string& pattern);

}  // namespace outside::webengine
