#include "Outside/Base/HighLevelDomain.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <libpsl.h>

#include "Outside/Base/URL.h"

namespace outside {

namespace {

// libpsl is loaded with the first look-up: most programs never ask for a registrable domain,
// and libpsl brings libidn2 and libunistring, which every start would otherwise load and
// relocate. Where it cannot be loaded no host has a high-level domain (nothing is matched by
// a guess).
decltype(&psl_registrable_domain) registrableDomainCall = nullptr;

struct SuffixList {
    const psl_ctx_t* list = nullptr;
    std::string version;
};

// The candidates the newest list is chosen from: the built-in one by its checksum, the
// system's copy by its path, time and size (looked at before loading, so that a copy replaced
// meanwhile gives a version that differs from what was loaded, never the reverse).
std::string candidatesVersion(void* library) {
    auto checksum = reinterpret_cast<decltype(&psl_builtin_sha1sum)>(::dlsym(library, "psl_builtin_sha1sum"));
    auto distribution = reinterpret_cast<decltype(&psl_dist_filename)>(::dlsym(library, "psl_dist_filename"));
    std::string version = "built-in ";
    version += checksum && checksum() ? checksum() : "unknown";
    const char* file = distribution ? distribution() : nullptr;
    struct stat status {};
    if (file && *file && ::stat(file, &status) == 0) {
        version += "; ";
        version += file;
        version += " " + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + " " +
                   std::to_string(status.st_size);
    }
    return version;
}

const SuffixList& suffixList() {
    // Never freed, nor the library closed: lookups may run while static destructors do.
    static const SuffixList* loaded = [] {
        auto* result = new SuffixList;
        void* library = ::dlopen("libpsl.so.5", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return result;
        auto latest = reinterpret_cast<decltype(&psl_latest)>(::dlsym(library, "psl_latest"));
        auto builtin = reinterpret_cast<decltype(&psl_builtin)>(::dlsym(library, "psl_builtin"));
        registrableDomainCall =
            reinterpret_cast<decltype(&psl_registrable_domain)>(::dlsym(library, "psl_registrable_domain"));
        if (!latest || !builtin || !registrableDomainCall) return result;
        result->version = candidatesVersion(library);
        const psl_ctx_t* found = latest(nullptr);
        result->list = found ? found : builtin();
        return result;
    }();
    return *loaded;
}

}  // namespace

std::optional<std::string> highLevelDomain(std::string_view host) {
    if (host.ends_with('.')) host.remove_suffix(1);
    if (host.empty() || host.starts_with('.')) return std::nullopt;
    // Normalising turns every spelling of an address into dotted decimal or brackets.
    auto normalised = normalisedHost(host);
    // A name with an empty label ("a..b.example.com") is no name, as one that starts with a dot.
    if (!normalised || normalised->ends_with('.') || normalised->starts_with('[') ||
        normalised->find("..") != std::string::npos || isIPAddress(*normalised))
        return std::nullopt;
    const psl_ctx_t* list = suffixList().list;
    if (!list) return std::nullopt;
    const char* registrable = registrableDomainCall(list, normalised->c_str());
    if (!registrable) return std::nullopt;
    return std::string(registrable);
}

const std::string& publicSuffixListVersion() { return suffixList().version; }

}  // namespace outside
