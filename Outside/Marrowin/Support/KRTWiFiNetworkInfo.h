// A saved Wi-Fi network as the core library's callers describe it to each other: its name
// (SSID) and whether a configuration profile manages it, so that it cannot be forgotten from
// the password manager. Made by the password manager for the delete confirmation's wording.
//
// A plain value; any thread.
#pragma once

#include <string>
#include <utility>

class KRTWiFiNetworkInfo {
public:
    KRTWiFiNetworkInfo(std::string ssid, bool isManagedByProfile) : ssid_(std::move(ssid)), isManagedByProfile_(isManagedByProfile) {}

    const std::string& ssid() const { return ssid_; }
    bool isManagedByProfile() const { return isManagedByProfile_; }
    friend bool operator==(const KRTWiFiNetworkInfo&, const KRTWiFiNetworkInfo&) = default;

private:
    std::string ssid_;
    bool isManagedByProfile_ = false;
};
