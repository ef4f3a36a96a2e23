// The ways a website may prove a sign-in with a code, and how the change controller tells them
// apart: from the purpose the agent gives an AutoFill, and from where AutoFill says a filled
// code came from.
//
// Plain values and pure functions; any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"

enum class OneTimeCodeSource {
    textMessage,
    mail,
    thirdParty,
    totp,
};

// "textMessage", "mail", "thirdParty", "totp".
std::string_view rawValue(OneTimeCodeSource source);
// Only an exact raw value makes a source.
std::optional<OneTimeCodeSource> oneTimeCodeSourceFromRawValue(std::string_view raw);

// The sources a purpose text names (plain substring search on its lower-cased form).
std::set<OneTimeCodeSource> oneTimeCodeSources(std::string_view mentionedIn);
// The sources of AutoFill's provenance flags; a third party never comes from them.
std::set<OneTimeCodeSource> oneTimeCodeSources(KRTAutoFillOneTimeCodeProvenance fromProvenance);
