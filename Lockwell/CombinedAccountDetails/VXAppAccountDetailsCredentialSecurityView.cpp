/*
 * Shows the security state of an account's credentials as a status row and, unless a password
 * change has just succeeded, a row of buttons. The static functions map a security type to its
 * button, colour, text and symbol without touching view state, and the body combines them with
 * what the password change manager reports. Two accounts are in play: the one captured by the
 * constructor, used for the manager's status, the texts and the buttons, and the model's current
 * one, observed on each evaluation. Buttons act by setting observable flags in the model or
 * through link elements.
 */
#include "Lockwell/CombinedAccountDetails/VXAppAccountDetailsCredentialSecurityView.h"

#include "Lockwell/AccountDetailViews/VXDetailViewLayout.h"
#include "Lockwell/AccountDetailViews/VXManagePasskeyOnWebsiteLink.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXChangePasswordOnWebsiteLink.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationAccountRowBadgeView.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationPlatter.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Lockwell/SharedComponents/VXIgnoresInitialFocusViewModifier.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/ZadoDiroveroz/VXAutomaticPasswordChangeAlertModifier.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using SecurityKind = VXSecurityType::Kind;

bool isPasswordIssue(SecurityKind kind) {
    // The issues that a new password settles. An incorrect saved password is not among them, which
    // is why it gets no change button in `buttonKind`.
    return kind == SecurityKind::weakPassword || kind == SecurityKind::reusedPassword || kind == SecurityKind::previouslySharedPassword || kind == SecurityKind::breachedPassword;
}

bool isIssue(SecurityKind kind) {
    // The range test depends on the order in which the kinds are declared: whatever stands between
    // `weakPassword` and `breachedPassword` counts as an issue. Moving a kind or adding one there
    // changes the result.
    return (kind >= SecurityKind::weakPassword && kind <= SecurityKind::breachedPassword) || kind == SecurityKind::incorrectPassword || kind == SecurityKind::automaticUpgradeAvailable;
}

Element changePasswordLink(const VXAccount& account, std::optional<std::string> title, bool canPerformAutomaticUpgrade, bool hasEffectiveURL,
                           bool forceAutomaticUpgrade = false) {
    // One place to build the link, so the change, upgrade and debug buttons differ only in their
    // title and flags.
    VXChangePasswordOnWebsiteLink link{account};
    link.forceAutomaticUpgrade = forceAutomaticUpgrade;
    link.buttonTitle = std::move(title);
    link.buttonStyle = VXChangePasswordOnWebsiteLink::ButtonStyle::plainButton();
    link.canPerformAutomaticUpgrade = canPerformAutomaticUpgrade;
    link.hasEffectiveChangePasswordURL = hasEffectiveURL;
    return Element(std::move(link));
}

}  // namespace

Element VXCredentialSecurityButton::body(Context&) const {
    switch (kind) {
    case Kind::verificationCode:
        // The binding is copied into the closure, which can run after this view value is gone.
        return Button(VXLocalizedString("Set Up Code…"), [show = showVerificationCodeAlert] { show.set(true); })
            .accessibilityIdentifier("SecuritySetUpCodeButton");
    // Both flags are passed as false whatever the members say, so this stays the ordinary way to
    // the website even where an upgrade would be possible.
    case Kind::changePassword: return changePasswordLink(account, std::nullopt, false, false);
    case Kind::addPasskey: return Element(VXManagePasskeyOnWebsiteLink{account});
    case Kind::automaticUpgrade:
        return changePasswordLink(account, VXLocalizedString("Fix Password"), canPerformAutomaticUpgrade, hasEffectiveChangePasswordURL);
    case Kind::debugAutomaticUpgrade:
        // Differs from the case above in its title, which is not localized, and in forcing the
        // upgrade.
        return changePasswordLink(account, std::string("Fix Password (debug)…"), canPerformAutomaticUpgrade, hasEffectiveChangePasswordURL, true);
    }
    // Reached only if `kind` holds none of the listed values; the result is then an empty element.
    return {};
}

Element VXCredentialSecurityColorModifier::body(Context&) const {
    return content.foregroundStyle(VXAppAccountDetailsCredentialSecurityView::tint(securityType, requiresVisualHighlighting));
}

std::optional<VXAppAccountDetailsCredentialSecurityView::ButtonKind> VXAppAccountDetailsCredentialSecurityView::buttonKind(
    const VXAccount& account, const VXSecurityType& type, bool managerCanPerformAutomaticUpgrades) {
    // Changing a password on a website takes both a saved account and a valid website, so without
    // either no change button is offered.
    const bool hasWebsite = account.savedAccount() && account.hasValidWebsite();
    switch (type.kind()) {
        // This kind wraps the issue beneath it. With a weak password underneath, the result is the
        // upgrade button if the manager can upgrade, the change button if it can't but there is a
        // website, and no button otherwise.
        case SecurityKind::automaticUpgradeAvailable:
            if (managerCanPerformAutomaticUpgrades) return ButtonKind::automaticUpgrade;
            if (isPasswordIssue(type.underlying().kind()) && hasWebsite) return ButtonKind::changePassword;
            return std::nullopt;
        // A strong password lacks only a verification code. Once it has one, the kind is another
        // and falls to the default, which offers nothing.
        case SecurityKind::strongPassword: return ButtonKind::verificationCode;
        case SecurityKind::passkeyUpgradeAvailable: return ButtonKind::addPasskey;
        // The explicit `std::optional` gives both arms of the conditional a common type.
        default: return isPasswordIssue(type.kind()) && hasWebsite ? std::optional(ButtonKind::changePassword) : std::nullopt;
    }
}

Color VXAppAccountDetailsCredentialSecurityView::tint(const VXSecurityType& type, bool requiresVisualHighlighting) {
    const SecurityKind kind = type.kind();
    if (kind == SecurityKind::noIssuesFound) return Color::rgb(0x8e8e93);  // grey
    const Color yellow = Color::rgb(0xffcc00);
    // Has to come before the general issue test, which also matches this kind and would give it
    // the warning colour when highlighting is asked for.
    if (kind == SecurityKind::incorrectPassword) return yellow;
    // Highlighting only chooses between two issue colours; it has no effect on the other kinds.
    if (isIssue(kind)) return requiresVisualHighlighting ? VXSecurityRecommendationAccountRowBadgeView::warningColor() : yellow;
    return Color::green();
}

std::string VXAppAccountDetailsCredentialSecurityView::description(const VXAccount& account, const VXSecurityType& type) {
    // Only an incorrect password with a recorded error date gets the dated text. If the record,
    // the upgrade info or the date is missing, or the formatting fails, the type's own description
    // is used.
    if (type.kind() == SecurityKind::incorrectPassword) {
        const KRTSavedAccount* record = account.savedAccountRecord();
        // The conditional yields a temporary, and binding it to a const reference keeps it alive
        // to the end of the block.
        const auto& info = record ? record->automaticSecurityUpgradeInfo() : std::nullopt;
        if (info && info->lastUpgradeErrorDate) {
            // Static, so the formatter is built on first use and shared by later calls. It gives
            // the date in long style without a time.
            static const VXDateFormatter longDate(VXDateFormatter::Style::longStyle, VXDateFormatter::Style::none, false);
            auto text = outside::formatLocalized(
                VXLocalizedString("Tallykeep determined the password saved for this account is incorrect when trying to update it on %@. If you "
                                  "still use this account, you may need to reset its password."),
                {outside::Value(longDate.format(*info->lastUpgradeErrorDate))});
            if (text.ok()) return std::move(text).value();
        }
    }
    return type.descriptionText();
}

std::string VXAppAccountDetailsCredentialSecurityView::symbol(const VXSecurityType& type, bool fixed) {
    // Success is tested first, so it shows a check mark whatever the type still says.
    if (fixed) return "checkmark.circle.fill";
    switch (type.kind()) {
        case SecurityKind::strongPassword: return "shield.righthalf.filled";
        case SecurityKind::strongPasswordWithCode:
        case SecurityKind::passkeyUpgradeAvailable: return "checkmark.shield.fill";
        case SecurityKind::passkey: return "checkmark.seal.fill";
        case SecurityKind::noIssuesFound:
        case SecurityKind::signInWithZantic:
        case SecurityKind::noPasswordThereforeNoIssue: return "shield";
        // Kinds not named above are drawn as a problem, so a new harmless kind needs a case of its
        // own.
        default: return "exclamationmark.circle.fill";
    }
}

VXAppAccountDetailsCredentialSecurityView::VXAppAccountDetailsCredentialSecurityView(std::shared_ptr<VXCombinedAccountDetailsModel> model,
                                                                                     bool hasEffectiveChangePasswordURL)
    : itemStoreManager(VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get()),
      model(std::move(model)),
      hasEffectiveChangePasswordURL(hasEffectiveChangePasswordURL) {
    // `this->` matters: the parameter of the same name has been moved from and is empty by now.
    // Without a model `account` stays unset, and the body draws nothing.
    if (!this->model) return;
    // Taken once, so a later change of the model's account doesn't reach this copy.
    account = this->model->account.get();
    securityRecommendation = account->securityRecommendation;
}

Element VXAppAccountDetailsCredentialSecurityView::body(Context& cx) const {
    if (!model || !account) return {};
    // Nothing is read from the store here; observing it makes the section evaluate again when
    // items change or finish loading.
    if (itemStoreManager) {
        observeSnapshot(cx, itemStoreManager->items);
        observe(cx, itemStoreManager->hasLoadedItems);
    }
    // Used only for the choice of the sign-in logo below.
    const VXAccount current = observe(cx, model->account);
    // Hides the optional member with a plain reference; the check at the top has made sure it
    // holds a value.
    const VXAccount& account = *this->account;
    const bool managerCan = observe(cx, model->managerCanPerformAutomaticUpgrades);
    auto manager = VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>>{VXDependencyKeyPaths::automaticPasswordChangeManager}.get();
    const auto settings = VXDependency<std::shared_ptr<VXDebugSettingsManager>>(VXDependencyKeyPaths::debugSettingsManager).get();
    // Without a manager nothing is processing, and there is neither a change text nor a status, so
    // the section falls back to the security type alone.
    const bool processing = manager && manager->isProcessing(account);
    const auto change = manager ? VXSecurityRecommendationPlatter::automaticChangeTexts(
                                      *manager, account, settings && settings->automaticPasswordChangeShowVerboseErrors())
                                : std::nullopt;
    const auto status = manager ? manager->status(account) : std::nullopt;
    const bool fixed = status && status->isSuccess();
    const VXSecurityType type = model->securityType(hasEffectiveChangePasswordURL);

    Element icon;
    // The order is a ranking: a running change shows progress before anything else, then comes the
    // sign-in logo, and only then the tinted symbol for the type.
    if (processing) {
        icon = ProgressView();
    } else if (const KRTSavedAccount* record = current.savedAccountRecord(); record && record->credentialTypes() == KRTSavedAccountCredentialTypeSignInWithZantic) {
        icon = Image("signinwithzantic.logo").style("resizable", true).frame(28, 28);
    } else {
        const auto& recommendation = securityRecommendation;
        // Both the recommendation and its warning may be absent; each is tested before it is
        // dereferenced, and without them the symbol isn't highlighted.
        const bool highlighted = recommendation && recommendation->warning() &&
                                 VXSecurityRecommendationAccountRowBadgeView::requiresVisualHighlighting(*recommendation->warning());
        icon = Element(VXCredentialSecurityColorModifier{type, highlighted, Image(symbol(type, fixed)).font(Font{Font::Style::largeTitle})});
    }
    const std::string title = change ? change->title : type.title();
    // While the manager has texts they replace both the title and the description. A change
    // without a body leaves the text empty and does not bring the description back, which would
    // not belong to that title.
    const std::string text = change ? change->body.value_or("") : description(account, type);
    std::vector<Element> rows;
    // The outer row has no spacing of its own, so the gap beside the icon is the icon's padding of
    // 16. The spacer takes up the remaining width and keeps the text at the leading edge.
    Element status_ = VStack({HStack({icon.style("accessibilityHidden", true).padding(EdgeInsets{0, 0, 0, 16}),
                                      VStack({Text(title).font(Font{Font::Style::headline}).accessibilityIdentifier("CredentialSecurityTitle"),
                                              Element(VXPrivacySensitive{VXPrivacySensitive::storedDemoModeEnabled(), true,
                                                                         Text(text).foregroundStyle(Color::secondary()).font(Font{Font::Style::callout})})},
                                             6, HorizontalAlignment::leading)
                                          .style("multilineTextAlignment", std::string("leading")),
                                      Spacer()},
                                     0)},
                             8)
                          .padding(4)
                          .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity));
    // The alert hangs on the status row because that row is there in every state, while the
    // buttons come and go.
    rows.push_back(ignoresMinListRowHeight(vxAutomaticPasswordChangeAlert(std::move(status_), account)));

    // After a successful change there is nothing left to offer, so the status row stands alone.
    if (!fixed) {
        const auto kind = buttonKind(account, type, managerCan);
        // Example: with a passkey upgrade available the row holds the add button and "Learn
        // More…"; with an existing passkey `buttonKind` gives nothing, and "Learn More…" is the
        // only regular button.
        const bool aboutPasskeys = type.kind() == SecurityKind::passkeyUpgradeAvailable || type.kind() == SecurityKind::passkey;
        // All four conditions must hold; `settings` is tested before it is used, since the
        // dependency may be null.
        const bool debugCondition = KRTFeatureAvailability::isInternalInstall() && managerCan && settings &&
                                    settings->allowAutomaticPasswordChangeInDetailViewForAnySite();
        // The closures stored in the buttons capture this copy and so keep the model alive. The
        // two helper lambdas capture by reference and must not leave this body.
        auto m = model;
        const auto button = [&](ButtonKind buttonKind) {
            // Built from a getter and a setter on the model's flag, so the button for setting up a
            // code changes the model directly, and whoever observes the flag there can react.
            const Binding<bool> showCodeAlert([m] { return m->showVerificationCodeAlert.get(); }, [m](bool on) { m->showVerificationCodeAlert.set(on); });
            return Element(VXCredentialSecurityButton{account, buttonKind, showCodeAlert, hasEffectiveChangePasswordURL,
                                                      m->canPerformAutomaticUpgrade.get()});
        };
        auto debugButton = [&] { return button(ButtonKind::debugAutomaticUpgrade); };
        if (kind || aboutPasskeys) {
            std::vector<Element> buttons;
            // The regular buttons are held back while a change is running, so no second one can be
            // started from them.
            if (!processing) {
                if (kind) buttons.push_back(button(*kind));
                if (aboutPasskeys) {
                    buttons.push_back(Button(VXLocalizedString("Learn More…"), [m] { m->showPasskeyLearnMoreSheet.set(true); })
                                          .accessibilityIdentifier("PasskeyLearnMoreButton"));
                }
            }
            if (processing || (debugCondition && kind != ButtonKind::automaticUpgrade)) buttons.push_back(debugButton());
            rows.push_back(Element(VXAccountDetailsButtonStack{std::move(buttons)}));
        } else if (debugCondition) {
            // With no regular button to join, the debug button becomes a row by itself, without
            // the button stack.
            rows.push_back(debugButton());
        }
    }
    // Two rows of the form section that holds the section (see DESIGN.md).
    return Group(std::move(rows)).accessibilityIdentifier("CredentialSecurityView");
}
