/*
 * Builds the section from two sources, the recommendation and the automatic password change
 * manager, and lets the manager's state win over the recommendation's own texts. body() binds its
 * environment fields, takes one copy of the account, passes it to texts() and buttons() and turns
 * their answers into elements. The hide button reaches the store through the main queue, and the
 * details close only after the store has reported back and dismissesAfterHiding() agrees. The
 * finished section is wrapped by the automatic change alert for the same account.
 */
#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationPlatter.h"

#include "Outside/UI/PreferredFont.h"
#include "Outside/UI/ViewThatFits.h"

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeStatusText.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsHeader.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Lockwell/SecurityRecommendations/VXChangePasswordOnWebsiteLink.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SharedComponents/VXEqualWidthHStack.h"
#include "Lockwell/SharedComponents/VXHorizontallyExpandingButtonStyle.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/ZadoDiroveroz/VXAutomaticPasswordChangeAlertModifier.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using Platter = VXSecurityRecommendationPlatter;

namespace {

// An account for which the manager has no status counts as not fixed.
bool isFixed(const VXAutomaticPasswordChangeManaging& manager, const VXAccount& account) {
    const auto status = manager.status(account);
    return status && status->isSuccess();
}

}  // namespace

// Success is tested before processing, so an account that is both gets the fixed texts, still with
// the progress indicator because the processing flag is passed along. An account that is neither
// gives nullopt, which tells texts() to use the recommendation.
std::optional<Platter::Texts> Platter::automaticChangeTexts(const VXAutomaticPasswordChangeManaging& manager, const VXAccount& account,
                                                           bool verbose) {
    const bool processing = manager.isProcessing(account);
    if (isFixed(manager, account)) {
        return Texts{VXLocalizedString("Password Fixed"), VXLocalizedString("A new strong password has been created and saved."), processing};
    }
    if (processing) {
        const auto progress = VXAutomaticSecurityUpgradesViewModel::AutomaticUpgradeEntry::Status::inProgress(manager.currentPhase());
        // This entry is never listed; it exists only so that statusText() words the phase here as
        // it does for entries of the automatic upgrades model. The title is empty if it has no
        // text for the phase.
        const VXAutomaticSecurityUpgradesViewModel::Entry shown{{}, account, false, 0, progress, false};
        return Texts{shown.statusText(verbose).value_or(""), automaticPasswordChangeDescription(manager.currentPhase()), true};
    }
    return std::nullopt;
}

Platter::Texts Platter::texts(const VXSecurityRecommendation& recommendation, const VXAutomaticPasswordChangeManaging& manager,
                              const VXAccount& account, bool verbose) {
    if (auto change = automaticChangeTexts(manager, account, verbose)) return *change;
    return {recommendation.headline(), recommendation.body(), false};
}

// The order of the result is the order on screen. An idle account with a valid website and a
// hidden warning gives changePassword, unhide; while its change runs, only changePassword is left.
// Without a saved record or a valid website an idle account gets just hide or unhide, and the
// result may be empty.
std::vector<Platter::Button> Platter::buttons(const VXSecurityRecommendation& recommendation, const VXAutomaticPasswordChangeManaging& manager,
                                              const VXAccount& account) {
    if (!recommendation.warning() || isFixed(manager, account)) return {};
    std::vector<Button> out;
    if (const auto* record = account.savedAccountRecord(); record && record->hasValidWebsite()) out.push_back(Button::changePassword);
    if (!manager.isProcessing(account)) out.push_back(recommendation.warning()->hasBeenHidden() ? Button::unhide : Button::hide);
    return out;
}

// The time is a parameter, so the answer depends on the caller's clock reading and not on one
// taken here.
bool Platter::offersAutomaticChange(const VXAutomaticPasswordChangeManaging& manager, const VXSecurityRecommendation& recommendation,
                                    bool hasEffectiveChangePasswordURL, outside::Date now) {
    return manager.isFeatureEnabled() && recommendation.canAutomaticallyChangePassword(now, hasEffectiveChangePasswordURL);
}

VXAccountIcon Platter::accountIcon(const VXCombinedAccountDetailsModel& model) {
    // The badge is cleared on this copy, so the header's own picture keeps its badge.
    VXAccountIcon icon = VXCombinedAccountDetailsHeader::accountIcon(model);
    icon.sharedAccountBadgeConfiguration = std::nullopt;
    return icon;
}

bool Platter::dismissesAfterHiding(std::optional<UserInterfaceSizeClass> sizeClass, bool hiddenRecommendationsListed) {
    if (!sizeClass) return false;
    // Closes when both sides agree. A compact window with hidden recommendations listed compares
    // true with true and closes; a compact one without them compares true with false and stays; a
    // regular one without them compares false with false and closes.
    return (*sizeClass == UserInterfaceSizeClass::compact) == hiddenRecommendationsListed;
}

Element Platter::body(Context& cx) const {
    if (!model) return EmptyView();
    // The hide handler reads both fields later through a copy of this view, so they are bound
    // before that copy is taken below.
    windowHorizontalSizeClass.bind(cx);
    dismiss.bind(cx);
    auto manager = automaticPasswordChangeManager.get();
    // The idle manager stands in when the dependency gives none, because everything below
    // dereferences the pointer.
    if (!manager) manager = std::make_shared<VXIdleAutomaticPasswordChangeManager>();
    observe(cx, model->account);
    observe(cx, model->titleInputString);
    // One copy serves the texts, the buttons and the alert, so they all describe the same account
    // within an evaluation.
    const VXAccount account = model->account.get();
    const auto settings = debugSettingsManager.get();
    const bool verbose = settings && settings->automaticPasswordChangeShowVerboseErrors();
    const auto shown = texts(securityRecommendation, *manager, account, verbose);

    Element icon = Element(accountIcon(*model)).accessibilityIdentifier("SecurityRecommendationPlatterIcon");

    std::vector<Element> heading;
    if (shown.showsProgress) heading.push_back(ProgressView().style("controlSize", std::string("small")).accessibilityIdentifier("SecurityRecommendationPlatterProgress"));
    heading.push_back(Text(shown.title).font(Font{Font::Style::title2}.bold()).accessibilityIdentifier("SecurityRecommendationPlatterTitle"));
    std::vector<Element> lines{HStack(std::move(heading))};
    if (shown.body) lines.push_back(Text(*shown.body).accessibilityIdentifier("SecurityRecommendationPlatterBody"));
    Frame textFrame;
    textFrame.maxWidth = scaledMetric(maxTextWidth, cx.environment(env::dynamicTypeSize));
    Element textColumn = VStack(std::move(lines), 4, HorizontalAlignment::center)
                             .style("multilineTextAlignment", std::string("center"))
                             .frame(textFrame)
                             .padding(EdgeInsets{6, 0, 10, 0});

    std::vector<Element> controls;
    // The button handlers run after this evaluation has ended, so they capture a copy of the view,
    // which also keeps the store alive, and not the this pointer.
    const auto self = *this;
    for (Button button : buttons(securityRecommendation, *manager, account)) {
        switch (button) {
        case Button::changePassword: {
            // Decided at each evaluation with the current time, so a button already on screen
            // keeps its style until the body is evaluated again.
            const bool automatic = offersAutomaticChange(*manager, securityRecommendation, hasEffectiveChangePasswordURL, outside::Date::now());
            VXChangePasswordOnWebsiteLink link(account);
            // The same choice is made twice, here on the link and below as the style name on its
            // element; change both together.
            link.buttonStyle = automatic ? VXChangePasswordOnWebsiteLink::ButtonStyle::automaticOrManualMenu(true)
                                         : VXChangePasswordOnWebsiteLink::ButtonStyle::capsuleProminent();
            link.canPerformAutomaticUpgrade = model->canPerformAutomaticUpgrade.get();
            link.hasEffectiveChangePasswordURL = hasEffectiveChangePasswordURL;
            controls.push_back(Element(std::move(link))
                                   .buttonStyle(automatic ? "automaticOrManualMenu" : "capsuleProminent")
                                   .accessibilityIdentifier("SecurityRecommendationPlatterChangePassword"));
            break;
        }
        case Button::hide:
            controls.push_back(outside::ui::Button(VXLocalizedString("Hide", "Hide (Platter)"),
                                      [self] {
                                          // Hiding waits for a later turn of the main queue, so
                                          // the button's action has returned before the store is
                                          // touched.
                                          outside::dispatch::Queue::main()->async([self] {
                                              if (!self.accountStore) return;
                                              self.accountStore->hideOneSecurityRecommendation(self.securityRecommendation, [self] {
                                                  // The completion goes back to the main queue,
                                                  // whichever queue it is called on, before it uses
                                                  // the environment fields. The listing flag is read
                                                  // only now, so the choice follows its value after
                                                  // the hiding and not the one at the tap.
                                                  outside::dispatch::Queue::main()->async([self] {
                                                      if (dismissesAfterHiding(self.windowHorizontalSizeClass.get(),
                                                                               self.accountStore->showHiddenSecurityRecommendations.get()))
                                                          self.dismiss.get()();
                                                  });
                                              });
                                          });
                                      })
                                   .buttonStyle("capsule")
                                   .accessibilityIdentifier("SecurityRecommendationPlatterHide"));
            break;
        case Button::unhide:
            controls.push_back(outside::ui::Button(VXLocalizedString("Unhide", "Unhide (Platter)"),
                                      [self] {
                                          // Unlike hiding, this runs directly in the action and
                                          // never closes the details.
                                          if (self.accountStore) self.accountStore->unhideOneSecurityRecommendation(self.securityRecommendation);
                                      })
                                   .buttonStyle("capsule")
                                   .accessibilityIdentifier("SecurityRecommendationPlatterUnhide"));
            break;
        }
    }
    std::vector<Element> column{std::move(icon), std::move(textColumn)};
    // Side by side in one width each, every button stretched to its cell by the expanding style;
    // where that does not fit, one above the other in their own styles.
    if (!controls.empty()) {
        // Must be built before the stacked version, which moves the controls away and would leave
        // this row empty. ViewThatFits takes the first candidate that fits, so the row also has to
        // come first in its list.
        Element sideBySide = VXEqualWidthHStack::view(controls).primitiveButtonStyle(VXHorizontallyExpandingButtonStyle{});
        Element stacked = VStack(std::move(controls), std::nullopt, HorizontalAlignment::center);
        column.push_back(ViewThatFits({std::move(sideBySide), std::move(stacked)}).accessibilityIdentifier("SecurityRecommendationPlatterButtons"));
    }
    // The section takes the full width on offer, while the text column inside keeps its own scaled
    // limit.
    Frame wide;
    wide.maxWidth = Frame::infinity;
    Element section = Section({VStack(std::move(column), std::nullopt, HorizontalAlignment::center)})
                          .padding(EdgeInsets{12, 0, 10, 0})
                          .frame(wide)
                          .accessibilityIdentifier("SecurityRecommendationPlatter");
    return vxAutomaticPasswordChangeAlert(std::move(section), account);
}
