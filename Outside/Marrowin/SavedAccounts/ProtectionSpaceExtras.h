// How a protection space reads for the person: the site they would recognise.
#pragma once

#include <string>

#include "Outside/Marrowin/SavedAccounts/ProtectionSpace.h"

// The space's host without a leading "www.", with its port only where it is not the scheme's
// own, and its scheme only where it is not https ("http://intranet:8080", "shop.example").
std::string lumora_userVisibleSiteForProtectionSpace(const outside::marrowin::ProtectionSpace& space);
