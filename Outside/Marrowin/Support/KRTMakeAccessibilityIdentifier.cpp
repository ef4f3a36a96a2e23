#include "Outside/Marrowin/Support/KRTMakeAccessibilityIdentifier.h"

std::string KRTMakeAccessibilityIdentifier(const std::string& name, const std::map<std::string, std::string>& attributes) {
    if (attributes.empty()) return name;
    std::string out = name + "[";
    bool first = true;
    for (const auto& [key, value] : attributes) {
        if (!first) out += ",";
        out += key + "=" + value;
        first = false;
    }
    return out + "]";
}
