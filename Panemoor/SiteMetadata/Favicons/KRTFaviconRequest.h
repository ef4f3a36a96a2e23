// A favicon request names the page (or domain) whose icon is wanted, the size it will be drawn
// at, whether a default icon is wanted when none is stored and whether the icon may be
// downloaded; everything lives in the base request's extra information, so two requests are
// equal exactly when all of it is. The response carries the icon sized for drawing and where
// it came from. Immutable; safe to share.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"

class KRTFaviconRequest : public KRTSiteMetadataRequest, public KRTIconRequest {
public:
    static constexpr std::uint64_t typePageURL = 0;
    static constexpr std::uint64_t typeDomain = 1;

    KRTFaviconRequest(std::optional<outside::URL> url, outside::imaging::Size iconSize, std::uint64_t fallbackType,
                      bool isURLTypedByUser = false, bool iconDownloadingEnabled = false)
        : KRTFaviconRequest(std::move(url), typePageURL, iconSize, fallbackType, isURLTypedByUser, iconDownloadingEnabled) {}
    static std::shared_ptr<KRTFaviconRequest> withDomain(const std::string& domain, outside::imaging::Size iconSize,
                                                         std::uint64_t fallbackType) {
        auto url = domain.empty() ? std::nullopt : outside::URL::parse("http://" + domain);
        return std::shared_ptr<KRTFaviconRequest>(new KRTFaviconRequest(std::move(url), typeDomain, iconSize, fallbackType, false, false));
    }

    std::uint64_t type() const { return number("requestTypeKey"); }
    outside::imaging::Size iconSize() const { return iconSize_; }
    std::uint64_t fallbackType() const { return number("fallbackTypeKey"); }
    bool isURLTypedByUser() const { return number("isURLTypedByUserKey") != 0; }
    bool isIconDownloadingEnabled() const { return number("isIconDownloadingEnabled") != 0; }

    outside::imaging::Size sizeForDrawing() const override { return iconSize_; }
    std::optional<KRTColor> backgroundColor() const override { return std::nullopt; }
    std::string uniqueIdentifier() const override {
        char text[32];
        std::snprintf(text, sizeof text, "%p", static_cast<const void*>(this));
        return text;
    }
    std::string className() const override { return "KRTFaviconRequest"; }

private:
    KRTFaviconRequest(std::optional<outside::URL> url, std::uint64_t type, outside::imaging::Size iconSize, std::uint64_t fallbackType,
                      bool isURLTypedByUser, bool iconDownloadingEnabled)
        : KRTSiteMetadataRequest(std::move(url),
                                 outside::Value::Dictionary{
                                     {"iconSizeExtraInfoKey", outside::Value::Array{iconSize.width, iconSize.height}},
                                     {"fallbackTypeKey", fallbackType},
                                     {"requestTypeKey", type},
                                     {"isURLTypedByUserKey", isURLTypedByUser},
                                     {"isIconDownloadingEnabled", iconDownloadingEnabled},
                                 }),
          iconSize_(iconSize) {}
    std::uint64_t number(const char* key) const {
        const auto& info = extraInfo();
        if (!info) return 0;
        auto found = info->find(key);
        if (found == info->end()) return 0;
        if (found->second.isBool()) return found->second.asBool().value_or(false) ? 1 : 0;
        return static_cast<std::uint64_t>(found->second.asInt64().value_or(0));
    }

    outside::imaging::Size iconSize_;
};

class KRTFaviconResponse : public KRTSiteMetadataResponse, public KRTIconResponse {
public:
    static constexpr std::uint64_t faviconTypeNone = 0;
    static constexpr std::uint64_t faviconTypeBuiltIn = 1;
    static constexpr std::uint64_t faviconTypeStored = 2;

    KRTFaviconResponse(std::optional<outside::URL> url, outside::imaging::ImagePtr favicon, std::uint64_t faviconType)
        : KRTSiteMetadataResponse(std::move(url)), favicon_(std::move(favicon)), faviconType_(faviconType) {}
    const outside::imaging::ImagePtr& favicon() const { return favicon_; }
    std::uint64_t faviconType() const { return faviconType_; }
    outside::imaging::ImagePtr icon() const override { return favicon_; }
    std::string className() const override { return "KRTFaviconResponse"; }

private:
    outside::imaging::ImagePtr favicon_;
    std::uint64_t faviconType_;
};
