// One web URL and the app that may open it: an installed app that claims it (an app link), or
// an installed web app whose navigation scope covers it. Answers the browser's questions about
// the link (open it in the app, in the browser, or only offer it in a banner; the banner's
// label, name, bundle identifier and icon), opens it in the app and turns it off.
//
// The first resolution (asynchronous or synchronous) is kept for the object's life, also after
// updateURL. A lock guards the resolution state and the writes of the URL and of the cached web
// app bundle. Asynchronous answers come on the registry's queue, or on the calling thread
// when the resolution was kept; the synchronous operations block during the registry lookup.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Outside/Base/AttributedString.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/AppLinks.h"
#include "Outside/Imaging/Image.h"

// What decided how the browser treats a link; the browser acts on the value.
enum class KRTAppLinkOpenStrategy : std::int64_t {
    noAppLink = 0,                    // nothing opens it, or the news app while its links are not offered
    appLinkNotEnabled = 1,            // the person turned the app link off
    webAppOrTemporarilyDisabled = 2,  // a web app covers it, or its app is off for a while
    appLinkEnabled = 3,
};

class KRTAppLink : public std::enable_shared_from_this<KRTAppLink> {
public:
    using AppLinkPtr = std::shared_ptr<outside::desktop::AppLink>;

    static std::shared_ptr<KRTAppLink> initWithURL(std::optional<outside::URL> url);

    // The news app's own preference (true when absent) and its formatting switch.
    static bool shouldOfferToOpenZanticNewsArticlesInNewsApp();
    static void setShouldOfferToOpenZanticNewsArticlesInNewsApp(bool offer);
    static bool shouldShowAlternateNewsUniversalLinksFormatting();
    // The news app's banner label: the sentence that the publication is part of the news
    // subscription, in the bold subheadline font at the system font size, with the
    // subscription's name in the heavy one except its plus sign. Fonts are runs' "font"
    // attributes (outside::ui::fontAttributeValue).
    static outside::AttributedString newsSubscriptionLabel();
    static void clearSavedSettings();

    std::optional<outside::URL> url() const;
    void updateURL(std::optional<outside::URL> url);
    bool isWebAppLink() const;
    bool isZanticNewsLink();

    void decideOpenStrategyWithCompletionHandler(std::function<void(KRTAppLinkOpenStrategy)> completionHandler);
    KRTAppLinkOpenStrategy synchronouslyDecideOpenStrategy();
    void getAppLinkTargetApplicationBundleIdentifierWithCompletionHandler(std::function<void(std::optional<std::string>)> completionHandler);

    struct BannerAttributes {
        std::optional<outside::AttributedString> label;
        std::optional<std::string> name;
        std::optional<std::string> bundleIdentifier;
        outside::imaging::ImagePtr icon;
    };
    // Each output is filled only when asked for (a non-null pointer).
    void getAppLinkAttributesWithCompletionHandler(std::function<void(const BannerAttributes&)> completionHandler);
    void getAppLinkLabel(std::optional<outside::AttributedString>* label, std::optional<std::string>* name,
                         std::optional<std::string>* bundleIdentifier, outside::imaging::ImagePtr* icon);

    // The browser state is not passed on; a referrer goes into the open configuration.
    void openExternallyWithWebBrowserState(const void* webBrowserState, std::optional<outside::URL> referrerURL,
                                           std::function<void(std::optional<outside::Error>)> completionHandler);
    void openExternally();
    void disableWithCompletionHandler(std::function<void(bool)> completionHandler);
    void disable();
    void disableTemporarily();

    // The navigation scope of a web app's Info.plist; none without a start URL.
    static std::optional<outside::URL> _scopeURLFromInfoDictionary(const outside::Value::Dictionary& infoDictionary);
    KRTAppLinkOpenStrategy _openStrategyForAppLink(const AppLinkPtr& appLink);

private:
    explicit KRTAppLink(std::optional<outside::URL> url) : url_(std::move(url)) {}
    void _getAppLinkForBanner(bool forBanner, std::function<void(AppLinkPtr, std::optional<outside::Error>)> completion);
    // The resolution error, when asked for (callers pass none).
    AppLinkPtr _synchronouslyFetchAppLinkWithError(std::optional<outside::Error>* error = nullptr);
    void _findInstalledWebAppForBanner(bool forBanner);
    std::optional<std::filesystem::path> _webAppBundlePathFromDiskUsingBlock(const std::function<bool(const std::filesystem::path&)>& accepts) const;
    void _setCachedWebAppBundleWithBundlePath(const std::optional<std::filesystem::path>& path);
    std::optional<std::filesystem::path> cachedWebAppBundle() const;
    // The banner's outputs for a resolved link (or, without one, the cached web app); each is
    // filled only when asked for (a non-null pointer).
    void _appLink(const AppLinkPtr& appLink, std::optional<outside::AttributedString>* label, std::optional<std::string>* name,
                  std::optional<std::string>* bundleIdentifier, outside::imaging::ImagePtr* icon);

    mutable std::mutex ivarLock_;
    bool didResolveAppLink_ = false;
    AppLinkPtr cachedAppLink_;
    std::optional<std::filesystem::path> cachedWebAppBundle_;
    std::optional<outside::URL> url_;
};
