/*
 * Resolves a URL to the application that could open it, either an app link or a web app bundle in
 * the user's Applications folder, and uses the answer for banner text, the open strategy, opening
 * and disabling. Most calls go through _getAppLinkForBanner, which looks the link up once and then
 * answers from the cache; the synchronous calls use _synchronouslyFetchAppLinkWithError and fill
 * the same cache. The URL, the resolved flag, the link and the bundle path are shared under
 * ivarLock_, which is released before completions run because they take it again. A cached web app
 * bundle takes precedence over a link when strategy, opening and disabling are decided.
 */
#include "Panemoor/AppLinks/KRTAppLink.h"

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/URLComponents.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Velloway/WebApps/WebAppBundles.h"
#include "Panemoor/AppLinks/KRTAppLinkBannerTracker.h"
#include "Outside/UI/FontAttribute.h"
#include "Panemoor/AppLinks/KRTAppLinkEphemeralDisabler.h"
#include "Panemoor/WebViewHelpers/Interface/FontDescriptorPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/ApplicationManifestPanemoorExtras.h"

namespace desktop = outside::desktop;
namespace fs = std::filesystem;
using outside::log::Hashed;
using outside::log::Pub;

namespace {

// Serves both as the bundle identifier that marks a link as a news link and as the preferences
// domain opened by newsPreferences().
constexpr const char* kNewsBundleIdentifier = "com.zantic.news";
constexpr const char* kNewsAlternateLinksKey = "news.features.alternateuniversallinks";
constexpr const char* kCloudDriveBundleIdentifier = "com.zantic.CloudDocsApp";
// The URL loading system's "unsupported URL".
constexpr std::int64_t kUnsupportedURLErrorCode = -1002;
constexpr const char* kURLErrorDomain = "NSURLErrorDomain";

const outside::log::Handle& universalLinksLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "UniversalLinks");
    return handle;
}

std::string errorText(const std::optional<outside::Error>& error) {
    return error ? lumora_privacyPreservingDescription(*error) : std::string("(null)");
}

// The news app's preferences, in its own container.
std::shared_ptr<outside::Defaults> newsPreferences() {
    // The path is worked out on the first call and kept for the life of the process, while the
    // preferences themselves are opened again on each call. Callers have to handle a null result,
    // which means the domain could not be opened.
    static const fs::path container = outside::xdg::home() / "Library/Containers/com.zantic.news/Data";
    auto defaults = outside::Defaults::makeUnshared(kNewsBundleIdentifier, container / "Library" / "Preferences");
    return defaults.ok() ? defaults.value() : nullptr;
}

// The family of cloud-drive apps, which the banner shows as the cloud drive app itself.
bool isCloudDriveFamilyBundleIdentifier(const std::string& bundleIdentifier) {
    // A prefix test, so "com.zantic.CloudDocs.Helper" matches and so does the cloud drive app's
    // own "com.zantic.CloudDocsApp".
    return bundleIdentifier.starts_with("com.zantic.CloudDocs");
}

// The directory with the component added below it, one "/" between them whatever slashes either
// side brings ("/m" and "/app/" give "/m/app/"); an empty component leaves the directory as it is.
std::string appendingPathComponent(std::string directory, std::string_view component) {
    if (component.empty()) return directory;
    while (!directory.empty() && directory.back() == '/') directory.pop_back();
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    return directory + "/" + std::string(component);
}

// A missing key and a value that is not a string both come back as an empty string, so callers
// need only one emptiness check to move on to a fallback.
std::string stringAt(const outside::Value::Dictionary& dictionary, const char* key) {
    auto found = dictionary.find(key);
    return found != dictionary.end() && found->second.asString() ? *found->second.asString() : std::string();
}

// The application at a web app's bundle: the registry's record of that location when it holds
// one, else a record read from the bundle's Info.plist, since the registry knows only the
// applications it has manifests of.
std::optional<desktop::BundleRecord> recordForBundleURL(const desktop::ApplicationRegistry& registry, const fs::path& bundleURL) {
    // Path equality compares the components as written and does not consult the disk, so a
    // symbolic link to the bundle or a trailing slash counts as a different location and leads to
    // the Info.plist route below.
    for (auto& record : registry.applications())
        if (record.bundleURL == bundleURL) return record;
    auto info = lumora_infoDictionaryOfBundle(bundleURL);
    if (!info) return std::nullopt;
    desktop::BundleRecord record;
    record.bundleURL = bundleURL;
    record.isWebApp = true;
    record.bundleIdentifier = stringAt(*info, "CFBundleIdentifier");
    record.localizedName = stringAt(*info, "CFBundleDisplayName");
    // The name falls back from CFBundleDisplayName to CFBundleName to the file name without its
    // extension, so a bundle "Foo.app" with neither key is called "Foo".
    if (record.localizedName.empty()) record.localizedName = stringAt(*info, "CFBundleName");
    if (record.localizedName.empty()) record.localizedName = bundleURL.stem().string();
    return record;
}

// Returns null both when no icon file is found and when its bytes can't be read, so the banner
// simply has no icon in either case.
outside::imaging::ImagePtr iconForApplicationAt(const fs::path& bundlePath) {
    auto file = desktop::Workspace::shared()->iconForFile(bundlePath);
    if (!file) return nullptr;
    auto bytes = outside::readFile(*file, 8 << 20);
    return bytes ? outside::imaging::Image::withData(*bytes) : nullptr;
}

}  // namespace

// Instances must be owned by a shared_ptr because the asynchronous methods call
// shared_from_this(), which throws std::bad_weak_ptr on an object without such an owner.
std::shared_ptr<KRTAppLink> KRTAppLink::initWithURL(std::optional<outside::URL> url) {
    return std::shared_ptr<KRTAppLink>(new KRTAppLink(std::move(url)));
}

bool KRTAppLink::shouldOfferToOpenZanticNewsArticlesInNewsApp() {
    auto defaults = newsPreferences();
    auto value = defaults ? defaults->objectForKey(kNewsAlternateLinksKey) : std::nullopt;
    // The offer is on unless it has been turned off: preferences that can't be opened or a key
    // that was never set give true, and only a stored value decides otherwise. The short circuit
    // also keeps defaults from being dereferenced while null, since a null defaults leaves value
    // empty.
    return !value || defaults->boolForKey(kNewsAlternateLinksKey);
}

void KRTAppLink::setShouldOfferToOpenZanticNewsArticlesInNewsApp(bool offer) {
    // Stores the integer 1 or 0, and writes nothing when the preferences can't be opened.
    if (auto defaults = newsPreferences()) defaults->setObject(outside::Value(std::int64_t{offer ? 1 : 0}), kNewsAlternateLinksKey);
}

bool KRTAppLink::shouldShowAlternateNewsUniversalLinksFormatting() {
    // Read once per process, so a change to the preference shows only after a restart.
    static const bool show = [] {
        auto suite = outside::Defaults::forDomain("com.zantic.ruredaro");
        return suite.ok() && suite.value()->boolForKey("show_alternate_universal_links_preference");
    }();
    return show;
}

void KRTAppLink::clearSavedSettings() {
    desktop::AppLink::removeAllSavedSettings();
}

// Returns a copy taken under the lock, so a caller works on a stable snapshot even if updateURL()
// runs on another thread meanwhile.
std::optional<outside::URL> KRTAppLink::url() const {
    std::lock_guard lock(ivarLock_);
    return url_;
}

void KRTAppLink::updateURL(std::optional<outside::URL> url) {
    std::lock_guard lock(ivarLock_);
    url_ = std::move(url);
}

std::optional<fs::path> KRTAppLink::cachedWebAppBundle() const {
    std::lock_guard lock(ivarLock_);
    return cachedWebAppBundle_;
}

bool KRTAppLink::isWebAppLink() const {
    return cachedWebAppBundle().has_value();
}

// Can block on a link lookup if nothing has been resolved yet; a URL with no app link gives false.
bool KRTAppLink::isZanticNewsLink() {
    auto link = _synchronouslyFetchAppLinkWithError();
    return link && link->targetApplicationRecord().bundleIdentifier == kNewsBundleIdentifier;
}

// Delivers the link through the completion, which runs before this method returns when the answer
// is cached or there is no URL, so callers must not rely on it running later. The forBanner flag
// only affects the scope test for installed web apps, and only in the call that does the lookup.
void KRTAppLink::_getAppLinkForBanner(bool forBanner, std::function<void(AppLinkPtr, std::optional<outside::Error>)> completion) {
    std::optional<outside::URL> url;
    bool resolved = false;
    AppLinkPtr cached;
    {
        // Copies the state and lets go of the lock at the end of this block. Completions passed in
        // by this class call cachedWebAppBundle() or url(), which lock ivarLock_ again, so running
        // one with the lock held could deadlock.
        std::lock_guard lock(ivarLock_);
        resolved = didResolveAppLink_;
        cached = cachedAppLink_;
        url = url_;
    }
    if (resolved) return completion(cached, std::nullopt);
    if (!url) {
        // Returns without setting didResolveAppLink_, so a call made after updateURL() has
        // supplied a URL still performs a lookup here.
        return completion(nullptr, outside::Error(kURLErrorDomain, kUnsupportedURLErrorCode));
    }
    // At most one link is requested. The captured self keeps the object alive until the lookup
    // answers, even if the caller has dropped its last reference.
    desktop::AppLink::appLinksWithURL(*url, 1, [self = shared_from_this(), url = *url, forBanner, completion = std::move(completion)](
                                                    std::vector<AppLinkPtr> links, std::optional<outside::Error> error) {
        AppLinkPtr link = links.empty() ? nullptr : links.front();
        if (!link) {
            universalLinksLog().info("Failed to resolve App Link for URL {} with error {}", {Hashed(url.absoluteString()), Pub(errorText(error))});
        }
        // A link whose target is itself a web app is matched to its bundle on disk by identifier,
        // so that later calls treat it as a web app and not as an ordinary app link.
        if (link && link->targetApplicationRecord().isWebApp) {
            const auto identifier = link->targetApplicationRecord().bundleIdentifier;
            self->_setCachedWebAppBundleWithBundlePath(
                self->_webAppBundlePathFromDiskUsingBlock([&](const fs::path& bundle) { return lumora_bundleIdentifierOfBundle(bundle) == identifier; }));
        }
        // With no link, an installed web app whose scope covers the URL may still claim it. Both
        // bundle searches come before the flag is set below, so whoever sees didResolveAppLink_ as
        // true after this lookup also finds the bundle path already stored.
        if (!link) self->_findInstalledWebAppForBanner(forBanner);
        {
            std::lock_guard lock(self->ivarLock_);
            self->didResolveAppLink_ = true;
            self->cachedAppLink_ = link;
        }
        completion(link, error);
    });
}

// Blocks the calling thread for the lookup unless a result is already cached. It does not search
// for web app bundles, so cachedWebAppBundle_ keeps whatever an earlier asynchronous lookup put
// there. errorOut is written only when this call does the lookup itself; a cached answer leaves it
// untouched.
KRTAppLink::AppLinkPtr KRTAppLink::_synchronouslyFetchAppLinkWithError(std::optional<outside::Error>* errorOut) {
    std::optional<outside::URL> url;
    {
        std::lock_guard lock(ivarLock_);
        if (didResolveAppLink_) return cachedAppLink_;
        url = url_;
    }
    AppLinkPtr link;
    std::optional<outside::Error> error;
    if (url) {
        auto links = desktop::AppLink::appLinksWithURL(*url, 1);
        if (links.ok() && !links.value().empty()) {
            // An empty list from a successful lookup leaves both link and error unset, and the log
            // line below then shows "(null)" for the error.
            link = links.value().front();
        } else if (!links.ok()) {
            error = links.error();
        }
    }
    if (!link) {
        universalLinksLog().info("Failed to synchronously resolve App Link for URL {} with error {}",
                                 {Hashed(url ? url->absoluteString() : std::string()), Pub(errorText(error))});
    }
    if (errorOut) *errorOut = error;
    std::lock_guard lock(ivarLock_);
    didResolveAppLink_ = true;
    cachedAppLink_ = link;
    return link;
}

// Tests the entries of the user's Applications folder with accepts and returns the first match.
// Directory order is unspecified, so if two bundles would be accepted, which one wins is not
// fixed.
std::optional<fs::path> KRTAppLink::_webAppBundlePathFromDiskUsingBlock(const std::function<bool(const fs::path&)>& accepts) const {
    auto folder = lumora_userApplicationsDirectoryURL(false);
    if (!folder.ok()) {
        universalLinksLog().error("Unable to locate user Applications folder: {}", {Pub(lumora_privacyPreservingDescription(folder.error()))});
        return std::nullopt;
    }
    std::error_code error;
    std::vector<fs::path> entries;
    // If the folder can't be opened, the iterator equals the end iterator and the loop body never
    // runs; error is what tells that case apart from an empty folder.
    for (const auto& entry : fs::directory_iterator(folder.value(), error)) entries.push_back(entry.path());
    if (error) {
        universalLinksLog().error("Unable to enumerate user Applications folder: {}", {Pub(error.message())});
        return std::nullopt;
    }
    for (const auto& path : entries) {
        if (accepts(path)) return path;
    }
    return std::nullopt;
}

// A search that found nothing leaves an earlier bundle path in place instead of clearing it.
void KRTAppLink::_setCachedWebAppBundleWithBundlePath(const std::optional<fs::path>& path) {
    if (!path || path->empty()) return;
    std::lock_guard lock(ivarLock_);
    cachedWebAppBundle_ = *path;
}

// Looks for an installed web app whose navigation scope contains the current URL. Bundles without
// a readable Info.plist, or whose manifest yields no scope, are passed over.
void KRTAppLink::_findInstalledWebAppForBanner(bool forBanner) {
    auto url = this->url();
    if (!url) return;
    _setCachedWebAppBundleWithBundlePath(_webAppBundlePathFromDiskUsingBlock([&](const fs::path& bundle) {
        auto info = lumora_infoDictionaryOfBundle(bundle);
        auto scope = info ? _scopeURLFromInfoDictionary(*info) : std::nullopt;
        return scope && lumora_isWithinWebAppNavigationScope(*url, *scope, forBanner);
    }));
}

// Derives the scope from the manifest stored in a bundle's Info.plist. A manifest dictionary and a
// parsable start URL are both required, even when the scope is given separately, and without them
// the bundle can't match any URL.
std::optional<outside::URL> KRTAppLink::_scopeURLFromInfoDictionary(const outside::Value::Dictionary& infoDictionary) {
    auto manifestEntry = infoDictionary.find(KRTWevApplicationManifestRootLevelKey);
    if (manifestEntry == infoDictionary.end() || !manifestEntry->second.asDictionary()) return std::nullopt;
    const auto& manifest = *manifestEntry->second.asDictionary();
    auto start = outside::URL::parse(stringAt(manifest, KRTWevApplicationManifestStartURLKey));
    if (!start) return std::nullopt;
    if (auto synthesized = infoDictionary.find(KRTWevApplicationManifestLegacyIsSynthesizedRootLevelKey);
        synthesized != infoDictionary.end() && synthesized->second.asBool().value_or(false)) {
        // A synthesized manifest is judged by its start URL alone; any scope entry in it is
        // ignored.
        return start;
    }
    auto scopeEntry = manifest.find(KRTWevApplicationManifestScopeKey);
    if (scopeEntry == manifest.end() || !scopeEntry->second.asString()) return start;
    const std::string scope = *scopeEntry->second.asString();
    auto scopeURL = outside::URL::parse(scope);
    // An http or https scope is complete and used as it is. Anything else is treated as a path
    // relative to the manifest.
    if (scopeURL && (scopeURL->scheme() == "http" || scopeURL->scheme() == "https")) return scopeURL;
    auto manifestURL = outside::URL::parse(stringAt(infoDictionary, KRTWevApplicationManifestURLRootLevelKey));
    if (!manifestURL) return scopeURL;
    outside::URLComponents components(*manifestURL);
    // Keeps the manifest URL's scheme and host and replaces its path. With a manifest at
    // "/m/site.webmanifest" and the scope "app/", the parent path is "/m" and the result
    // "/m/app/"; with the manifest at "/site.webmanifest", the parent "/" is trimmed to nothing
    // and the result is "/app/".
    components.path = appendingPathComponent(fs::path(manifestURL->path()).parent_path().generic_string(), scope);
    return components.url();
}

// The order of these tests matters. The web app test precedes the null test because a web app
// found by scope has a bundle but no link, and the temporary disabling is checked before
// isEnabled() so that it overrides a link that is still enabled.
KRTAppLinkOpenStrategy KRTAppLink::_openStrategyForAppLink(const AppLinkPtr& appLink) {
    if (isWebAppLink()) return KRTAppLinkOpenStrategy::webAppOrTemporarilyDisabled;
    if (!appLink) return KRTAppLinkOpenStrategy::noAppLink;
    if (KRTAppLinkEphemeralDisabler::defaultDisabler().shouldDisableAppLink(appLink)) return KRTAppLinkOpenStrategy::webAppOrTemporarilyDisabled;
    if (appLink->targetApplicationRecord().bundleIdentifier == kNewsBundleIdentifier && !shouldOfferToOpenZanticNewsArticlesInNewsApp()) {
        // With the news offer switched off, a news link is reported as if no link existed,
        // whatever its enabled state.
        return KRTAppLinkOpenStrategy::noAppLink;
    }
    return appLink->isEnabled() ? KRTAppLinkOpenStrategy::appLinkEnabled : KRTAppLinkOpenStrategy::appLinkNotEnabled;
}

void KRTAppLink::decideOpenStrategyWithCompletionHandler(std::function<void(KRTAppLinkOpenStrategy)> completionHandler) {
    auto url = this->url();
    // The banner quirk is worked out from the URL before the lookup, because it can widen or
    // narrow which web app scopes match.
    const bool quirks = url && lumora_canQuirkBannerForNavigation(*url);
    _getAppLinkForBanner(quirks, [self = shared_from_this(), completionHandler = std::move(completionHandler)](AppLinkPtr link, auto) {
        if (completionHandler) completionHandler(self->_openStrategyForAppLink(link));
    });
}

KRTAppLinkOpenStrategy KRTAppLink::synchronouslyDecideOpenStrategy() {
    // Sees a web app only if an earlier asynchronous call has cached its bundle, since the
    // synchronous lookup does not search for one.
    return _openStrategyForAppLink(_synchronouslyFetchAppLinkWithError());
}

void KRTAppLink::getAppLinkTargetApplicationBundleIdentifierWithCompletionHandler(std::function<void(std::optional<std::string>)> completionHandler) {
    // A known web app bundle answers at once, without any link lookup, and its identifier is read
    // from the bundle itself.
    if (auto bundle = cachedWebAppBundle()) {
        if (completionHandler) completionHandler(lumora_bundleIdentifierOfBundle(*bundle));
        return;
    }
    _getAppLinkForBanner(false, [completionHandler = std::move(completionHandler)](AppLinkPtr link, auto) {
        if (!completionHandler) return;
        completionHandler(link ? std::optional<std::string>(link->targetApplicationRecord().bundleIdentifier) : std::nullopt);
    });
}

// Fills the outputs the caller asked for, where a null pointer means the value is not wanted. The
// link's target is used first, and the cached web app bundle only when there is no link.
void KRTAppLink::_appLink(const AppLinkPtr& appLink, std::optional<outside::AttributedString>* label, std::optional<std::string>* name,
                          std::optional<std::string>* bundleIdentifier, outside::imaging::ImagePtr* icon) {
    const bool wantsLabel = label != nullptr, wantsName = name != nullptr, wantsIcon = icon != nullptr;
    BannerAttributes attributes;
    std::optional<desktop::BundleRecord> app;
    if (appLink) app = appLink->targetApplicationRecord();
    auto registry = desktop::ApplicationRegistry::shared();
    if (!app) {
        if (auto bundle = cachedWebAppBundle()) {
            app = recordForBundleURL(*registry, *bundle);
            if (app && app->bundleIdentifier.empty()) app = recordForBundleURL(*registry, *bundle);
        }
    }
    if (app) {
        // Taken before the cloud drive swap below, so the caller gets the identifier of the real
        // target while name and icon come from the cloud drive app. If the registry has no record
        // of that app, the original record stays in use.
        attributes.bundleIdentifier = app->bundleIdentifier;
        if (isCloudDriveFamilyBundleIdentifier(app->bundleIdentifier)) {
            if (auto drive = registry->recordForBundleIdentifier(kCloudDriveBundleIdentifier)) app = drive;
        }
        if ((wantsLabel || wantsName) && !app->localizedName.empty()) {
            attributes.name = app->localizedName;
            attributes.label = outside::AttributedString(app->localizedName);
        }
        if (wantsIcon) attributes.icon = iconForApplicationAt(app->bundleURL);
        if (wantsLabel && app->bundleIdentifier == kNewsBundleIdentifier && shouldShowAlternateNewsUniversalLinksFormatting())
            attributes.label = newsSubscriptionLabel();
    }
    // Every non-null output is overwritten, so with no application found the caller's earlier
    // values are cleared and not kept.
    if (label) *label = attributes.label;
    if (name) *name = attributes.name;
    if (bundleIdentifier) *bundleIdentifier = attributes.bundleIdentifier;
    if (icon) *icon = attributes.icon;
}

// Builds the news label by splicing the styled subscription name into a localized sentence. The
// token is searched for because a translation may place it anywhere.
outside::AttributedString KRTAppLink::newsSubscriptionLabel() {
    using Font = outside::ui::Font;
    auto bundle = outside::Bundle::named("Panemoor");
    // Without the bundle the key itself serves as the text, so the English wording is shown.
    auto text = [&](const char* key) { return bundle ? bundle->localizedString(key, key) : std::string(key); };
    const std::string token = "%SUBSCRIPTION%";
    const std::string sentence = text("This publication is part of %SUBSCRIPTION%.");
    const std::string subscription = text("Lumora News+");
    const Font base = lumora_preferredFontDescriptorWithTextStyle(Font::Style::subheadline);
    Font bold = base.bold();
    bold.size = Font::kSystemFontSize;
    Font heavy = base;
    heavy.weight = Font::Weight::heavy;
    heavy.size = Font::kSystemFontSize;
    auto runOf = [](const Font& font) {
        return outside::Value::Dictionary{{std::string(outside::ui::kFontAttributeName), outside::ui::fontAttributeValue(font)}};
    };
    outside::AttributedString name(subscription, runOf(heavy));
    // The name is heavy except for its plus sign, which is bold like the sentence around it. In
    // "Lumora News+" the plus is at index 11, so the range {11, 1} covers just that character.
    if (auto plus = subscription.find('+'); plus != std::string::npos) name.setAttributes(runOf(bold), {plus, 1});
    const auto at = sentence.find(token);
    // A translation that lacks the token gives the whole sentence in bold, without the
    // subscription name.
    if (at == std::string::npos) return outside::AttributedString(sentence, runOf(bold));
    outside::AttributedString label(sentence.substr(0, at), runOf(bold));
    label.append(name);
    // For the English sentence the token starts at 28 and is 14 long, so the text before it ends
    // in "of " and the part appended here starts at 42, which is the final full stop.
    label.append(outside::AttributedString(sentence.substr(at + token.size()), runOf(bold)));
    return label;
}

void KRTAppLink::getAppLinkAttributesWithCompletionHandler(std::function<void(const BannerAttributes&)> completionHandler) {
    _getAppLinkForBanner(false, [self = shared_from_this(), completionHandler = std::move(completionHandler)](AppLinkPtr link, auto) {
        if (!completionHandler) return;
        BannerAttributes attributes;
        self->_appLink(link, &attributes.label, &attributes.name, &attributes.bundleIdentifier, &attributes.icon);
        completionHandler(attributes);
    });
}

void KRTAppLink::getAppLinkLabel(std::optional<outside::AttributedString>* label, std::optional<std::string>* name,
                                 std::optional<std::string>* bundleIdentifier, outside::imaging::ImagePtr* icon) {
    _appLink(_synchronouslyFetchAppLinkWithError(), label, name, bundleIdentifier, icon);
}

// Opens the URL in the cached web app bundle if there is one, else through its app link.
// webBrowserState is only tested for null and never dereferenced.
void KRTAppLink::openExternallyWithWebBrowserState(const void* webBrowserState, std::optional<outside::URL> referrerURL,
                                                   std::function<void(std::optional<outside::Error>)> completionHandler) {
    // An empty std::function throws when called, so a missing handler is replaced once here and
    // the paths below can call it without checking.
    if (!completionHandler) completionHandler = [](auto) {};
    auto url = this->url();
    if (auto bundle = cachedWebAppBundle(); bundle && url) {
        auto identifier = lumora_bundleIdentifierOfBundle(*bundle).value_or("");
        // Opening the web app by choice lifts the banner block that disableWithCompletionHandler()
        // sets for the same identifier.
        KRTAppLinkBannerTracker::sharedTracker()->unblockBannerForIdentifier(identifier);
        const std::string urlText = url->absoluteString();
        const fs::path bundleURL = *bundle;
        desktop::Workspace::shared()->openURLsWithApplicationAtURL(
            {urlText}, bundleURL, desktop::OpenConfiguration{}, [urlText, bundleURL, completionHandler](std::optional<outside::Error> error) {
                if (error)
                    universalLinksLog().error("Unable to open URL {} with web app bundle {}", {Hashed(urlText), Hashed(bundleURL.string())});
                completionHandler(error);
            });
        return;
    }
    _getAppLinkForBanner(false, [self = shared_from_this(), url, hasState = webBrowserState != nullptr, referrerURL,
                                completionHandler = std::move(completionHandler)](AppLinkPtr link, std::optional<outside::Error> error) {
        const std::string urlText = url ? url->absoluteString() : std::string();
        if (!link) {
            universalLinksLog().error("Unable to externally open App Link for URL {} due to resolution failure", {Hashed(urlText)});
            return completionHandler(error);
        }
        // Opening externally also enables the link for the future. A failure here is only logged,
        // and the open below still goes ahead.
        if (auto enabled = link->setEnabled(true); !enabled.ok()) {
            universalLinksLog().error("Unable to set App Link policy for URL {} with error {}",
                                      {Hashed(urlText), Pub(lumora_privacyPreservingDescription(enabled.error()))});
        }
        std::optional<desktop::AppLinkOpenConfiguration> configuration;
        // A configuration is passed only when there is a browser state or a referrer; it carries
        // the referrer alone, which may be empty when just the state was given.
        if (hasState || referrerURL) configuration = desktop::AppLinkOpenConfiguration{referrerURL};
        link->openWithConfiguration(configuration, [urlText, completionHandler](std::optional<outside::Error> openError) {
            if (openError) {
                universalLinksLog().error("Unable to externally open App Link for URL {} with error {}",
                                          {Hashed(urlText), Pub(lumora_privacyPreservingDescription(*openError))});
            } else {
                universalLinksLog().info("Opened App Link externally for URL {}", {Hashed(urlText)});
            }
            completionHandler(openError);
        });
    });
}

void KRTAppLink::openExternally() {
    openExternallyWithWebBrowserState(nullptr, std::nullopt, nullptr);
}

void KRTAppLink::disableWithCompletionHandler(std::function<void(bool)> completionHandler) {
    if (!completionHandler) completionHandler = [](bool) {};
    _getAppLinkForBanner(false, [self = shared_from_this(), completionHandler = std::move(completionHandler)](AppLinkPtr link,
                                                                                                          std::optional<outside::Error> error) {
        // Checked inside the completion so that a bundle found by this very lookup counts, and
        // before the link because a web app can have both. A web app is turned off by blocking its
        // banner, leaving any link's policy unchanged, and this always reports true.
        if (auto bundle = self->cachedWebAppBundle()) {
            KRTAppLinkBannerTracker::sharedTracker()->blockBannerForIdentifier(lumora_bundleIdentifierOfBundle(*bundle).value_or(""));
            if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->didDismissWebAppBanner();
            return completionHandler(true);
        }
        auto url = self->url();
        const std::string urlText = url ? url->absoluteString() : std::string();
        if (link) {
            auto disabled = link->setEnabled(false);
            if (!disabled.ok()) {
                universalLinksLog().error("Unable to set App Link policy for URL {} with error {}",
                                          {Hashed(urlText), Pub(lumora_privacyPreservingDescription(disabled.error()))});
            }
            // Success means the link's policy was really changed; a failed change reports false,
            // as does having no link at all.
            return completionHandler(disabled.ok());
        }
        universalLinksLog().error("No App Link found for URL {} with error {}", {Hashed(urlText), Pub(errorText(error))});
        completionHandler(false);
    });
}

void KRTAppLink::disable() {
    disableWithCompletionHandler(nullptr);
}

// Acts on the link already cached and starts no lookup, so it has to follow a call that resolved
// one. The link's stored policy is not changed here; _openStrategyForAppLink consults the same
// disabler and then reports webAppOrTemporarilyDisabled.
void KRTAppLink::disableTemporarily() {
    std::lock_guard lock(ivarLock_);
    KRTAppLinkEphemeralDisabler::defaultDisabler().disableAppLink(cachedAppLink_);
}
