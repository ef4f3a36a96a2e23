// How the core library's automatic password change values are written in logs: the result and
// the phase. Free functions (the types belong to the core library); pure, any thread. A library
// of its own, so that the password manager, which logs phases and loads none of the agents,
// reaches them without the rest of this library.
#pragma once

#include <string>

#include "Outside/Base/Value.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"

// A description of the result for the log: never holds the password.
outside::Value::Dictionary finalResultLogEntry(const KRTAutomaticPasswordChangeResult& result);

// The phase's description, its name ("signingIn", ...); "unknown(<n>)" for other raw values.
std::string description(KRTAutomaticPasswordChangePhase phase);
