#include "Outside/LinkSharing/LinkSharing.h"

#include <algorithm>
#include <atomic>

namespace outside::linksharing {

namespace {

std::mutex& linkSharingSharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<LinkSharingService>& linkSharingSharedSlot() {
    static std::shared_ptr<LinkSharingService> service = LinkSharingService::make();
    return service;
}

std::atomic<bool> gUsesNewDefaultBackgroundStyle{false};

}  // namespace

LinkSharingService::LinkSharingService() : queue_(dispatch::Queue::makeSerial("com.zantic.outside.LinkSharing")) {}

std::shared_ptr<LinkSharingService> LinkSharingService::make() { return std::shared_ptr<LinkSharingService>(new LinkSharingService()); }

std::shared_ptr<LinkSharingService> LinkSharingService::shared() {
    std::lock_guard lock(linkSharingSharedMutex());
    return linkSharingSharedSlot();
}

void LinkSharingService::setShared(std::shared_ptr<LinkSharingService> service) {
    std::lock_guard lock(linkSharingSharedMutex());
    linkSharingSharedSlot() = std::move(service);
}

void LinkSharingService::addCenter(const std::shared_ptr<HighlightCenter>& center) {
    std::lock_guard lock(mutex_);
    std::erase_if(centers_, [](const auto& weak) { return weak.expired(); });
    centers_.push_back(center);
}

void LinkSharingService::addHighlights(const std::vector<HighlightPtr>& highlights) {
    std::vector<std::weak_ptr<HighlightCenter>> centers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& highlight : highlights) {
            if (!highlight) continue;
            std::erase_if(highlights_, [&](const HighlightPtr& kept) { return kept->identifier == highlight->identifier; });
            highlights_.push_back(highlight);
        }
        centers = centers_;
    }
    queue_->async([centers, highlights] {
        for (const auto& weak : centers) {
            auto center = weak.lock();
            if (!center) continue;
            if (auto delegate = center->delegate()) delegate->highlightCenterDidAddHighlights(*center, highlights);
        }
    });
}

void LinkSharingService::removeHighlightsWithIdentifiers(const std::vector<std::string>& identifiers) {
    std::vector<std::weak_ptr<HighlightCenter>> centers;
    std::vector<HighlightPtr> removed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& highlight : highlights_) {
            if (std::find(identifiers.begin(), identifiers.end(), highlight->identifier) != identifiers.end()) removed.push_back(highlight);
        }
        std::erase_if(highlights_, [&](const HighlightPtr& highlight) {
            return std::find(identifiers.begin(), identifiers.end(), highlight->identifier) != identifiers.end();
        });
        centers = centers_;
    }
    queue_->async([centers, removed] {
        for (const auto& weak : centers) {
            auto center = weak.lock();
            if (!center) continue;
            if (auto delegate = center->delegate()) delegate->highlightCenterDidRemoveHighlights(*center, removed);
        }
    });
}

void LinkSharingService::setFetchError(std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    fetchError_ = std::move(error);
}

std::vector<HighlightFeedback> LinkSharingService::feedback() const {
    std::lock_guard lock(mutex_);
    return feedback_;
}

std::shared_ptr<HighlightCenter> HighlightCenter::make(const std::shared_ptr<LinkSharingService>& service) {
    if (!service) return nullptr;
    std::shared_ptr<HighlightCenter> center(new HighlightCenter(service));
    service->addCenter(center);
    return center;
}

void HighlightCenter::setDelegate(std::weak_ptr<HighlightCenterDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<HighlightCenterDelegate> HighlightCenter::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void HighlightCenter::fetchHighlights(std::function<void(Result<std::vector<HighlightPtr>>)> completion) {
    service_->queue()->async([service = service_, completion = std::move(completion)] {
        std::optional<Error> error;
        std::vector<HighlightPtr> highlights;
        {
            std::lock_guard lock(service->mutex_);
            error = service->fetchError_;
            highlights = service->highlights_;
        }
        if (error) return completion(*error);
        completion(std::move(highlights));
    });
}

void HighlightCenter::feedbackForHighlight(const HighlightPtr& highlight, std::uint64_t type, std::function<void()> completion) {
    if (!highlight) return;
    {
        std::lock_guard lock(service_->mutex_);
        service_->feedback_.push_back({highlight->identifier, type});
    }
    if (completion) service_->queue()->async(std::move(completion));
}

std::vector<CollaborationEvent> LinkSharingService::collaborationEvents() const {
    std::lock_guard lock(mutex_);
    return collaborationEvents_;
}

void HighlightCenter::collaborationHighlightForURL(const URL& url, std::function<void(Result<HighlightPtr>)> completion) {
    service_->queue()->async([service = service_, url, completion = std::move(completion)] {
        std::optional<Error> error;
        HighlightPtr found;
        {
            std::lock_guard lock(service->mutex_);
            error = service->fetchError_;
            for (const auto& highlight : service->highlights_) {
                if (highlight->resourceURL == url) found = highlight;
            }
        }
        if (error) return completion(*error);
        if (!found) return completion(Error::withDescription(kLinkSharingErrorDomain, kNoCollaborationHighlightError, "No collaboration highlight has this link"));
        completion(std::move(found));
    });
}

void HighlightCenter::postCollaborationEvent(const std::string& highlightIdentifier, CollaborationEvent::Kind kind, std::int64_t type) {
    std::lock_guard lock(service_->mutex_);
    service_->collaborationEvents_.push_back({highlightIdentifier, kind, type});
}

AttributionView::AttributionView(HighlightPtr highlight) : highlight_(std::move(highlight)) {
    kind = ui::Kind::text;
    const auto count = highlight_ ? highlight_->attributions.size() : 0;
    text = count == 1 ? "Shared in 1 message" : "Shared in " + std::to_string(count) + " messages";
}

bool AttributionView::usesNewDefaultBackgroundStyle() { return gUsesNewDefaultBackgroundStyle.load(); }
void AttributionView::setUsesNewDefaultBackgroundStyle(bool uses) { gUsesNewDefaultBackgroundStyle.store(uses); }

}  // namespace outside::linksharing
