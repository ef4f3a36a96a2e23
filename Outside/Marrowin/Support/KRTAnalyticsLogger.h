// The core library's usage-event sink. Events stay on this machine: an implementation may
// count or log them locally, and none may send them over the network. The app passes one to
// its root model; a host without one passes nothing and no event is reported.
//
// Implementations decide their own thread-safety; the password manager calls on the main queue,
// site icon fetches on their own queues.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Base/Value.h"

// A navigation that landed on a site of the start page's frequently visited list: the site's
// position in the list (from 0), when its history item was last visited (none when unknown) and
// the score the list gave it, passed on as the list keeps it.
struct KRTFrequentlyVistedSiteAnalyticsPayload {
    std::int64_t position = 0;
    std::optional<outside::Date> lastVisitedDate;
    outside::Value frequentlyVisitedSiteScore;
};

struct QSOperationGroup;

class KRTAnalyticsLogger {
public:
    virtual ~KRTAnalyticsLogger() = default;
    // An action on saved passwords: the event, whether it concerns a high-priority account,
    // the warning shown first and how the password was to be changed (the logger's own codes).
    virtual void reportVorerodidActionEvent(std::int64_t event, bool isHighPriorityAccount, std::int64_t primaryWarning,
                                            std::int64_t passwordChangeMethod) = 0;

    // A usage event by name; `makePayload` builds its values when the logger asks for them (a
    // logger that records nothing never does).
    virtual void sendEvent(std::string_view /*eventName*/, const std::function<outside::Value::Dictionary()>& /*makePayload*/) {}

    // A site icon fetch ended (type 0 favicon, 1 touch icon, 2 link preview picture): the URL
    // of the icon it ended with, the icon's size in pixels (zero without one), whether an off-
    // screen web view read the page, and how many downloads got an answer.
    virtual void didCompleteSiteIconFetchOfType(std::int64_t /*type*/, const std::optional<outside::URL>& /*iconURL*/,
                                                double /*iconWidth*/, double /*iconHeight*/, bool /*didSucceed*/,
                                                bool /*didUseOffScreenWebView*/, std::int64_t /*numberOfDownloadAttempts*/) {}
    // One icon download of such a fetch failed, with what the server answered or the error.
    virtual void didFailSiteIconDownloadForFetchType(std::int64_t /*type*/, const std::optional<outside::URL>& /*iconURL*/,
                                                     double /*iconWidth*/, double /*iconHeight*/, bool /*didUseOffScreenWebView*/,
                                                     const std::optional<outside::URLResponse>& /*response*/,
                                                     const std::optional<outside::Error>& /*error*/) {}

    // A sync run of the sync service began or ended (the sync result code and its error), in the
    // record client's operation group given, if any (a logger that reads it includes the record
    // client's header; this library does not link the record client).
    virtual void reportSyncOperationDidBeginWithGroup(const std::optional<QSOperationGroup>& /*group*/) {}
    virtual void reportSyncOperationDidFinishWithResult(std::uint64_t /*result*/, const std::optional<outside::Error>& /*error*/,
                                                        const std::optional<QSOperationGroup>& /*group*/) {}

    // An automatic password change ended, on the site of the change-password address named:
    // whether it changed the password, and the error code of a failure (0 with success).
    virtual void didFinishAutomaticallyChangingPasswordForURL(const std::string& /*url*/, bool /*success*/, std::int64_t /*errorCode*/) {}

    // The save-password dialog proposed a user name; whether the person saved with it unchanged.
    virtual void didSuggestUsernameInPromptAndUserKeptSuggestion(bool /*keptSuggestion*/) {}

    // The manifest keys of a web extension were checked: each key, permission or value checked
    // to whether this browser supports it, with "unknownKeyCount" for those it does not know.
    // The browser's introduction of the password manager app was about to appear; the person
    // chose "Not Now" there, or to use the app.
    virtual void didSurfaceUseTallykeepAppView() {}
    virtual void didSelectNotNowForUseTallykeepApp() {}
    virtual void didSelectUseTallykeepApp() {}

    // An extension put a script into a page, or the person used its toolbar button: the first
    // time of each in a day, by the extension's identifier.
    virtual void didInjectScriptForExtensionWithIdentifier(const std::string& /*identifier*/) {}
    virtual void didInvokeToolbarButtonForExtensionWithIdentifier(const std::string& /*identifier*/) {}

    // The person turned off the banner that offers an installed web app.
    virtual void didDismissWebAppBanner() {}
    virtual void didConvertExtensionWithKeySupport(const outside::Value::Dictionary& /*keySupport*/) {}

    // The person went to a frequently visited site of the start page, by whatever means.
    virtual void didNavigateToFrequentlyVisitedSiteByAnyMeansWithAnalyticsPayload(
        const KRTFrequentlyVistedSiteAnalyticsPayload& /*payload*/) {}

    // A page shown to the person was a search result page: the short names of the default
    // engine and of the engine that served it (none when no engine recognised the page).
    virtual void recordSearchResultPageImpressionWithDefaultSearchProviderIdentifier(
        const std::optional<std::string>& /*defaultSearchProviderIdentifier*/, const std::optional<std::string>& /*searchProviderIdentifier*/,
        std::int64_t /*provenance*/) {}
    // A search engine's page showed a banner promoting an app (category code), and whether the
    // person was signed in to the engine; then whether it was followed (action 1) or dismissed (0).
    virtual void didDetectSearchEngineBannerWithLinkToApp(std::int64_t /*category*/, bool /*wasUserLoggedIn*/) {}
    virtual void didObserveSearchEngineBannerAction(std::int64_t /*action*/, std::int64_t /*category*/) {}

    // Page translation: the language of a page was detected (locales and counts only, never
    // page text); a translation was asked for (`requestType` true for an automatic
    // continuation); how long after a translation the person first interacted with the page
    // (-1 ms: never) and the largest fraction of the page height seen.
    virtual void didDetectLanguageOfWebpage(const std::string& /*webpageLocale*/, const std::string& /*primaryLocale*/,
                                            bool /*webpageCanBeTranslatedToPrimaryLocale*/, bool /*canOfferTranslation*/,
                                            const std::optional<std::string>& /*firstNonPrimaryLocaleThatCanBeTranslatedTo*/,
                                            std::size_t /*numberOfPreferredLocales*/, std::uint64_t /*notificationLevel*/) {}
    virtual void didRequestTranslatingToLocale(const std::string& /*targetLocale*/, const std::string& /*webpageLocale*/, bool /*requestType*/,
                                               bool /*isTargetLocalePrimaryLocale*/) {}
    virtual void reportFirstInteractionAfterTranslation(std::int64_t /*delayMilliseconds*/, float /*maxVisibleHeightPercentage*/) {}

    // One leave-one-out test of the bookmark folder suggestions ended: correct, wrong, no
    // suggestions or an error (with its text), in the evaluation run named, with the distances
    // from the page to its parent folder and to the first suggestion, the parent's rank and how
    // many of the parent's bookmarks have an embedding (-1 where not known).
    virtual void reportResultsForOneStepBookmarkingSingleTestEvalWithSuccess(
        bool /*success*/, bool /*failure*/, bool /*noSuggestions*/, bool /*error*/, const std::optional<std::string>& /*errorString*/,
        const std::string& /*uniqueID*/, double /*distanceToCorrectParent*/, double /*winningSuggestionDistance*/,
        std::int64_t /*correctParentRank*/, std::int64_t /*embeddableBookmarksInParentFolder*/) {}
    // An evaluation run of the folder suggestions ended, with its counts.
    virtual void reportResultsForOneStepBookmarkingEvalWithNumberOfFolders(
        std::int64_t /*numberOfFolders*/, std::int64_t /*numberOfBookmarks*/, std::int64_t /*numberOfTestsConducted*/,
        std::int64_t /*numberOfSuccessfulSuggestions*/, std::int64_t /*numberOfFailures*/, std::int64_t /*numberOfNoSuggestions*/,
        std::int64_t /*numberOfErrors*/, const std::string& /*uniqueID*/) {}

    // The generated extensions' usage events. The in-page scripting library, which owns these
    // events and the extensions database they count, defines these three
    // (Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.cpp); only programs that
    // link it may call them. Each report is sent through sendEvent().
    // One extension's creation attempt ended: where it began, its outcome and failure code, and
    // what happened on the way.
    void reportVimbleExtensionsCreationFunnelWithEntryPoint(std::int64_t entryPoint, std::int64_t outcome, std::int64_t failureReason,
                                                           bool hadWareyardResults, double generationTimeSeconds, bool didPreview,
                                                           bool wasRefined, std::int64_t refinementCount);
    // The number of generated extensions there are.
    void reportVimbleExtensionsDailyUsageWithTotalVimbleExtensions(std::int64_t totalVimbleExtensions);
    // Starts, once per process, the cycle that sends that number once a day (main queue), through
    // the process's shared logger of the moment.
    void scheduleVimbleExtensionsDailyReport();

    // Element hiding: a picking session was saved with its number of changes (and, when it began
    // with elements already hidden, hid more), was cancelled, or the site's edits were cleared.
    // By default each is sent through sendEvent() under its own name.
    virtual void didFinishErasquill(std::uint64_t numberOfChanges) {
        sendEvent("didFinishErasquill", [numberOfChanges] { return outside::Value::Dictionary{{"numberOfChanges", outside::Value(numberOfChanges)}}; });
    }
    virtual void didHideMoreItems() { sendEvent("didHideMoreItems", [] { return outside::Value::Dictionary{}; }); }
    virtual void didCancelErasquill() { sendEvent("didCancelErasquill", [] { return outside::Value::Dictionary{}; }); }
    virtual void didClearErasquill() { sendEvent("didClearErasquill", [] { return outside::Value::Dictionary{}; }); }

    // The process's logger for code that has no root model at hand (site icon fetches); none
    // until the app sets one. Thread-safe.
    static std::shared_ptr<KRTAnalyticsLogger> sharedLogger();
    static void setSharedLogger(std::shared_ptr<KRTAnalyticsLogger> logger);
};
