// The file through which this desktop learns what the vendor's cloud service would say about
// the signed-in user: <dataHome>/lumora/nimbra/account.json, written by whoever signs the
// user in to the service (and by tests):
//
//   {"isUsingNimbra": true, "needsToVerifyTerms": false, "canVaultringSyncBeEnabled": true,
//    "isVaultringSyncEnabled": true, "primaryAccountAlternateIdentifier": "..."}
//
// Every key is optional; a Boolean is false and a string none when absent; no file (the usual case here: nobody is
// signed in to the service) answers false to everything. The file is read at every question,
// so a change made by another process counts at once. A file that does not parse counts as
// absent.
//
// The user of the service may switch what the service lets them switch (vaultring sync) from
// this desktop: setNimbraAccountFlag() rewrites the one key, keeping the others, in one
// atomic replacement of the file.
//
// Thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"

namespace outside::marrowin {

std::filesystem::path nimbraAccountFilePath();
// The Boolean under `key` in the file, false when absent.
bool nimbraAccountFlag(std::string_view key);
// The string under `key` in the file, none when absent or not a string.
std::optional<std::string> nimbraAccountString(std::string_view key);
// Sets the Boolean under `key`. A file that does not parse is replaced by one holding only it.
Status setNimbraAccountFlag(std::string_view key, bool value);

}  // namespace outside::marrowin
