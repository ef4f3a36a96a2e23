// Making a user script with all its parts at once.
#pragma once

#include <string>
#include <vector>

#include "Outside/WebEngine/UserScript.h"

// A null contentWorld selects the page world. Strings and lists are taken by value and moved into
// the script, so a caller can pass temporaries without an extra copy.
outside::webengine::UserScript lumora_userScriptWithSource(std::string source, outside::webengine::UserScriptInjectionTime injectionTime,
                                                           bool forMainFrameOnly, std::vector<std::string> includeMatchPatternStrings,
                                                           std::vector<std::string> excludeMatchPatternStrings, std::string associatedURL,
                                                           outside::webengine::ContentWorldPtr contentWorld);
