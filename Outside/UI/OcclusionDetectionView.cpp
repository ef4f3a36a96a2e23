/*
 * Keeps a covered-or-visible flag for each view and turns the host's reports into notifications.
 * Each unoccluded report draws a number from one process-wide counter, stores it in the view and
 * sends it along, so a later check needs only that number and the flag. The factory fills a weak
 * registry, through which one report reaches every live view without keeping views alive.
 */
#include "Outside/UI/OcclusionDetectionView.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/Value.h"

namespace outside::ui {

namespace {

// The live views, for reports that reach them all; main queue only, like the views.
std::vector<std::weak_ptr<OcclusionDetectionView>>& liveViews() {
    static std::vector<std::weak_ptr<OcclusionDetectionView>> views;
    return views;
}

std::uint64_t nextToken() {
    static std::uint64_t last = 0;
    return ++last;
}

}  // namespace

std::shared_ptr<OcclusionDetectionView> OcclusionDetectionView::make() {
    std::shared_ptr<OcclusionDetectionView> view(new OcclusionDetectionView());
    auto& views = liveViews();
    // Dead entries are swept when a view is made, not when one dies.
    std::erase_if(views, [](const auto& weak) { return weak.expired(); });
    views.push_back(view);
    return view;
}

OcclusionDetectionView::~OcclusionDetectionView() = default;

void OcclusionDetectionView::reportOccluded() {
    if (occluded_) return;
    // Set before posting, so an observer that asks the view sees the new state.
    occluded_ = true;
    NotificationCenter::defaultCenter().post(std::string(kOccludedNotification), this);
}

void OcclusionDetectionView::reportUnoccluded() {
    occluded_ = false;
    // A repeated report is not ignored here: a view holding token 4 gets a higher one, and a check
    // with 4 then fails.
    latestToken_ = nextToken();
    Value::Dictionary details;
    details.emplace(std::string(kValidationTokenKey), Value(latestToken_));
    NotificationCenter::defaultCenter().post(std::string(kUnoccludedNotification), this, std::move(details));
}

bool OcclusionDetectionView::hasRemainedUnoccludedSince(std::uint64_t token) const {
    return !occluded_ && token != 0 && token == latestToken_;
}

void OcclusionDetectionView::reportForAllViews(bool occluded) {
    // Strong references are gathered first, since an observer may make a view, which changes the
    // registry, or release one.
    std::vector<std::shared_ptr<OcclusionDetectionView>> views;
    for (const auto& weak : liveViews())
        if (auto view = weak.lock()) views.push_back(std::move(view));
    for (const auto& view : views) {
        if (occluded) view->reportOccluded();
        else view->reportUnoccluded();
    }
}

}  // namespace outside::ui
