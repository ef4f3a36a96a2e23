// Dates told relative to now, in the user's locale: the largest whole unit from seconds to
// years, before or after ("5 minutes ago", "in 2 hours"; "vor 5 Minuten" in German).
#pragma once

#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/UI/Element.h"

namespace outside::ui {

// `date` told relative to `now`, in the locale named (none: the process's current locale, read
// at each call, so a later change of locale shows at the next call).
std::string relativeDateString(outside::Date date, outside::Date now, const char* localeName = nullptr);

// A text of `date` relative to the wall clock that keeps itself current (told again every
// second while it is shown).
Element RelativeDateText(outside::Date date);

}  // namespace outside::ui
