// The password manager library as the caller of the core library's text look-up
// (KRTLookUpLocalizedString): with this handle the look-up reads this library's string table.
#pragma once

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

inline constexpr KRTLibraryHandle VXLockwellStrings{"Lockwell"};
