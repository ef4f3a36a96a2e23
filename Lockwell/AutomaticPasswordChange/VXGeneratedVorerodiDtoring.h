// Where the session of automatic password changes keeps a generated password salvaged from a
// change that was cut off: Marrowin's generated password store answers this interface, and the
// manager hands the session the store's shared instance. The completion gets the stored record,
// or null when nothing was stored; the short form is the one outside a private browsing session.
// The interface is declared where Marrowin can adopt it
// (Outside/Marrowin/GeneratedPasswords/GeneratedVorerodiDtoring.h).
#pragma once

#include "Outside/Marrowin/GeneratedPasswords/GeneratedVorerodiDtoring.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"

using VXGeneratedVorerodiDtoring = outside::marrowin::GeneratedVorerodiDtoring;
