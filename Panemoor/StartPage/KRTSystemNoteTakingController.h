// Connects the browser to the desktop's note-taking service: saves a page's highlight (its
// text, an image, the page's link metadata) into a note through a user activity, lets the host
// add a link when the person asks, restores a saved highlight when the person comes back from
// a note, fetches the highlights notes hold for a page, keeps a few canonical URLs, and tracks
// whether the floating note window is visible (isNotesPIPVisible, announced on change under
// KRTNotesPIPVisibilityChangedKey).
//
// A controller exists only where note taking is available (make() answers null otherwise).
// Every answer to the host comes on the main queue; the controller takes no locks and is used
// from the main queue.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Desktop/NoteTaking.h"
#include "Outside/Dispatch/Subject.h"
#include "Outside/Imaging/Image.h"
#include "Outside/WebEngine/LinkMetadata.h"

namespace outside::webengine {
class WebView;
}

using KRTUserActivityPtr = std::shared_ptr<outside::desktop::UserActivity>;

inline constexpr const char* KRTNotesPIPVisibilityChangedKey = "KRTNotesPIPVisibilityChanged";

// A change of one of the controller's observable properties, named by its key: told with
// `prior` true before the change (the property still reads as it was), then with `prior` false
// once it is made.
struct KRTNoteTakingPropertyChange {
    std::string key;
    bool prior = false;
    bool operator==(const KRTNoteTakingPropertyChange&) const = default;
};
// The key of the highlight data in a user activity's link context info.
inline constexpr const char* KRTLinkContextDataKey = "linkContextData";

class KRTSystemNoteTakingController;

class KRTSystemNoteTakingControllerDelegate {
public:
    using AddHighlightCompletion = std::function<void(KRTUserActivityPtr activity, std::optional<outside::Error> error)>;
    virtual ~KRTSystemNoteTakingControllerDelegate() = default;
    virtual void noteTakingControllerAddHighlightForUserActivity(KRTSystemNoteTakingController& controller, const KRTUserActivityPtr& activity,
                                                                 AddHighlightCompletion completion) = 0;
    virtual void notifyAddedLinkPreviewMetadata(const outside::Data& preview, const KRTUserActivityPtr& activity,
                                                const std::shared_ptr<outside::webengine::WebView>& webView) = 0;
    virtual bool isNoteTakingControllerSupportedInPrivateBrowsing(KRTSystemNoteTakingController& controller) = 0;
};

// Gets a page's link metadata from its web view and turns it into a note's preview data.
class KRTSystemNoteTakingLinkMetadataFetcher {
public:
    using Completion = std::function<void(outside::webengine::LinkMetadata metadata, std::optional<outside::Error> error)>;
    static KRTSystemNoteTakingLinkMetadataFetcher& sharedFetcher();
    // The completion runs on the main queue, with what could be read (an empty record when
    // nothing could).
    void fetchMetadataForWebView(const std::shared_ptr<outside::webengine::WebView>& webView, Completion completion);
    // Sets the image (as PNG) and the selected text it is given on the metadata and answers the
    // metadata's own data representation (its archive) as the preview data.
    static outside::Data linkContextPreviewForMetadata(outside::webengine::LinkMetadata& metadata, const outside::imaging::ImagePtr& image,
                                                       const std::optional<std::string>& selectedText);
};

class KRTSystemNoteTakingController : public std::enable_shared_from_this<KRTSystemNoteTakingController> {
public:
    using HighlightsCompletion = std::function<void(std::optional<std::vector<outside::Data>> highlights, std::optional<outside::Error> error)>;

    static std::shared_ptr<KRTSystemNoteTakingController> make();

    void saveHighlightsData(std::optional<outside::Data> highlightsData, std::optional<std::string> selectedText,
                            outside::imaging::ImagePtr selectedImage, bool newGroup, bool originatedInApp,
                            std::shared_ptr<outside::webengine::WebView> webView, KRTUserActivityPtr userActivity);
    void userWillAddLinkWithActivity(KRTUserActivityPtr activity, KRTSystemNoteTakingControllerDelegate::AddHighlightCompletion completion);
    void applyHighlightInUserActivity(const KRTUserActivityPtr& activity, const std::shared_ptr<outside::webengine::WebView>& webView);
    void fetchHighlightsForUserActivity(KRTUserActivityPtr activity, bool privateBrowsing, HighlightsCompletion completion);
    void insertCanonicalURLIfAvailableForUserActivity(const KRTUserActivityPtr& activity);
    void cacheCanonicalURL(const std::optional<outside::URL>& canonicalURL, const outside::URL& webPageURL);
    KRTUserActivityPtr userActivityForNoteTaking(const KRTUserActivityPtr& activity) const;
    bool isNoteTakingSupportedWithPrivateBrowsing(bool privateBrowsing);
    static bool isNoteTakingSupportedForURL(const outside::URL& url);

    bool isNotesPIPVisible() const { return isNotesPIPVisible_; }
    // Changes of isNotesPIPVisible come under KRTNotesPIPVisibilityChangedKey.
    outside::Subject<KRTNoteTakingPropertyChange>& propertyChanges() { return propertyChanges_; }
    std::shared_ptr<KRTSystemNoteTakingControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<KRTSystemNoteTakingControllerDelegate>& delegate) { delegate_ = delegate; }

    // The canonical URL cache's total cost (key length + value length + 16 per entry).
    static constexpr std::size_t canonicalURLCacheCostLimit = 1000;

    // Set the activity's link context properties when the service is there.
    void insertLinkContextInfo(const outside::Value::Dictionary& info, const KRTUserActivityPtr& activity);
    void insertLinkContextPreview(const outside::Data& preview, const KRTUserActivityPtr& activity);

private:
    KRTSystemNoteTakingController() = default;
    std::optional<std::string> cachedCanonicalURLString(const std::string& webPageURLString) const;
    void setNotesPIPVisible(bool visible);

    std::shared_ptr<outside::desktop::LinkContextClient> linkContextClient_;
    // Oldest first; dropped from the front beyond the cost limit.
    std::deque<std::pair<std::string, std::string>> cachedCanonicalURLStringForWebPageURLString_;
    std::size_t cachedCost_ = 0;
    std::shared_ptr<outside::desktop::NotesActivationObserver> notesActivationObserver_;
    bool isNotesPIPVisible_ = false;
    outside::Subject<KRTNoteTakingPropertyChange> propertyChanges_;
    std::weak_ptr<KRTSystemNoteTakingControllerDelegate> delegate_;
};
