/*
 * Adapts the link-sharing service's highlight centre to the interface the coordinator uses. Links
 * are parsed on the way in, and the service's result is turned into either a highlight or an error
 * on the way back. The identifier in a highlight found this way is what later events are posted
 * to.
 */
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLinkSharingHighlightCenter.h"

namespace linksharing = outside::linksharing;

std::shared_ptr<CloudTabGroupLinkSharingHighlightCenter> CloudTabGroupLinkSharingHighlightCenter::make(
    const std::shared_ptr<linksharing::LinkSharingService>& service) {
    auto center = linksharing::HighlightCenter::make(service);
    if (!center) return nullptr;
    return std::shared_ptr<CloudTabGroupLinkSharingHighlightCenter>(new CloudTabGroupLinkSharingHighlightCenter(std::move(center)));
}

void CloudTabGroupLinkSharingHighlightCenter::getCollaborationHighlightForURL(
    const std::string& url, std::function<void(std::optional<Highlight>, std::optional<outside::Error>)> completion) {
    auto parsed = outside::URL::parse(url);
    // A link that does not parse is answered before this method returns, so callers must be ready
    // for the completion to run inside their own call.
    if (!parsed) {
        return completion(std::nullopt, outside::Error::withDescription(linksharing::kLinkSharingErrorDomain, linksharing::kNoCollaborationHighlightError,
                                                                        "The share has no link"));
    }
    center_->collaborationHighlightForURL(*parsed, [completion = std::move(completion)](outside::Result<linksharing::HighlightPtr> found) {
        if (!found) return completion(std::nullopt, found.error());
        completion(Highlight{(*found)->identifier, (*found)->resourceURL.absoluteString()}, std::nullopt);
    });
}

void CloudTabGroupLinkSharingHighlightCenter::postNoticeForEvent(const Highlight& highlight, EventKind kind, std::int64_t type) {
    // Only the identifier is used, and the type passes through unchanged.
    center_->postCollaborationEvent(highlight.identifier,
                                    kind == EventKind::Change ? linksharing::CollaborationEvent::Kind::Change : linksharing::CollaborationEvent::Kind::Persistence, type);
}
