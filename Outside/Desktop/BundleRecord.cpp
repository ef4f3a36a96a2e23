#include "Outside/Desktop/BundleRecord.h"

namespace outside::desktop {

std::string BundleRecord::applicationIdentifier() const {
    if (!teamIdentifier) return bundleIdentifier;
    return *teamIdentifier + "." + bundleIdentifier;
}

bool BundleRecord::boolAttribute(std::string_view name) const {
    auto it = attributes.find(name);
    if (it == attributes.end()) return false;
    auto b = it->second.asBool();
    return b.value_or(false);
}

}  // namespace outside::desktop
