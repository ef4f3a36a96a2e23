// Which navigation ends a web authentication session: a URL of a custom scheme, an HTTPS URL of
// one host and path, or the download of a MIME type (which no URL matches). Securely codable:
// it travels to the browser inside each request.
//
// An immutable value; thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"

class HZWebAuthenticationSessionCallback : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "HZWebAuthenticationSessionCallback";
    enum Type : std::uint64_t { CustomScheme = 0, HTTPSHostAndPath = 1, DownloadMIMEType = 2 };
    using Ref = std::shared_ptr<const HZWebAuthenticationSessionCallback>;

    static Ref callbackWithCustomScheme(std::string scheme);
    static Ref callbackWithHTTPSHost(std::string host, std::string path);
    static Ref callbackWithDownloadMIMEType(std::string mimeType);
    // A host wins over a MIME type, and a MIME type over a scheme. A host without a path throws
    // std::invalid_argument with the reason "Unexpectedly found nil path when using HTTPS
    // callback.".
    static Ref _initWithCustomScheme(std::optional<std::string> customScheme, std::optional<std::string> host,
                                     std::optional<std::string> path, std::optional<std::string> downloadMIMEType);

    // Derived by the constructor from the strings given; a holder of its own copy may change it.
    std::uint64_t callbackType() const { return callbackType_; }
    void setCallbackType(std::uint64_t type) { callbackType_ = type; }
    const std::optional<std::string>& customScheme() const { return customScheme_; }
    const std::optional<std::string>& host() const { return host_; }
    // Begins with "/" and has no trailing slash.
    const std::optional<std::string>& path() const { return path_; }
    const std::optional<std::string>& downloadMIMEType() const { return downloadMIMEType_; }

    bool matchesURL(const outside::URL& url) const;
    std::string description() const;

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    // Registers the decoder; idempotent.
    static void registerCoding();

private:
    HZWebAuthenticationSessionCallback() = default;

    std::uint64_t callbackType_ = CustomScheme;
    std::optional<std::string> customScheme_, host_, path_, downloadMIMEType_;
};

// The domain of the error under which a caller that turns the constructors' invalid-argument
// exceptions into errors reports them (code 1, the exception's reason as failure reason).
inline constexpr std::string_view HZWebAuthenticationSessionInvalidArgumentDomain = "com.zantic.Keystile.InvalidArgument";
