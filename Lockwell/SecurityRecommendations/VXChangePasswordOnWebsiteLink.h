// The control beside an account for changing its password on its website: one button, or a
// menu that offers an automatic change and a manual one. An automatic change is handed to the
// automatic password change manager; while the manager changes this very account the control
// becomes "Cancel Fixing Password". A running session and refused access to verification
// codes are told in alerts. Internal builds add a menu for reporting the last session.
//
// websiteButtonTitle(), labelTitle() and shouldPerformAutomaticUpgrade() are the decisions;
// startAutomaticUpgrade() is what the automatic item does.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXVerificationCodesDeniedMessage.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/UI/UI.h"

class VXAccountStore;
class VXAutomaticPasswordChangeManaging;

struct VXChangePasswordOnWebsiteLink {
    struct ButtonStyle {
        enum class Kind { automaticOrManualMenu, plainButton, capsuleProminent };
        Kind kind = Kind::plainButton;
        bool capsuleProminentStyle = false;  // automaticOrManualMenu only

        static ButtonStyle automaticOrManualMenu(bool capsuleProminentStyle) { return {Kind::automaticOrManualMenu, capsuleProminentStyle}; }
        static ButtonStyle plainButton() { return {Kind::plainButton}; }
        static ButtonStyle capsuleProminent() { return {Kind::capsuleProminent}; }
        friend bool operator==(const ButtonStyle&, const ButtonStyle&) = default;
    };
    // Asked before an automatic change starts; answering false abandons it.
    using WillStart = std::function<void(std::function<void(bool)> answer)>;

    explicit VXChangePasswordOnWebsiteLink(VXAccount account) : account(std::move(account)) {}

    // Resolved anew at every use.
    VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>> automaticPasswordChangeManager{VXDependencyKeyPaths::automaticPasswordChangeManager};
    VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
    VXAccount account;
    bool showsIcon = false;
    std::optional<std::string> buttonTitle;
    ButtonStyle buttonStyle;
    // After a manual open, and after an automatic start has run.
    std::function<void()> onCompletion;
    // The view's own state and environment, bound when its body is evaluated.
    outside::ui::LazyState<bool> didPressAutomaticUpgradeButton{false};
    outside::ui::EnvironmentField<VXWithFocusedMainWindowAction> withCurrentWindow{VXWithCurrentWindow};
    outside::ui::LazyState<bool> showUpgradeAlreadyRunningAlert{false};
    outside::ui::LazyState<std::optional<VXVerificationCodesDeniedMessage>> oneTimeCodePermissionDeniedAlert;
    bool canPerformAutomaticUpgrade = false;
    // Offer the automatic change even when the account's warning is not eligible.
    bool forceAutomaticUpgrade = false;
    bool hasEffectiveChangePasswordURL = false;
    WillStart onWillStartAutomaticUpgrade;

    static std::string websiteButtonTitle(const VXAccount& account, const std::optional<std::string>& buttonTitle);
    static std::string labelTitle(const VXAccount& account, const std::optional<std::string>& buttonTitle, ButtonStyle style);
    std::string websiteButtonTitle() const { return websiteButtonTitle(account, buttonTitle); }
    std::string labelTitle() const { return labelTitle(account, buttonTitle, buttonStyle); }
    // Automatic changes are allowed here, the manager's feature is on, and the account's
    // unresolved warning is eligible (or, without one, the change is forced).
    bool shouldPerformAutomaticUpgrade() const;
    // Does nothing while an earlier start runs; tells a running session in the alert; else
    // starts on a later turn of the main queue: asks onWillStartAutomaticUpgrade, lets the
    // account be changed automatically again when it refused, enqueues it (anchored to the
    // window the view is in) and then calls onCompletion.
    void startAutomaticUpgrade() const;
    // The work of a start: nothing when the change is no longer to be automatic; else lets a
    // saved account that refused automatic changes take them again, hands the account to the
    // manager and tells refused code access in its alert (any other failure is only logged).
    // `done` runs when this ends, whatever the outcome; no error leaves it.
    void performAutomaticUpgrade(std::function<void()> done) const;

    outside::ui::Element body(outside::ui::Context& cx) const;

private:
    std::shared_ptr<VXAutomaticPasswordChangeManaging> manager() const;
};
