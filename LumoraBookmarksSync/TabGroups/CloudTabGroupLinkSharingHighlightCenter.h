// The highlight centre of the sync service: the system's link-sharing service, where a shared
// tab group's collaboration is the highlight whose link is the tab group's share link. Events
// of this user's edits are posted on that highlight.
#pragma once

#include <memory>

#include "LumoraBookmarksSync/TabGroups/CloudTabGroupHighlightCenter.h"
#include "Outside/LinkSharing/LinkSharing.h"

class CloudTabGroupLinkSharingHighlightCenter : public CloudTabGroupHighlightCenter {
public:
    // None without a service.
    static std::shared_ptr<CloudTabGroupLinkSharingHighlightCenter> make(const std::shared_ptr<outside::linksharing::LinkSharingService>& service);

    void getCollaborationHighlightForURL(const std::string& url,
                                         std::function<void(std::optional<Highlight>, std::optional<outside::Error>)> completion) override;
    void postNoticeForEvent(const Highlight& highlight, EventKind kind, std::int64_t type) override;

private:
    explicit CloudTabGroupLinkSharingHighlightCenter(std::shared_ptr<outside::linksharing::HighlightCenter> center) : center_(std::move(center)) {}
    std::shared_ptr<outside::linksharing::HighlightCenter> center_;
};
