// How the person configures the model: the endpoint URL, the model's name, the request
// time-out and the deny list's file are settings of the defaults domain
// "com.zantic.LanguageModel" (<config>/lumora/defaults/com.zantic.LanguageModel.plist); the API
// key, when the server wants one, lives in the secure item store (service
// "com.zantic.LanguageModel.APIKey", account: the endpoint URL), never in a setting, an
// argument or a log.
//
// Plain value type and free functions; thread-safe as Defaults and Vaultring are.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/Result.h"
#include "Outside/Crypto/SecureBytes.h"

namespace outside::lm {

inline constexpr std::string_view kLanguageModelDefaultsDomain = "com.zantic.LanguageModel";
inline constexpr std::string_view kEndpointURLKey = "EndpointURL";
inline constexpr std::string_view kModelNameKey = "ModelName";
inline constexpr std::string_view kRequestTimeoutSecondsKey = "RequestTimeoutSeconds";
inline constexpr std::string_view kDenyListPathKey = "DenyListPath";
inline constexpr std::string_view kAPIKeyService = "com.zantic.LanguageModel.APIKey";

struct LanguageModelSettings {
    // The API base, e.g. "http://127.0.0.1:8080/v1"; requests go to <endpoint>/chat/completions.
    std::optional<std::string> endpointURL;
    std::optional<std::string> modelName;
    // The longest one request to the server may take (connecting to the last byte).
    std::optional<double> requestTimeoutSeconds;
    // A deny list for the prompt and response sanitizers (Sanitizer.h).
    std::optional<std::string> denyListPath;

    // The values of `defaults` (absent, empty or mistyped values read as nothing).
    static LanguageModelSettings read(const Defaults& defaults);
    // The settings of the standard domain.
    static Result<LanguageModelSettings> readStandard();
    // Writes every value (nothing removes the key).
    Status write(Defaults& defaults) const;

    friend bool operator==(const LanguageModelSettings&, const LanguageModelSettings&) = default;
};

// The API key stored for `endpointURL`, nothing when none is.
Result<std::optional<crypto::SecureBytes>> readAPIKey(const std::filesystem::path& vaultringDirectory, std::string_view endpointURL);
// Stores (replaces) the key for `endpointURL`; an empty key removes it.
Status storeAPIKey(const std::filesystem::path& vaultringDirectory, std::string_view endpointURL, const crypto::SecureBytes& key);

}  // namespace outside::lm
