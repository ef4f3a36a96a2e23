// The link preview request and response of the link metadata provider. Requests compare by
// class and URL (whatever allowFetching says), so a request made anew for a URL finds what an
// earlier one prepared. Immutable; safe to share between threads.
#pragma once

#include <optional>

#include "Outside/WebEngine/LinkMetadata.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"

class KRTLPLinkMetadataRequest : public KRTSiteMetadataRequest {
public:
    explicit KRTLPLinkMetadataRequest(std::optional<outside::URL> url, bool allowFetching = true)
        : KRTSiteMetadataRequest(std::move(url)), allowFetching_(allowFetching) {}

    // When false the provider answers from its cache only and never starts a fetch.
    bool allowFetching() const { return allowFetching_; }
    std::string className() const override { return "KRTLPLinkMetadataRequest"; }

private:
    bool allowFetching_;
};

class KRTLPLinkMetadataResponse : public KRTSiteMetadataResponse {
public:
    KRTLPLinkMetadataResponse(std::optional<outside::URL> url, std::optional<outside::webengine::LinkMetadata> metadata,
                              bool canAttemptFetchNow)
        : KRTSiteMetadataResponse(std::move(url)), metadata_(std::move(metadata)), canAttemptFetchNow_(canAttemptFetchNow) {}

    const std::optional<outside::webengine::LinkMetadata>& metadata() const { return metadata_; }
    bool canAttemptFetchNow() const { return canAttemptFetchNow_; }
    std::string className() const override { return "KRTLPLinkMetadataResponse"; }

private:
    std::optional<outside::webengine::LinkMetadata> metadata_;
    bool canAttemptFetchNow_;
};
