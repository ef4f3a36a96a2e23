#include "Lockwell/ImportExport/VXPasswordGenerationManagerPassword.h"

#include <functional>
#include <random>

#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

namespace {

const VXPasswordGenerationManagerPasswordClass passwordClass{[](VXPasswordGenerationManagerPassword::Kind kind, std::string value) {
    return std::make_shared<const VXPasswordGenerationManagerPassword>(kind, std::move(value));
}};
const outside::runtime::ClassRegistrar passwordClassRegistrar(VXPasswordGenerationManagerPasswordClass::kClassName, &passwordClass);

// Drawn once per process, so that hashes of passwords say nothing outside it.
std::size_t processHashSeed() {
    static const std::size_t seed = [] {
        std::random_device device;
        return (static_cast<std::size_t>(device()) << 32) ^ device();
    }();
    return seed;
}

void combine(std::size_t& seed, std::size_t hash) { seed ^= hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

std::string VXPasswordGenerationManagerPassword::localizedName() const {
    switch (kind_) {
    case Kind::strong:
    case Kind::passwordRules: return KRTLookUpLocalizedString("Strong Password", "Strong Password (description of password)");
    case Kind::alphanumeric:
        return KRTLookUpLocalizedString("Without Special Characters", "Without Special Characters (description of password)");
    }
    return KRTLookUpLocalizedString("Strong Password", "Strong Password (description of password)");
}

bool VXPasswordGenerationManagerPassword::isEqual(const VXStrongPassword* other) const {
    const auto* password = dynamic_cast<const VXPasswordGenerationManagerPassword*>(other);
    return password && *password == *this;
}

std::size_t VXPasswordGenerationManagerPassword::hash() const {
    std::size_t seed = processHashSeed();
    combine(seed, std::hash<std::uint8_t>{}(static_cast<std::uint8_t>(kind_)));
    combine(seed, std::hash<std::string>{}(value_));
    return seed;
}
