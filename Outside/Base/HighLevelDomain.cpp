#include "Outside/Base/HighLevelDomain.h"

#include <libpsl.h>

#include "Outside/Base/URL.h"

namespace outside {

namespace {

const psl_ctx_t* suffixList() {
    // Never freed: lookups may run while static destructors do.
    static const psl_ctx_t* list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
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
    const char* registrable = psl_registrable_domain(list, normalised->c_str());
    if (!registrable) return std::nullopt;
    return std::string(registrable);
}

}  // namespace outside
