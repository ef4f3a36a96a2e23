#include "Lockwell/Model/VXWiFiQRCodeGenerator.h"

namespace {

// The unsecured kinds are the only bits above one byte; a set holding one of them names no
// security type.
constexpr std::uint64_t lastSecuredSecurityTypes = 255;

// The characters the join format reserves; double quotes, commas and everything else pass as they are.
bool isReserved(char c) { return c == '\\' || c == ';' || c == ':'; }

}  // namespace

std::optional<std::string> VXWiFiQRCodeGenerator::payload(const VXWiFiNetwork& network) {
    if ((network.supportedSecurityTypes & ~payloadSecurityTypes) != 0) return std::nullopt;
    std::string text = "WIFI:";
    if (network.supportedSecurityTypes <= lastSecuredSecurityTypes)
        text += network.strongestSupportedSecurityType == 1 ? "T:WEP;" : "T:WPA;";
    text += "S:" + escapedString(network.ssid) + ";";
    if (network.password) text += "P:" + escapedString(*network.password) + ";";
    if (network.isHidden) text += "H:true;";
    return text + ";";
}

std::string VXWiFiQRCodeGenerator::escapedString(const std::string& text) {
    // The reserved characters are ASCII, which never occurs inside a multi-byte UTF-8
    // sequence, so a walk over bytes finds every one of them. A walk over whole characters
    // (grapheme clusters) would leave a reserved character followed by a combining mark
    // unescaped, and the scanning device, which reads the text code point by code point, would
    // then end the field there and join with a wrong name or password: so it is escaped too.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isReserved(c)) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}
