// The checks that keep the agents' file tools inside one generated extension's folder and the
// code they write acceptable: a relative path from the model becomes a location inside the
// folder or is refused; file content that imports the extension API object, writes to the
// console for users or bundles another party's licensed source is refused; two file-name
// patterns single out the files that hold page data captured by the variable store.
//
// Refusals are ValidationError values (KRTVimbleExtensionsTools.h) carried in the tree's error.
// The tables are made once, on first use, and only read afterwards. Any thread.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Velloway/AgentTools/KRTAgentToolsForbiddenPattern.h"
#include "Outside/Velloway/AgentTools/VellowayRegularExpression.h"

namespace KRTVimbleExtensionsTools {

struct ForbiddenContentRule {
    std::vector<KRTAgentTools::ForbiddenPattern> patterns;
    std::string errorMessage;
};

// Lower-case file extension to its rules, in order ("js" only).
const std::map<std::string, std::vector<ForbiddenContentRule>, std::less<>>& forbiddenContentRules();
// "Copyright (c)", "(MIT License)", ... in the order they are tested.
const std::vector<std::string>& licenceMarkers();
inline constexpr std::string_view kLicenceMessage =
    "Extension files must not bundle third-party library source code verbatim. Implement the required functionality yourself instead.";

// "^unsafe-", ignoring case: the variable store's data file and the files generated from it.
const Velloway::RegularExpression& unsafeFilePrefixPattern();
// "^unsafe-data\.json$", ignoring case: the variable store's data file alone.
const Velloway::RegularExpression& unsafeDataFilePattern();

// `path` (relative, from the model) resolved inside `directory`, which must be a directory
// location (its path ends with "/"). "." and ".." are resolved first, and the result must
// still lie inside the directory. No component below the directory may be a symbolic link,
// so a link planted in the folder cannot lead a read or write elsewhere. With
// `requireExistingFile`, a regular file must exist there.
outside::Result<std::filesystem::path> validatedFileURL(std::string_view path, const std::filesystem::path& directory,
                                                        bool requireExistingFile);
// The same rules for the agents' file tools, which tell the model plainly when an item there is
// not a regular file (notRegularFile) instead of reporting it as an access failure.
outside::Result<std::filesystem::path> resolveFilePath(std::string_view path, const std::filesystem::path& directory,
                                                       bool requireExistingFile);
// Refuses (extensionTooLarge) writing `size` bytes at `file` (replacing what is there) when the
// regular files in `directory` would then hold more than kMaximumExtensionBytes together.
outside::Status checkExtensionSize(const std::filesystem::path& directory, const std::filesystem::path& file, std::size_t size);

// Refuses (invalidContent) content of a file about to be written at `path`: the rules of its
// extension first, then the licence markers for every file.
outside::Status validateFileContent(std::string_view content, std::string_view path);

}  // namespace KRTVimbleExtensionsTools
