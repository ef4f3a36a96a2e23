// Shared libraries the program loads when it first calls one of their functions rather than at
// every start (ICUOnFirstUse.cpp, CryptoOnFirstUse.cpp): the program defines each function it
// calls of such a library itself, and the definition calls the library's own, found when it is
// first called. The program then links no such library, and a run that calls none of its
// functions neither maps it nor relocates it. The library's own calls stay within it: the
// program exports none of these definitions.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace lumora_passwords {

// The library of `soname`, loaded with what it needs and kept to the end of the run; a library
// the install provides that cannot be loaded ends the run, saying so.
inline void* openLibrary(const char* soname) {
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "lumora-passwords: cannot load %s: %s\n", soname, ::dlerror());
        std::abort();
    }
    return library;
}

// The function `name` of `library` itself (not a definition of this program).
inline void* functionOf(void* library, const char* name) {
    void* found = ::dlsym(library, name);
    if (!found) {
        std::fprintf(stderr, "lumora-passwords: a loaded library has no %s\n", name);
        std::abort();
    }
    return found;
}

}  // namespace lumora_passwords

// The text of a name after the macros in it are expanded (ICU's headers give each function a
// versioned name).
#define LUMORA_EXPANDED_TEXT(name) #name
#define LUMORA_TEXT_OF(name) LUMORA_EXPANDED_TEXT(name)

// The body of a definition: the library's function of the same name, found once, called with
// the arguments. `library` is a function answering the loaded library.
#define LUMORA_CALL_ON_FIRST_USE(library, function, ...)                                                                       \
    static auto* const real = reinterpret_cast<decltype(&function)>(lumora_passwords::functionOf(library(), LUMORA_TEXT_OF(function))); \
    return real(__VA_ARGS__)
