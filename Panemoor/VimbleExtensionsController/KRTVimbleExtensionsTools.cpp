/*
 * Turns the failures of generating and validating extensions into text for people and into errors
 * that can be read back. A generation error pairs a code with a free-text reason: the code picks a
 * localized message, while code and reason are encoded as a dictionary inside the general error's
 * details. One table links codes to their raw strings and serves encoding, decoding and the list
 * of cases. A validation error takes a shorter path: its kind becomes the numeric error code and
 * its payload a detail. In both, fromError undoes toError and yields nothing for an error of
 * another domain.
 */
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsTools.h"

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using outside::Value;

namespace KRTVimbleExtensionsTools {

namespace {

using Code = GenerationError::Code;

struct CodeEntry {
    Code code;
    std::string_view raw;
};

// Order matters: rawValue() uses the code's numeric value as an index here, so each entry must sit
// at the position equal to its enumerator's value. requestTooVague is the fifth entry and is found
// only if its value is 4. A code added to the enum needs its row at the same position, or
// rawValue() returns another code's string or reads past the end.
constexpr CodeEntry kCodes[] = {
    {Code::networkError, "networkError"},
    {Code::unsafeRequest, "unsafeRequest"},
    {Code::implementationFailed, "implementationFailed"},
    {Code::validationFailed, "validationFailed"},
    {Code::requestTooVague, "requestTooVague"},
    {Code::requiresUnavailableCapabilities, "requiresUnavailableCapabilities"},
    {Code::requiresRemoteResources, "requiresRemoteResources"},
    {Code::requiresContentFilterList, "requiresContentFilterList"},
    {Code::requiresUnsupportedExtensionAPI, "requiresUnsupportedExtensionAPI"},
    {Code::requiresSystemAccess, "requiresSystemAccess"},
    {Code::requiresServerSideProcessing, "requiresServerSideProcessing"},
    {Code::requiresComplexAutomation, "requiresComplexAutomation"},
    {Code::requiresLocalFileAccess, "requiresLocalFileAccess"},
    {Code::availableOnWareyard, "availableOnWareyard"},
    {Code::rateLimited, "rateLimited"},
    {Code::timedOut, "timedOut"},
    {Code::unknown, "unknown"},
};

// Looked up in this library's bundle, by `key` when the English text is shared by entries that
// translators keep apart.
std::string localized(std::string_view english, std::optional<std::string_view> key = std::nullopt) {
    return KRTLookUpLocalizedString(english, key, std::nullopt, KRTLibraryHandle{"Panemoor"});
}

// Shares the generation error's domain but carries no "generationError" detail, so
// GenerationError::fromError() gives nothing for it instead of taking a malformed value for a real
// generation failure.
outside::Error decodingError(std::string description) {
    return outside::Error::withDescription(std::string(GenerationError::kErrorDomain), 1000, std::move(description));
}

}  // namespace

const std::vector<Code>& GenerationError::allCases() {
    // Built from the table on the first call and kept for the life of the process, so the returned
    // reference stays valid and the order is that of the table.
    static const std::vector<Code> all = [] {
        std::vector<Code> codes;
        for (const auto& entry : kCodes) codes.push_back(entry.code);
        return codes;
    }();
    return all;
}

std::string_view GenerationError::rawValue(Code code) { return kCodes[static_cast<std::size_t>(code)].raw; }

// The match is exact and case-sensitive: "timedOut" gives a code, "timedout" gives nothing.
// Renaming a raw string makes values encoded earlier undecodable.
std::optional<Code> GenerationError::codeFromRawValue(std::string_view raw) {
    for (const auto& entry : kCodes)
        if (entry.raw == raw) return entry.code;
    return std::nullopt;
}

std::string GenerationError::userMessage(Code code) {
    switch (code) {
    case Code::networkError:
        return localized("Unable to create extension. Make sure you are connected to the internet and try again.");
    case Code::unsafeRequest:
        return localized("Unable to create extension. Try a different description.");
    case Code::implementationFailed:
    case Code::validationFailed:
        return localized("Extension not created.");
    case Code::requestTooVague:
        // The English text is the same as for requiresUnavailableCapabilities, so each passes its
        // own key to keep the two translations separate.
        return localized("Unable to create extension. Try describing additional details.",
                         "Error message shown when an extension request is too vague to act on");
    case Code::requiresUnavailableCapabilities:
        return localized("Unable to create extension. Try describing additional details.",
                         "Fallback error message shown when an extension request requires unavailable capabilities");
    case Code::requiresRemoteResources:
        return localized("Unable to create extension. Extensions you describe in Lumora do not support loading remote content.");
    case Code::requiresContentFilterList:
        return localized(
            "Unable to create extension. Extensions you describe in Lumora do not support blocking ads or website trackers.");
    case Code::requiresUnsupportedExtensionAPI:
        return localized("Unable to create extension. Extensions you describe in Lumora do not currently support this feature.");
    case Code::requiresSystemAccess:
        return localized(
            "Unable to create extension. Extensions you describe in Lumora are limited to a subset of features to ensure data privacy.");
    case Code::requiresServerSideProcessing:
        return localized("Unable to create extension. Extensions you describe in Lumora do not support using third-party services.");
    case Code::requiresComplexAutomation:
        return localized("Unable to create extension. Extensions you describe in Lumora do not support simulated interaction.");
    case Code::requiresLocalFileAccess: {
        std::string format = localized("Unable to create extension. Extensions you describe in Lumora cannot access files on this %@.");
        std::string device = localized("Halvo", "Device name used for Vimble Extensions error string.");
        // The device name is translated separately and then put in place of %@, so the English
        // message ends in "on this Halvo." If formatting fails, the person sees the format itself,
        // placeholder included, rather than an empty message.
        auto text = outside::formatLocalized(format, {Value(device)});
        return text ? *text : format;
    }
    case Code::availableOnWareyard:
        return localized("This extension is available on the Wareyard.");
    case Code::rateLimited:
        return localized("Temporarily unavailable. Try again later.");
    case Code::timedOut:
    case Code::unknown:
        return localized("Unable to create extension. Try again later.");
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets
    // compilers warn when a new code lacks a message.
    return localized("Unable to create extension. Try again later.");
}

Value GenerationError::encode() const {
    return Value(Value::Dictionary{{"code", Value(std::string(rawValue(code)))}, {"reason", Value(reason)}});
}

// Accepts what encode() writes and ignores additional keys. The first problem found is the one
// reported, and an unknown code is an error rather than being mapped to Code::unknown.
outside::Result<GenerationError> GenerationError::decode(const Value& value) {
    if (!value.isDictionary()) return decodingError("A generation error must be an object");
    const Value* code = value.find("code");
    if (!code) return decodingError("Missing key \"code\"");
    if (!code->isString()) return decodingError("\"code\" must be a string");
    auto parsed = codeFromRawValue(*code->asString());
    if (!parsed) return decodingError("Unknown generation error code \"" + *code->asString() + "\"");
    const Value* reason = value.find("reason");
    if (!reason) return decodingError("Missing key \"reason\"");
    if (!reason->isString()) return decodingError("\"reason\" must be a string");
    return GenerationError{*parsed, *reason->asString()};
}

outside::Error GenerationError::toError() const {
    outside::Error error = outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(code), userMessage());
    // The reason is stored twice: here as the standard failure reason, and within the encoded
    // value that fromError() reads. The description holds only the message chosen by code.
    error.set(outside::ErrorKey::localizedFailureReason, Value(reason));
    error.set("generationError", encode());
    return error;
}

std::optional<GenerationError> GenerationError::fromError(const outside::Error& error) {
    if (error.domain != kErrorDomain) return std::nullopt;
    auto it = error.userInfo.find("generationError");
    if (it == error.userInfo.end()) return std::nullopt;
    // The code comes from the encoded detail; the error's own numeric code is not consulted. A
    // detail that does not decode counts as no generation error.
    auto decoded = decode(it->second);
    if (!decoded) return std::nullopt;
    return *decoded;
}

std::string ValidationError::errorDescription() const {
    switch (kind_) {
    case Kind::unableToAccessFile:
        return "Unable to access file: " + payload_;
    case Kind::invalidContent:
        return "Invalid content: " + payload_;
    case Kind::extensionNotInitialized:
        return "Extension not initialized";
    case Kind::baseURLNotDirectory:
        return "Base URL must be a directory";
    case Kind::absolutePathNotAllowed:
        return "Absolute paths not allowed";
    case Kind::pathEscapesDirectory:
        return "Path escapes extension directory";
    case Kind::fileNotFound:
        return "File does not exist";
    case Kind::notRegularFile:
        return "Path is not a file";
    case Kind::notPlainPath:
        return "Paths are relative file paths with forward slashes, without a scheme, backslashes or percent escapes";
    case Kind::extensionTooLarge:
        return "The extension's files may hold at most " + std::to_string(kMaximumExtensionBytes) + " bytes together";
    }
    return {};
}

outside::Error ValidationError::toError() const {
    outside::Error error =
        outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(kind_), errorDescription());
    // An empty payload is left out, and fromError() reads a missing one as empty, so the round
    // trip loses nothing.
    if (!payload_.empty()) error.set("payload", Value(payload_));
    return error;
}

std::optional<ValidationError> ValidationError::fromError(const outside::Error& error) {
    // The range check must come before the cast below. It relies on extensionTooLarge being the
    // last kind: one added after it would be refused here until this bound is moved.
    if (error.domain != kErrorDomain || error.code < 0 || error.code > static_cast<std::int64_t>(Kind::extensionTooLarge))
        return std::nullopt;
    auto it = error.userInfo.find("payload");
    std::string payload = it != error.userInfo.end() && it->second.isString() ? *it->second.asString() : std::string();
    return ValidationError(static_cast<Kind>(error.code), std::move(payload));
}

}  // namespace KRTVimbleExtensionsTools
