// A pseudo-locale for finding texts that do not fit: with LUMORA_PSEUDO_LOCALE=1 in the
// environment, every text the string tables answer (and every text a view shows by its key)
// comes out 40% longer, between brackets, so a text cut short or pushed out of its place shows
// at once, to a person and to a test. Off by default; nothing stores the lengthened texts.
//
// Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace outside {

// Whether LUMORA_PSEUDO_LOCALE was "1" when first asked (read once per process).
bool pseudoLocaleIsOn();

// `text` 40% longer (rounded up, the brackets counted), as "[text ~~~~ ~~]": the padding has
// spaces, so a long text can still wrap. Format variables ("%@", "%1$lld") stay as they are.
// The empty text and addresses ("://") are kept unchanged.
std::string pseudoLocalized(std::string_view text);

// pseudoLocalized(text) when the pseudo-locale is on, else `text` itself.
std::string pseudoLocalizedIfOn(std::string text);

}  // namespace outside
