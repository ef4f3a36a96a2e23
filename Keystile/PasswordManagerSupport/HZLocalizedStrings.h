// The texts of the password manager support pieces: keys of this library's string table
// ("Keystile"), whose English text is the key itself. A format is filled in the user's locale;
// a translation that does not fit its arguments gives way to the English text filled, so that
// nobody reads a raw placeholder.
//
// Any thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"

std::string hz_localizedString(std::string_view key);
std::string hz_localizedFormat(std::string_view key, std::initializer_list<outside::Value> arguments);
