// What an error of the cloud record database carries for the reports and logs that may not
// see its details: its privacy-preserving description (domains and codes only) and, when it
// concerns one item (a record or a zone), that item's identifier. Everything else the error
// holds stays as it was. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/Error.h"

inline constexpr const char* KRTSkyledgerPrivacyPreservingDescriptionKey = "KRTPrivacyPreservingDescription";
inline constexpr const char* KRTSkyledgerPrivacyPreservingItemIDKey = "KRTPrivacyPreservingItemID";

outside::Error lumora_skyledgerErrorByAddingPrivacyPreservingUserInfo(outside::Error error,
                                                                     const std::optional<std::string>& itemID = std::nullopt);
// None stays none.
std::optional<outside::Error> lumora_skyledgerErrorByAddingPrivacyPreservingUserInfo(std::optional<outside::Error> error,
                                                                                    const std::optional<std::string>& itemID = std::nullopt);
