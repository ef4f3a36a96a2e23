// The page address forms the agents compare and name pages by. Pure; thread-safe.
#pragma once

#include <string>

#include "Outside/Base/URL.h"

// The URL without user, password, query and fragment.
outside::URL lumora_removingUserPasswordQueryAndFragment(const outside::URL& url);
// The host without a leading "www." label; empty for a URL without host.
std::string lumora_userVisibleHostWithoutWWWSubdomain(const outside::URL& url);
