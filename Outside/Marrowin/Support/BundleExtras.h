// What the browser's libraries read of an installed bundle beyond its registry record.
#pragma once

#include <string>

#include "Outside/Desktop/BundleRecord.h"

// The name the bundle shows people in the person's first preferred language (its own entry,
// else its base language's, else its plain name); the empty string when its manifest names
// it in none of them, rather than the bundle identifier the record stands in with.
std::string lumora_localizedDisplayName(const outside::desktop::BundleRecord& bundle);
