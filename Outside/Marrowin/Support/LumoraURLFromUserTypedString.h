// What a user typed as a website ("example.com", "https://example.com/login", " Example.COM ")
// as the URL a browser would open: an http or https URL is kept, a text without a scheme gets
// "https://"; text with spaces inside, another scheme, a user name or no host gives nothing. Thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "Outside/Base/URL.h"

std::optional<outside::URL> lumora_bestURLForUserTypedString(std::string_view text);
// The URL factory's form of the same: the URL the browser would load for text the user typed,
// as lumora_bestURLForUserTypedString gives it.
std::optional<outside::URL> lumora_URLWithUserTypedString(std::string_view text);
