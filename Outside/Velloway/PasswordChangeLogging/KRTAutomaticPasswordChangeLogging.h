// How the agents log the core library's automatic password change result. A free function (the
// result's type belongs to the core library); pure, any thread.
#pragma once

#include "Outside/Base/Value.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"

// A description of the result for the log: never holds the password.
outside::Value::Dictionary finalResultLogEntry(const KRTAutomaticPasswordChangeResult& result);
