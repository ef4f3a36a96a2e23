#include "Outside/Base/HighLevelDomain.h"

#include <dlfcn.h>
#include <libpsl.h>

#include "Outside/Base/URL.h"

namespace outside {

namespace {

// libpsl is loaded with the first look-up: most programs never ask for a registrable domain,
// and libpsl brings libidn2 and libunistring, which every start would otherwise load and
// relocate. Where it cannot be loaded no host has a high-level domain (nothing is matched by
// a guess).
decltype(&psl_registrable_domain) registrableDomainCall = nullptr;

const psl_ctx_t* suffixList() {
    // Never freed, nor the library closed: lookups may run while static destructors do.
    static const psl_ctx_t* list = []() -> const psl_ctx_t* {
        void* library = ::dlopen("libpsl.so.5", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        auto latest = reinterpret_cast<decltype(&psl_latest)>(::dlsym(library, "psl_latest"));
        auto builtin = reinterpret_cast<decltype(&psl_builtin)>(::dlsym(library, "psl_builtin"));
        registrableDomainCall =
            reinterpret_cast<decltype(&psl_registrable_domain)>(::dlsym(library, "psl_registrable_domain"));
        if (!latest || !builtin || !registrableDomainCall) return nullptr;
        const psl_ctx_t* found = latest(nullptr);
        return found ? found : builtin();
    }();
    return list;
}

}  // namespace

std::optional<std::string> highLevelDomain(std::string_view host) {
    if (host.ends_with('.')) host.remove_suffix(1);
    if (host.empty() || host.starts_with('.')) return std::nullopt;
    // Normalising turns every spelling of an address into dotted decimal or brackets.
    auto normalised = normalisedHost(host);
    if (!normalised || normalised->ends_with('.') || normalised->starts_with('[') || isIPAddress(*normalised))
        return std::nullopt;
    const psl_ctx_t* list = suffixList();
    if (!list) return std::nullopt;
    const char* registrable = registrableDomainCall(list, normalised->c_str());
    if (!registrable) return std::nullopt;
    return std::string(registrable);
}

}  // namespace outside
