// ICU's i18n library (libicui18n), loaded on first use and kept for the life of the process:
// its libraries are large and most programs never ask what only it knows (another language's
// plural rules, a locale's way of writing numbers), so linking them cost every start the
// relocation of both. Safe from any thread.
#pragma once

#include <unicode/uvernum.h>

// ICU's library and entry points carry its major version in their names (libicui18n.so.72,
// uplrules_open_72); the headers map the plain names onto them, and these spell a macro's
// expansion as a string for the look-ups.
#define OUTSIDE_ICU_STRING(name) OUTSIDE_ICU_SPELL(name)
#define OUTSIDE_ICU_SPELL(name) #name

namespace outside::icu {

// The entry point of that name (spelled with OUTSIDE_ICU_STRING), or null when ICU cannot be
// loaded or has no such entry.
void* i18nEntry(const char* versionedName);

template <typename Function>
Function i18n(const char* versionedName) {
    return reinterpret_cast<Function>(i18nEntry(versionedName));
}

}  // namespace outside::icu
