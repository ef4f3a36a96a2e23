// The text a saved network's join QR code carries: "WIFI:" with the security type (T), the
// name (S), the password (P) and the hidden flag (H), in that order, each field ending in ";"
// and the whole in ";;". Networks whose security the format cannot express (enterprise, WAPI,
// any bit outside the personal and unsecured kinds) have no payload.
//
// Every backslash, semicolon and colon in a name or password is written
// with a backslash in front, so that a reader splitting the text on the format's separators
// gets the name back as it was. A reserved character is escaped wherever it stands, also when
// a combining mark follows it. Commas and double quotes are not reserved and pass unchanged.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/Model/VXWiFiNetwork.h"

class VXWiFiQRCodeGenerator {
public:
    // The security bits that may have a payload: WEP, WPA/WPA2/WPA3 Personal and the two
    // unsecured kinds.
    static constexpr std::uint64_t payloadSecurityTypes = 0x355;

    // The join text; it does not look at whether a profile manages the network (see
    // VXWiFiNetwork::qrCodeURI for that).
    static std::optional<std::string> payload(const VXWiFiNetwork& network);
    static std::string escapedString(const std::string& text);
};
