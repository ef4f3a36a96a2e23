// Links people shared with the user, brought into the browser: the manager fetches the
// link-sharing service's highlights, drops those it must not show (shared tab group links,
// and pages the managed web content restrictions block), keeps the first 24, offers them as
// the highlights section's suggestions, keeps one attribution view per highlight, loads and
// caches each highlight's link metadata, reports display and interaction feedback, and tells
// an open tab whether its page was shared with the user.
//
// State lives on the main queue, where the host calls the manager (a fetch may be started
// from another thread). The highlight center is created and asked for highlights on the
// internal serial queue; metadata images are decoded on the image decoding queue; every
// result is applied on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LinkSharing/LinkSharing.h"
#include "Outside/WebEngine/LinkMetadata.h"
#include "Panemoor/ForYou/KRTStartPageSuggestionsProvider.h"

class KRTManagedWebContentSettings;

inline constexpr const char* KRTHighlightsContentDidChangeNotification = "KRTHighlightsContentDidChangeNotification";
// The key of a news service link's resolved URL in a highlight's supplementary data.
inline constexpr const char* KRTHighlightResolvedURLKey = "com_zantic_chitwick_resolvedURL";
// The browser's defaults key of the news service's link host (a setting), and its default.
inline constexpr const char* KRTHighlightNewsServiceHostKey = "KRTHighlightNewsServiceHost";
inline constexpr const char* KRTHighlightDefaultNewsServiceHost = "chitwick.zantic.com";

// A highlight as a start page suggestion; it answers the start page's suggestion identifier
// with the highlight's identifier.
class KRTHighlightSuggestionItem : public KRTStartPageSuggestionItem {
public:
    explicit KRTHighlightSuggestionItem(outside::linksharing::HighlightPtr highlight) : highlight_(std::move(highlight)) {}
    const outside::linksharing::HighlightPtr& highlight() const { return highlight_; }
    const std::string& suggestionIdentifier() const { return highlight_->identifier; }

private:
    outside::linksharing::HighlightPtr highlight_;
};
using KRTHighlightPtr = std::shared_ptr<const KRTHighlightSuggestionItem>;

// The URL under which a highlight is matched and opened: its resource URL, or for a news
// service link the resolved URL the highlight carries.
outside::URL KRTURLForHighlight(const outside::linksharing::Highlight& highlight);

// A tab that may show the attribution banner of the highlight its page was shared in.
class KRTAttributionPresenter {
public:
    virtual ~KRTAttributionPresenter() = default;
    virtual std::optional<outside::URL> attributionPresenterURL() const = 0;
    // None: the page is not (or no longer) shared with the user.
    virtual void displayAttributionBannerForHighlightIfNeeded(const KRTHighlightPtr& highlight) = 0;
};

class KRTHighlightManager : public KRTStartPageSuggestionsProvider,
                            public outside::linksharing::HighlightCenterDelegate,
                            public std::enable_shared_from_this<KRTHighlightManager> {
public:
    using MetadataHandler = std::function<void(outside::webengine::LinkMetadata)>;
    using MessageMetadataHandler = std::function<void(std::optional<outside::webengine::LinkMetadata>, std::optional<outside::Error>)>;

    static constexpr std::size_t kMaximumNumberOfHighlights = 24;

    // Over the process's link-sharing service and managed web content settings.
    static std::shared_ptr<KRTHighlightManager> init();
    // Over these (hosts that bring their own, tests); no service shows no highlights.
    template <class Manager = KRTHighlightManager>
    static std::shared_ptr<Manager> initWithService(std::shared_ptr<outside::linksharing::LinkSharingService> service,
                                                    std::shared_ptr<KRTManagedWebContentSettings> settings) {
        std::shared_ptr<Manager> manager(new Manager(std::move(service), std::move(settings)));
        manager->start();
        return manager;
    }
    ~KRTHighlightManager() override;

    const std::vector<KRTHighlightPtr>& highlights() const { return highlights_; }
    bool isFetchingHighlights() const { return isFetchingHighlights_; }

    // The start page provider of the highlights section.
    std::optional<std::string> providerSectionIdentifier() const override;
    std::vector<KRTStartPageSuggestionItemPtr> suggestions() const override;
    std::shared_ptr<KRTStartPageSuggestionsProviderDelegate> suggestionsProviderDelegate() const override {
        return suggestionsProviderDelegate_.lock();
    }
    void setSuggestionsProviderDelegate(const std::shared_ptr<KRTStartPageSuggestionsProviderDelegate>& delegate) override {
        suggestionsProviderDelegate_ = delegate;
    }
    // Fetches the highlight's metadata; answers none.
    std::shared_ptr<void> fetchMetadataForSuggestion(const KRTStartPageSuggestionItemPtr& suggestion, MetadataCompletion completionHandler) override;
    bool respondsToAttributionViewForSuggestion() const override { return true; }
    std::shared_ptr<outside::ui::Node> attributionViewForSuggestion(const KRTStartPageSuggestionItemPtr& suggestion) override;

    // Cached metadata at once on the calling thread; otherwise loaded through
    // loadLinkMetadataForMessageWithGUID and answered on the main queue.
    void fetchMetadataForHighlight(const KRTHighlightPtr& highlight, MetadataHandler completionHandler);
    // How the metadata of a shared link is loaded from the message that carried it. This
    // library has no such loader: it answers nothing, so a highlight not yet cached gets no
    // metadata. A loader answers once, on any thread.
    virtual void loadLinkMetadataForMessageWithGUID(const std::string& messageGUID, MessageMetadataHandler completionHandler);

    // The view kept for the highlight, made on first request.
    std::shared_ptr<outside::linksharing::AttributionView> attributionViewForHighlight(const KRTHighlightPtr& highlight);
    // Tells the presenter which current highlight its page belongs to (none when none); while a
    // fetch runs, once it has finished.
    void updateHighlightForAttributionPresenter(const std::shared_ptr<KRTAttributionPresenter>& presenter);
    // Displayed (0), interacted (1) or other; nothing at all in private browsing.
    void sendFeedbackForHighlight(const KRTHighlightPtr& highlight, std::uint64_t type, bool inPrivateBrowsing);

    void highlightCenterDidAddHighlights(outside::linksharing::HighlightCenter& center,
                                         const std::vector<outside::linksharing::HighlightPtr>& highlights) override;
    void highlightCenterDidRemoveHighlights(outside::linksharing::HighlightCenter& center,
                                            const std::vector<outside::linksharing::HighlightPtr>& highlights) override;

protected:
    KRTHighlightManager(std::shared_ptr<outside::linksharing::LinkSharingService> service, std::shared_ptr<KRTManagedWebContentSettings> settings);

private:
    void start();
    void updateHighlights();
    void didFetchHighlights();
    void setHighlights(const std::vector<outside::linksharing::HighlightPtr>& highlights);
    void showBannerIfNeededForPresenter(const std::shared_ptr<KRTAttributionPresenter>& presenter);
    void didRemoveHighlights(const std::vector<outside::linksharing::HighlightPtr>& removed);
    std::shared_ptr<outside::linksharing::HighlightCenter> highlightCenter() const;

    std::shared_ptr<outside::linksharing::LinkSharingService> service_;
    std::shared_ptr<KRTManagedWebContentSettings> settings_;
    outside::dispatch::QueuePtr internalQueue_;
    outside::dispatch::QueuePtr imageDecodingQueue_;
    mutable std::mutex centerMutex_;
    // Under centerMutex_: made on the internal queue at start.
    std::shared_ptr<outside::linksharing::HighlightCenter> highlightCenter_;

    // Main queue only below (but for the start of a fetch).
    std::map<std::string, outside::webengine::LinkMetadata> linkDataCache_;
    std::vector<std::shared_ptr<KRTAttributionPresenter>> deferredAttributionPresenters_;
    std::map<std::string, std::shared_ptr<outside::linksharing::AttributionView>> highlightToAttributionViewMap_;
    bool isFetchingHighlights_ = false;
    std::weak_ptr<KRTStartPageSuggestionsProviderDelegate> suggestionsProviderDelegate_;
    // At most kMaximumNumberOfHighlights; each service highlight keeps its one item.
    std::vector<KRTHighlightPtr> highlights_;
};
