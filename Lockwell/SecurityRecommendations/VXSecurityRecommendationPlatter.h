// The section at the head of an account's details that tells what is wrong with the account's
// password and what to do: the account's icon, a bold headline, a line that explains it, and
// buttons to change the password on the website and to hide or unhide the recommendation.
// While an automatic change works on the account it shows the change's progress instead, and
// once the change has succeeded it says the password was fixed. texts(), buttons() and
// dismissesAfterHiding() are the decisions, so they are tested without a view.
//
// A view value; build and evaluate it on the main queue. It keeps no state of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXSecurityRecommendation.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/UI/UI.h"

class VXAccount;
class VXAccountStore;
class VXAutomaticPasswordChangeManaging;
class VXCombinedAccountDetailsModel;
class VXDebugSettingsManager;

struct VXSecurityRecommendationPlatter {
    // The widest the texts grow at the default text size; scaled with the text size.
    static constexpr double maxTextWidth = 400;

    // The details view gives these; the rest are the platter's own.
    VXSecurityRecommendationPlatter(std::shared_ptr<VXCombinedAccountDetailsModel> model, VXSecurityRecommendation securityRecommendation,
                                    std::shared_ptr<VXAccountStore> accountStore, bool hasEffectiveChangePasswordURL)
        : model(std::move(model)),
          securityRecommendation(std::move(securityRecommendation)),
          accountStore(std::move(accountStore)),
          hasEffectiveChangePasswordURL(hasEffectiveChangePasswordURL) {}

    std::shared_ptr<VXCombinedAccountDetailsModel> model;
    VXSecurityRecommendation securityRecommendation;
    std::shared_ptr<VXAccountStore> accountStore;
    // Read from the environment when the body is evaluated.
    outside::ui::EnvironmentField<std::optional<outside::ui::UserInterfaceSizeClass>> windowHorizontalSizeClass{VXWindowHorizontalSizeClass};
    outside::ui::EnvironmentField<outside::ui::DismissAction> dismiss{outside::ui::env::dismiss};
    VXDependency<std::shared_ptr<VXDebugSettingsManager>> debugSettingsManager{VXDependencyKeyPaths::debugSettingsManager};
    VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>> automaticPasswordChangeManager{VXDependencyKeyPaths::automaticPasswordChangeManager};
    // Whether the account's website has a known change-password page.
    bool hasEffectiveChangePasswordURL = false;

    struct Texts {
        std::string title;
        std::optional<std::string> body;
        // A small progress indicator before the title.
        bool showsProgress = false;
        friend bool operator==(const Texts&, const Texts&) = default;
    };
    enum class Button { changePassword, hide, unhide };

    // The fixed texts after a successful change, the progress of a running one, else the
    // recommendation's own.
    static Texts texts(const VXSecurityRecommendation& recommendation, const VXAutomaticPasswordChangeManaging& manager,
                       const VXAccount& account, bool verbose);
    // The texts of an automatic change of the account: fixed, or the phase of a running one;
    // none when neither.
    static std::optional<Texts> automaticChangeTexts(const VXAutomaticPasswordChangeManaging& manager, const VXAccount& account, bool verbose);
    // None for a resolved recommendation or a fixed account; the change-password control for a
    // saved account with a website; hide or unhide (by the warning's own hidden flag) unless a
    // change is running.
    static std::vector<Button> buttons(const VXSecurityRecommendation& recommendation, const VXAutomaticPasswordChangeManaging& manager,
                                       const VXAccount& account);
    // The account's icon at the head of the platter: the details header's picture, without the
    // shared-account badge.
    static VXAccountIcon accountIcon(const VXCombinedAccountDetailsModel& model);
    // Whether the change-password control offers the automatic change beside the manual one:
    // the manager's feature is turned on and the warning allows one now.
    static bool offersAutomaticChange(const VXAutomaticPasswordChangeManaging& manager, const VXSecurityRecommendation& recommendation,
                                      bool hasEffectiveChangePasswordURL, outside::Date now);
    // Whether hiding closes the details: a compact window does while hidden recommendations are
    // listed, a regular one while they are not; without a size class nothing closes.
    static bool dismissesAfterHiding(std::optional<outside::ui::UserInterfaceSizeClass> sizeClass, bool hiddenRecommendationsListed);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
