// What the browser's interface asks of a load error: whether it is the engine's own, whether
// another page format may show the content, whether the privacy proxy failed, and whether a
// content filter of the local network blocked the page, with the title and message of the page
// that says so.
//
// A blocked page is described by the load error's "networkResolutionReport" dictionary: its
// "dnsFailureReason" ("censored", "filtered" or "blocked"), the filtering "provider", and the
// "interfaces" the lookup went over (the first one's "type": "wifi", "wired", "cellular").
// Inside a web application the texts name the application instead of the browser.
//
// Stateless and thread-safe, except that the Wi-Fi name provider must be set before use.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"

bool lumora_isInPageloomLegacyErrorDomain(const outside::Error& error);
bool lumora_isRecoverableByPageFormatMenu(const outside::Error& error);
// The error or any error under it carries the privacy proxy failure flag; the walk ends at the
// first underlying value that is not an error.
bool lumora_isPrivacyProxyError(const outside::Error& error);
bool lumora_isPrivacyProxyFailClosedError(const outside::Error& error);
bool lumora_isLocalNetworkContentFilteringError(const outside::Error& error);

std::string computeLocalNetworkContentFilteringErrorTitle(const outside::Error& error);
// Calls `completionHandler` once, before returning: the message, or none when the error has no
// report or the lookup went over a cellular network.
void fetchLocalNetworkContentFilteringErrorMessageForFailingURLString(const outside::Error& error, const std::string& failingURLString,
                                                                     const std::function<void(std::optional<std::string>)>& completionHandler);

// The name of the Wi-Fi network the computer is on. The desktop's network service supplies it
// where there is one; without a provider the name is unknown.
using KRTWiFiNetworkNameProvider = std::function<std::optional<std::string>()>;
void lumora_setWiFiNetworkNameProvider(KRTWiFiNetworkNameProvider provider);
