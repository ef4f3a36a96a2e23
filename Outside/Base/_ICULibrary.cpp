/*
 * Resolves ICU symbols through one library handle, opened once; a failed open is kept too, not
 * retried.
 */
#include "Outside/Base/_ICULibrary.h"

#include <dlfcn.h>

namespace outside::icu {

void* i18nEntry(const char* versionedName) {
    static void* const library = ::dlopen("libicui18n.so." OUTSIDE_ICU_STRING(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
    return library == nullptr ? nullptr : ::dlsym(library, versionedName);
}

}  // namespace outside::icu
