#include "Cloakwise/ScopedQueryParameters.h"

namespace Cloakwise {

ScopedQueryParameters::ScopedQueryParameters(const std::map<std::string, UQLinkFilteringConditionals>& scoped) {
    entries_.reserve(scoped.size());
    for (const auto& [name, conditions] : scoped) {
        // An empty name never matches: every query item has a name or is empty, and empty
        // items always stay.
        if (name.empty()) continue;
        entries_.emplace(name, conditions);
        firstBytes_.set(static_cast<unsigned char>(name.front()));
        lengths_ |= lengthBit(name.size());
    }
}

}  // namespace Cloakwise
