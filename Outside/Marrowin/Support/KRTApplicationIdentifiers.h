// Application identifiers of the system's own apps that the core library's callers name.
#pragma once

#include <string_view>

inline constexpr std::string_view KRTMessagesAppApplicationIdentifier = "com.zantic.Messages";
inline constexpr std::string_view KRTMailAppApplicationIdentifier = "com.zantic.Mail";
inline constexpr std::string_view KRTTallykeepAppBundleIdentifier = "com.zantic.Tallykeep";
