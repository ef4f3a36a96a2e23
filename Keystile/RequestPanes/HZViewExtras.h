// Small shared pieces of the panes: the horizontal shake of a view that refused what was typed,
// the library's own bundle and its images, the password manager's icon, and the constraints that
// pin one view to the frame of another.
//
// The shake is added on the main queue; the rest may be used from any thread. The password
// manager's bundle path is looked up once per process and then kept, found or not.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Bundle.h"
#include "Outside/UI/LayoutConstraint.h"

// A key-frame animation of one property of a layer.
struct HZKeyframeAnimation {
    std::string keyPath;
    double duration = 0;
    std::string timingFunction;
    std::vector<double> values;
    bool operator==(const HZKeyframeAnimation&) const = default;
};

// What a view's layer holds for animations: its horizontal position (the model value, which an
// animation does not change) and the animations running on it, by key.
struct HZViewLayer {
    double positionX = 0;
    std::map<std::string, HZKeyframeAnimation> animations;
};

// Shakes the view: x, x+6, x, x-6, x, x+6, x, x-6, x over 0.35 s, easing out, under the key
// "shake" (a new shake replaces one still running).
void hz_shakeHorizontally(const std::shared_ptr<HZViewLayer>& layer);

// The bundle of the authorization library.
outside::Result<outside::Bundle> hz_keystileBundle();
// The image resource of that name in the library's bundle (a PNG), or nothing.
std::optional<std::filesystem::path> hz_imageNamed(std::string_view name);
// Where the password manager app is installed: this program's bundle when it is the app, else
// the first place the workspace knows for its bundle identifier; nothing when neither.
const std::optional<std::filesystem::path>& HZPasswordManagerIconBundlePath();
// The image of the password manager's icon: the workspace's icon of the file at the app's path
// ("file:<image>"); nothing without an app or when the workspace has no icon for it.
std::optional<std::string> hz_passwordManagerIcon();

// Four constraints, not activated, in this order: a.top = b.top + top, a.bottom = b.bottom -
// bottom, a.leading = b.leading + left, a.trailing = b.trailing - right.
std::vector<outside::ui::LayoutConstraint> hz_constraintsMatchingFrameOfView(const void* a, const void* b,
                                                                             outside::ui::LayoutEdgeInsets insets = {});
