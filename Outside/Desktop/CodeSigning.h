// The desktop's code-signing service. A bundle is signed when its application manifest names
// the signing team ("teamIdentifier") and seals the files it ships ("codeResources": each
// file's path, relative to the bundle's support-files folder, to the hexadecimal SHA-256 digest
// of its bytes). An app's extensions ship inside it and share its signature. The support-files
// folder of a bundle is the folder that holds its manifest.
//
// Everything here is a plain value or a pure function: safe on any thread.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Desktop/BundleRecord.h"

namespace outside::desktop {

// The code of one bundle and its signature, as read from its manifest.
struct StaticCode {
    // Empty for an unsigned bundle.
    std::string teamIdentifier;
    std::filesystem::path supportFilesDirectory;
    // Relative path to lower-case hexadecimal SHA-256 digest.
    std::map<std::string, std::string, std::less<>> sealedResources;
    // Whether the signature seals the bundle's files at all (its manifest has "codeResources").
    bool sealsResources = false;
    bool isSigned() const { return !teamIdentifier.empty(); }
};
using StaticCodeRef = std::shared_ptr<const StaticCode>;

class CodeSigning {
public:
    // Key of the team identifier in a signing information dictionary.
    static constexpr std::string_view kSigningInformationTeamIdentifierKey = "teamid";

    // The code of the bundle, signed or not.
    static StaticCodeRef staticCodeForBundle(const BundleRecord& record);
    // What the signature says of the code: its team identifier (nothing when unsigned).
    static Value::Dictionary signingInformation(const StaticCode& code);
    // The folder a bundle's sealed paths are relative to.
    static std::filesystem::path supportFilesDirectoryOfBundle(const std::filesystem::path& bundleURL);
    // Checks that `bytes` are the sealed contents of the file at `relativePath`: fails for
    // unsigned code, a path the signature does not seal, or bytes whose digest differs. Signed
    // code whose signature seals no files at all has nothing a file could differ from, so
    // every file of it passes.
    static Status validateFileResource(const StaticCode& code, std::string_view relativePath, std::span<const std::uint8_t> bytes);
};

}  // namespace outside::desktop
