/*
 * Turns a bundle record into a signed-code value and checks served bytes against it.
 * staticCodeForBundle copies the team, folder and sealed digests out of the record, so later
 * checks need only that value. An empty team marks unsigned code for both signingInformation and
 * validateFileResource.
 */
#include "Outside/Desktop/CodeSigning.h"

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Sha256.h"

namespace outside::desktop {
namespace {
constexpr const char* kCodeSigningDomain = "com.zantic.outside.Desktop.CodeSigning";
enum CodeSigningError : std::int64_t { resourceNotSealed = 1, resourceModified = 2, codeNotSigned = 3 };
}  // namespace

StaticCodeRef CodeSigning::staticCodeForBundle(const BundleRecord& record) {
    auto code = std::make_shared<StaticCode>();
    code->teamIdentifier = record.teamIdentifier.value_or("");
    code->supportFilesDirectory = supportFilesDirectoryOfBundle(record.bundleURL);
    // Kept apart from the map, since an empty map alone could mean no seal, which passes every
    // file, or a seal of no files, which refuses every file.
    code->sealsResources = record.codeResources.has_value();
    // validateFileResource compares digests as exact text, so the manifest's digits are brought to
    // one case here.
    if (record.codeResources)
        for (const auto& [path, digest] : *record.codeResources) code->sealedResources.emplace(path, asciiLowercase(digest));
    return code;
}

Value::Dictionary CodeSigning::signingInformation(const StaticCode& code) {
    if (!code.isSigned()) return {};
    return {{std::string(kSigningInformationTeamIdentifierKey), Value(code.teamIdentifier)}};
}

std::filesystem::path CodeSigning::supportFilesDirectoryOfBundle(const std::filesystem::path& bundleURL) {
    return bundleURL.parent_path();
}

Status CodeSigning::validateFileResource(const StaticCode& code, std::string_view relativePath, std::span<const std::uint8_t> bytes) {
    if (!code.isSigned()) return Error::withDescription(kCodeSigningDomain, codeNotSigned, "The code is not signed");
    // A signed manifest without a seal (made before seals were written) cannot show a file was
    // changed; failing each file would unload every such extension at its first file served.
    if (!code.sealsResources) return Status();
    // The path is matched as text, so it must be spelled as in the manifest: "./a.js" does not
    // find "a.js".
    const auto sealed = code.sealedResources.find(relativePath);
    if (sealed == code.sealedResources.end())
        return Error::withDescription(kCodeSigningDomain, resourceNotSealed, "The signature does not seal " + std::string(relativePath));
    if (hexEncode(crypto::Sha256::hash(bytes)) != sealed->second)
        return Error::withDescription(kCodeSigningDomain, resourceModified, std::string(relativePath) + " was modified after it was signed");
    return Status();
}

}  // namespace outside::desktop
