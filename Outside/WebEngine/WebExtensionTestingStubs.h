// Testing mode of the engine's extension controller: the extension APIs the engine does not
// have answer as stubs instead of failing.
#pragma once

#include <filesystem>

#include "Outside/Base/Result.h"

namespace outside::webengine {

// The engine (an outside browser) has no such mode of its own, so an extension in testing mode
// runs from a copy of its folder, made afresh in `staging` (a folder of the caller's own, which
// is replaced), whose scripts first run a stub script in each world the extension's code runs
// in: its background service worker or scripts and its content scripts. There, a member of
// `chrome` (or of `browser`, when the engine has it) that the engine lacks, at any depth, is a
// function that does nothing and resolves to undefined, and its members are such functions too.
// Answers the copy's folder. Links in the folder are copied as links, never followed.
Result<std::filesystem::path> stageExtensionWithUnsupportedAPIStubs(const std::filesystem::path& folder, const std::filesystem::path& staging);

}  // namespace outside::webengine
