/*
 * Turns a model's JSON text into a dynamic value and back, and builds the errors that the field
 * readers in Generable.h return. Decoding checks only size, depth and syntax; whether the values
 * fit a record is left to GenerationSchema::validate() and the typed readers.
 */
#include "Outside/LanguageModel/GeneratedContent.h"

#include "Outside/Base/Coding.h"
#include "Outside/LanguageModel/Generable.h"
#include "Outside/LanguageModel/LanguageModelError.h"

namespace outside::lm {

Result<GeneratedContent> GeneratedContent::fromJSON(std::string_view json, std::size_t maximumBytes) {
    if (json.size() > maximumBytes) {
        return makeError(LanguageModelErrorCode::InvalidGeneratedContent,
                         "the generated values are larger than " + std::to_string(maximumBytes) + " bytes");
    }
    // The size cap alone would still admit millions of nested opening brackets, so depth gets its
    // own limit.
    DecodeLimits limits;
    limits.maxDepth = 64;
    limits.maxInputBytes = maximumBytes;
    auto decoded = json::decode(json, limits);
    if (!decoded) {
        Error error = makeError(LanguageModelErrorCode::InvalidGeneratedContent,
                                "the generated values are not valid JSON (" + decoded.error().localizedDescription() + ")");
        error.setUnderlyingError(decoded.error());
        return error;
    }
    return GeneratedContent(std::move(*decoded));
}

std::string GeneratedContent::jsonString() const {
    // A failed encoding gives the same text as an encoded null, so callers get JSON either way.
    auto text = json::encode(value_);
    return text ? *text : std::string("null");
}

Error generableMissingFieldError(std::string_view path) {
    return makeError(LanguageModelErrorCode::InvalidGeneratedContent, "the field \"" + std::string(path) + "\" is missing");
}

// List readers extend the path per element: a number in third place of a text list "tags" gives:
// the field "tags[2]" should be a text.
Error generableTypeError(std::string_view path, std::string_view expected) {
    return makeError(LanguageModelErrorCode::InvalidGeneratedContent,
                     "the field \"" + std::string(path) + "\" should be " + std::string(expected));
}

Error generableChoiceError(std::string_view path, std::string_view text) {
    // The generated text is the model's own; it is quoted, capped, so the error says what came.
    std::string shown(text.substr(0, 80));
    return makeError(LanguageModelErrorCode::InvalidGeneratedContent,
                     "the field \"" + std::string(path) + "\" holds \"" + shown + "\", which is not one of its choices");
}

}  // namespace outside::lm
