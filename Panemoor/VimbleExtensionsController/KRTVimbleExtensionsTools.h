// The failure vocabulary of generated-extension creation: why an agent cannot or will not
// build what the person asked for (GenerationError, with its closed list of codes that the
// models read and write by name), and why a file operation of an agent's tool was refused
// (ValidationError).
//
// Plain values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/LanguageModel/Generable.h"

namespace KRTVimbleExtensionsTools {

// The most the files of one generated extension may hold together (each file holds at most
// KRTAgentTools::kMaximumFileBytes).
inline constexpr std::size_t kMaximumExtensionBytes = std::size_t{4} << 20;

struct GenerationError {
    // In declaration order; the raw value of each is its name, spelled exactly.
    enum class Code {
        networkError,
        unsafeRequest,
        implementationFailed,
        validationFailed,
        requestTooVague,
        requiresUnavailableCapabilities,
        requiresRemoteResources,
        requiresContentFilterList,
        requiresUnsupportedExtensionAPI,
        requiresSystemAccess,
        requiresServerSideProcessing,
        requiresComplexAutomation,
        requiresLocalFileAccess,
        availableOnWareyard,
        rateLimited,
        timedOut,
        unknown,
    };
    static constexpr std::string_view kErrorDomain = "KRTVimbleExtensionsTools.GenerationError";

    static const std::vector<Code>& allCases();
    static std::string_view rawValue(Code code);
    // The case whose raw value is exactly `raw` (no other letter case, no trimming).
    static std::optional<Code> codeFromRawValue(std::string_view raw);
    // The sentence shown to the person, looked up in the "Panemoor" bundle.
    static std::string userMessage(Code code);

    Code code = Code::unknown;
    // The agent's own explanation; never shown in place of the code's message.
    std::string reason;

    std::string userMessage() const { return userMessage(code); }

    static GenerationError networkError(std::string reason) { return {Code::networkError, std::move(reason)}; }
    static GenerationError unsafeRequest(std::string reason) { return {Code::unsafeRequest, std::move(reason)}; }
    static GenerationError implementationFailed(std::string reason) { return {Code::implementationFailed, std::move(reason)}; }
    static GenerationError validationFailed(std::string reason) { return {Code::validationFailed, std::move(reason)}; }
    static GenerationError requestTooVague(std::string reason) { return {Code::requestTooVague, std::move(reason)}; }
    static GenerationError requiresUnavailableCapabilities(std::string reason) { return {Code::requiresUnavailableCapabilities, std::move(reason)}; }
    static GenerationError requiresRemoteResources(std::string reason) { return {Code::requiresRemoteResources, std::move(reason)}; }
    static GenerationError requiresContentFilterList(std::string reason) { return {Code::requiresContentFilterList, std::move(reason)}; }
    static GenerationError requiresUnsupportedExtensionAPI(std::string reason) { return {Code::requiresUnsupportedExtensionAPI, std::move(reason)}; }
    static GenerationError requiresSystemAccess(std::string reason) { return {Code::requiresSystemAccess, std::move(reason)}; }
    static GenerationError requiresServerSideProcessing(std::string reason) { return {Code::requiresServerSideProcessing, std::move(reason)}; }
    static GenerationError requiresComplexAutomation(std::string reason) { return {Code::requiresComplexAutomation, std::move(reason)}; }
    static GenerationError requiresLocalFileAccess(std::string reason) { return {Code::requiresLocalFileAccess, std::move(reason)}; }
    static GenerationError availableOnWareyard(std::string reason) { return {Code::availableOnWareyard, std::move(reason)}; }
    static GenerationError rateLimited(std::string reason) { return {Code::rateLimited, std::move(reason)}; }
    static GenerationError timedOut(std::string reason) { return {Code::timedOut, std::move(reason)}; }
    // The code `unknown` with an empty reason.
    static GenerationError unknown() { return {Code::unknown, {}}; }

    bool operator==(const GenerationError&) const = default;

    // The coded form: {"code": raw value, "reason": text}.
    outside::Value encode() const;
    // Fails on a missing key, a value of another type, or a code that names no case.
    static outside::Result<GenerationError> decode(const outside::Value& value);

    // As the tree's error value (domain kErrorDomain, the code's place in the list, the user
    // message as its description, the coded form under "generationError"), and back.
    outside::Error toError() const;
    static std::optional<GenerationError> fromError(const outside::Error& error);
};

class ValidationError {
public:
    enum class Kind {
        unableToAccessFile,
        invalidContent,
        extensionNotInitialized,
        baseURLNotDirectory,
        absolutePathNotAllowed,
        pathEscapesDirectory,
        fileNotFound,
        notRegularFile,
        // The two below guard the paths and contents a model proposes (outside input) beyond
        // the eight refusals above; they come after them so that those keep their places.
        // A path that is no plain relative path: a scheme, a backslash or a percent escape.
        notPlainPath,
        // The extension's files would hold more than kMaximumExtensionBytes together.
        extensionTooLarge,
    };
    static constexpr std::string_view kErrorDomain = "KRTVimbleExtensionsTools.ValidationError";

    static ValidationError unableToAccessFile(std::string description) { return {Kind::unableToAccessFile, std::move(description)}; }
    static ValidationError invalidContent(std::string reason) { return {Kind::invalidContent, std::move(reason)}; }
    static ValidationError extensionNotInitialized() { return {Kind::extensionNotInitialized, {}}; }
    static ValidationError baseURLNotDirectory() { return {Kind::baseURLNotDirectory, {}}; }
    static ValidationError absolutePathNotAllowed() { return {Kind::absolutePathNotAllowed, {}}; }
    static ValidationError pathEscapesDirectory() { return {Kind::pathEscapesDirectory, {}}; }
    static ValidationError fileNotFound() { return {Kind::fileNotFound, {}}; }
    static ValidationError notRegularFile() { return {Kind::notRegularFile, {}}; }
    static ValidationError notPlainPath() { return {Kind::notPlainPath, {}}; }
    static ValidationError extensionTooLarge() { return {Kind::extensionTooLarge, {}}; }

    Kind kind() const { return kind_; }
    // The text of unableToAccessFile and invalidContent; empty for the others.
    const std::string& payload() const { return payload_; }
    // Fixed English texts ("Unable to access file: " + payload, "Extension not initialized", ...).
    std::string errorDescription() const;

    bool operator==(const ValidationError&) const = default;

    // Domain kErrorDomain, the kind's place as code, errorDescription() as description.
    outside::Error toError() const;
    operator outside::Error() const { return toError(); }
    static std::optional<ValidationError> fromError(const outside::Error& error);

private:
    ValidationError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
};

}  // namespace KRTVimbleExtensionsTools

// A model generates a code as its raw value: the schema offers the seventeen names, and any
// other text fails to decode.
template <>
struct outside::lm::GenerableCases<KRTVimbleExtensionsTools::GenerationError::Code> {
    using C = KRTVimbleExtensionsTools::GenerationError::Code;
    static constexpr std::array cases = {
        std::pair{C::networkError, std::string_view("networkError")},
        std::pair{C::unsafeRequest, std::string_view("unsafeRequest")},
        std::pair{C::implementationFailed, std::string_view("implementationFailed")},
        std::pair{C::validationFailed, std::string_view("validationFailed")},
        std::pair{C::requestTooVague, std::string_view("requestTooVague")},
        std::pair{C::requiresUnavailableCapabilities, std::string_view("requiresUnavailableCapabilities")},
        std::pair{C::requiresRemoteResources, std::string_view("requiresRemoteResources")},
        std::pair{C::requiresContentFilterList, std::string_view("requiresContentFilterList")},
        std::pair{C::requiresUnsupportedExtensionAPI, std::string_view("requiresUnsupportedExtensionAPI")},
        std::pair{C::requiresSystemAccess, std::string_view("requiresSystemAccess")},
        std::pair{C::requiresServerSideProcessing, std::string_view("requiresServerSideProcessing")},
        std::pair{C::requiresComplexAutomation, std::string_view("requiresComplexAutomation")},
        std::pair{C::requiresLocalFileAccess, std::string_view("requiresLocalFileAccess")},
        std::pair{C::availableOnWareyard, std::string_view("availableOnWareyard")},
        std::pair{C::rateLimited, std::string_view("rateLimited")},
        std::pair{C::timedOut, std::string_view("timedOut")},
        std::pair{C::unknown, std::string_view("unknown")},
    };
};
