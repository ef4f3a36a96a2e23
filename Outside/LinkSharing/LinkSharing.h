// The system's link-sharing service: links people shared with the user in messages, each a
// highlight (one shared link with the messages that carried it). The service keeps the
// highlights; a highlight center is a client's connection to it: it fetches the current
// highlights, tells its delegate when highlights are added or removed, and takes feedback.
// An attribution view is the small view that says who shared a highlight's link.
//
// This machine has no messaging apps that share links, so the service starts empty; the
// programs that receive shared links (and tests) put highlights into it. A process may have
// no service at all (LinkSharingService::shared() answers none): clients then show nothing.
//
// Thread-safe. Fetches answer, and delegates are told, on the service's serial queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Node.h"

namespace outside::linksharing {

inline constexpr const char* kLinkSharingErrorDomain = "com.zantic.outside.LinkSharing";
inline constexpr std::int64_t kNoCollaborationHighlightError = 1;

struct HighlightAttribution {
    // The message that carried the link.
    std::string uniqueIdentifier;
};

struct Highlight {
    std::string identifier;
    URL resourceURL;
    Value::Dictionary supplementaryData;
    std::vector<HighlightAttribution> attributions;
};
using HighlightPtr = std::shared_ptr<const Highlight>;

class HighlightCenter;

class HighlightCenterDelegate {
public:
    virtual ~HighlightCenterDelegate() = default;
    virtual void highlightCenterDidAddHighlights(HighlightCenter& center, const std::vector<HighlightPtr>& highlights) = 0;
    virtual void highlightCenterDidRemoveHighlights(HighlightCenter& center, const std::vector<HighlightPtr>& highlights) = 0;
};

// One feedback report of a client: a highlight was displayed (0), interacted with (1) or other.
struct HighlightFeedback {
    std::string highlightIdentifier;
    std::uint64_t type = 0;
};

// An event a collaborating client posts on the highlight of a shared item (a change of its
// content, or a persistence event: renamed, deleted), with the client's own type value.
struct CollaborationEvent {
    enum class Kind { Change, Persistence };
    std::string highlightIdentifier;
    Kind kind = Kind::Change;
    std::int64_t type = 0;
};

class LinkSharingService : public std::enable_shared_from_this<LinkSharingService> {
public:
    static std::shared_ptr<LinkSharingService> make();
    // The process's service; none when the process has none.
    static std::shared_ptr<LinkSharingService> shared();
    static void setShared(std::shared_ptr<LinkSharingService> service);

    // What the receiving side does: new highlights (later ones replace earlier ones with the
    // same identifier), removed highlights by identifier. Clients' delegates are told.
    void addHighlights(const std::vector<HighlightPtr>& highlights);
    void removeHighlightsWithIdentifiers(const std::vector<std::string>& identifiers);
    // Fetches fail with this error while it is set.
    void setFetchError(std::optional<Error> error);
    std::vector<HighlightFeedback> feedback() const;
    // The collaboration events the clients posted, in order; they never leave the process.
    std::vector<CollaborationEvent> collaborationEvents() const;

    const dispatch::QueuePtr& queue() const { return queue_; }

private:
    friend class HighlightCenter;
    LinkSharingService();
    void addCenter(const std::shared_ptr<HighlightCenter>& center);

    dispatch::QueuePtr queue_;
    mutable std::mutex mutex_;
    // Under mutex_: the current highlights in the order they came, the clients, the feedback.
    std::vector<HighlightPtr> highlights_;
    std::vector<std::weak_ptr<HighlightCenter>> centers_;
    std::optional<Error> fetchError_;
    std::vector<HighlightFeedback> feedback_;
    std::vector<CollaborationEvent> collaborationEvents_;
};

class HighlightCenter : public std::enable_shared_from_this<HighlightCenter> {
public:
    static std::shared_ptr<HighlightCenter> make(const std::shared_ptr<LinkSharingService>& service);

    // Kept weakly.
    void setDelegate(std::weak_ptr<HighlightCenterDelegate> delegate);
    // The current highlights, newest last, or the service's error.
    void fetchHighlights(std::function<void(Result<std::vector<HighlightPtr>>)> completion);
    void feedbackForHighlight(const HighlightPtr& highlight, std::uint64_t type, std::function<void()> completion);
    // The collaboration highlight of a shared item: the newest current highlight whose link is
    // `url`; the service's error, or kNoCollaborationHighlightError when no highlight has it.
    void collaborationHighlightForURL(const URL& url, std::function<void(Result<HighlightPtr>)> completion);
    void postCollaborationEvent(const std::string& highlightIdentifier, CollaborationEvent::Kind kind, std::int64_t type);

private:
    friend class LinkSharingService;
    explicit HighlightCenter(std::shared_ptr<LinkSharingService> service) : service_(std::move(service)) {}
    std::shared_ptr<HighlightCenterDelegate> delegate() const;

    std::shared_ptr<LinkSharingService> service_;
    mutable std::mutex mutex_;
    std::weak_ptr<HighlightCenterDelegate> delegate_;
};

// The view that says who shared a highlight's link: a text node naming the number of messages
// that carried it. Made and used on the main queue.
class AttributionView : public ui::Node {
public:
    explicit AttributionView(HighlightPtr highlight);
    const HighlightPtr& highlight() const { return highlight_; }

    // The newer default background style, a switch for the whole process.
    static bool supportsNewDefaultBackgroundStyle() { return true; }
    static bool usesNewDefaultBackgroundStyle();
    static void setUsesNewDefaultBackgroundStyle(bool uses);

private:
    HighlightPtr highlight_;
};

}  // namespace outside::linksharing
