#include "Lockwell/ImportExport/VXPasswordGenerationManagerPassword.h"

#include <functional>

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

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
    std::size_t seed = std::hash<std::uint8_t>{}(static_cast<std::uint8_t>(kind_));
    seed ^= std::hash<std::string>{}(value_) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
