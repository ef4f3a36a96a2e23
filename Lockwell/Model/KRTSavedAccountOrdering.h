// The order the library gives saved accounts, so that lists of them sort: one is before another
// exactly when the record's own compare() puts it first; <=, > and >= follow from <. Equality
// stays the record's own (isEqual). Pure; any thread.
#pragma once

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

inline bool operator<(const KRTSavedAccount& a, const KRTSavedAccount& b) { return a.compare(b) < 0; }
inline bool operator>(const KRTSavedAccount& a, const KRTSavedAccount& b) { return b < a; }
inline bool operator<=(const KRTSavedAccount& a, const KRTSavedAccount& b) { return !(b < a); }
inline bool operator>=(const KRTSavedAccount& a, const KRTSavedAccount& b) { return !(a < b); }
