// The toolkit's occlusion-detecting view: a view placed behind some content that tells when its
// area becomes covered (by another window, a panel, anything drawn over it) or visible again,
// and answers whether it has stayed visible since a given moment.
//
// Each report is posted on the process's default notification centre with the view as the
// object: `kOccludedNotification`, or `kUnoccludedNotification` carrying a fresh validation
// token (an unsigned integer) under `kValidationTokenKey`. A token stands for the moment it was
// issued: `hasRemainedUnoccludedSince(token)` is true only for this view's latest token and only
// while no occlusion was reported after it.
//
// The window host reports the state of each window's content (`reportOccluded` /
// `reportUnoccluded`, or `reportForAllViews` when it cannot tell the windows apart); a view
// starts out occluded, since nothing has said it is visible. Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace outside::ui {

class OcclusionDetectionView : public std::enable_shared_from_this<OcclusionDetectionView> {
public:
    static constexpr std::string_view kOccludedNotification = "OcclusionDetectionViewDidBecomeOccluded";
    static constexpr std::string_view kUnoccludedNotification = "OcclusionDetectionViewDidBecomeUnoccluded";
    static constexpr std::string_view kValidationTokenKey = "validationToken";

    // A view with an empty frame; the layout of its host sizes it.
    static std::shared_ptr<OcclusionDetectionView> make();
    ~OcclusionDetectionView();
    OcclusionDetectionView(const OcclusionDetectionView&) = delete;
    OcclusionDetectionView& operator=(const OcclusionDetectionView&) = delete;

    bool isOccluded() const { return occluded_; }
    // Posts the occluded notification; one while already occluded posts nothing.
    void reportOccluded();
    // Issues a new token and posts the unoccluded notification with it.
    void reportUnoccluded();
    bool hasRemainedUnoccludedSince(std::uint64_t token) const;

    // Reports every live view at once (a host that knows only whether its one window is covered).
    static void reportForAllViews(bool occluded);

private:
    OcclusionDetectionView() = default;
    // True until the first unoccluded report and after every occluded one.
    bool occluded_ = true;
    // The latest token issued by this view; 0 before any (tokens start at 1).
    std::uint64_t latestToken_ = 0;
};

}  // namespace outside::ui
