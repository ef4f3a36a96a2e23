// The guard of the generated extension windows' confirming controls: a click counts only when
// the area holding the control has stayed visible, with nothing drawn over it, since it last
// became visible, and the secure cursor assertion taken at that moment still holds.
//
// A view owns one protection as state, wraps the content holding its confirming controls in
// `ClickjackingProtectionModifier` (which puts an occlusion-detecting view behind it) and asks
// `isInteractionAllowed()` when such a control is clicked. A fresh protection refuses until its
// detection view has said it is visible.
//
// Main queue only, like the views that own it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Outside/Base/Value.h"
#include "Outside/UI/OcclusionDetectionView.h"
#include "Outside/UI/SecureCursorAssertion.h"
#include "Outside/UI/UI.h"

class ClickjackingProtection {
public:
    ClickjackingProtection() = default;
    // Gives up the token and the assertion object without invalidating the assertion: only the
    // dismantling of the detection view does that.
    ~ClickjackingProtection() = default;
    ClickjackingProtection(const ClickjackingProtection&) = delete;
    ClickjackingProtection& operator=(const ClickjackingProtection&) = delete;

    bool isInteractionAllowed() const;
    // The same check under the name the customization view's confirm action asks it by
    // (whether the window is verified unoccluded).
    bool isVerifiedUnoccluded() const { return isInteractionAllowed(); }

    bool isOccluded() const { return isOccluded_; }
    std::shared_ptr<outside::ui::OcclusionDetectionView> occlusionDetectionView() const { return occlusionDetectionView_.lock(); }
    const std::optional<std::uint64_t>& unoccludedValidationToken() const { return unoccludedValidationToken_; }
    const std::shared_ptr<outside::ui::SecureCursorAssertion>& cursorAssertion() const { return cursorAssertion_; }

    // The hosting of the detection view (the observer view's lifecycle) and its reports.
    void attach(const std::shared_ptr<outside::ui::OcclusionDetectionView>& view) { occlusionDetectionView_ = view; }
    void didBecomeOccluded();
    void didBecomeUnoccluded(const outside::Value::Dictionary& details);
    void didDismantle();

private:
    // True until an unoccluded report and after every occluded one.
    bool isOccluded_ = true;
    std::weak_ptr<outside::ui::OcclusionDetectionView> occlusionDetectionView_;
    // The token of the latest unoccluded report; none after an occlusion or when the report
    // carried no token.
    std::optional<std::uint64_t> unoccludedValidationToken_;
    // Held, valid when taken, while the area is unoccluded; none otherwise.
    std::shared_ptr<outside::ui::SecureCursorAssertion> cursorAssertion_;
};

using ClickjackingProtectionPtr = std::shared_ptr<ClickjackingProtection>;

// Puts the protection's occlusion detection view behind `content`, covering exactly its area.
struct ClickjackingProtectionModifier {
    ClickjackingProtectionPtr protection;

    outside::ui::Element apply(outside::ui::Element content) const;
};
