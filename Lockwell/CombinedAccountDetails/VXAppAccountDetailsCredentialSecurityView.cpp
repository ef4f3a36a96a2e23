#include "Lockwell/CombinedAccountDetails/VXAppAccountDetailsCredentialSecurityView.h"

#include "Lockwell/AccountDetailViews/VXManagePasskeyOnWebsiteLink.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXChangePasswordOnWebsiteLink.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using SecurityKind = VXSecurityType::Kind;

bool isPasswordIssue(SecurityKind kind) {
    return kind == SecurityKind::weakPassword || kind == SecurityKind::reusedPassword || kind == SecurityKind::previouslySharedPassword || kind == SecurityKind::breachedPassword;
}

bool isIssue(SecurityKind kind) {
    return (kind >= SecurityKind::weakPassword && kind <= SecurityKind::breachedPassword) || kind == SecurityKind::incorrectPassword || kind == SecurityKind::automaticUpgradeAvailable;
}

Color tint(SecurityKind kind) {
    if (kind == SecurityKind::noIssuesFound) return Color::rgb(0x8e8e93);  // grey
    if (isIssue(kind)) return Color::rgb(0xffcc00);                 // yellow
    return Color::green();
}

Element changePasswordLink(const VXAccount& account, std::optional<std::string> title, bool canPerformAutomaticUpgrade, bool hasEffectiveURL) {
    VXChangePasswordOnWebsiteLink link{account};
    link.buttonTitle = std::move(title);
    link.buttonStyle = VXChangePasswordOnWebsiteLink::ButtonStyle::plainButton();
    link.canPerformAutomaticUpgrade = canPerformAutomaticUpgrade;
    link.hasEffectiveChangePasswordURL = hasEffectiveURL;
    return Element(std::move(link));
}

}  // namespace

std::optional<VXAppAccountDetailsCredentialSecurityView::ButtonKind> VXAppAccountDetailsCredentialSecurityView::buttonKind(
    const VXAccount& account, const VXSecurityType& type, bool managerCanPerformAutomaticUpgrades) {
    const bool hasWebsite = account.savedAccount() && account.hasValidWebsite();
    switch (type.kind()) {
        case SecurityKind::automaticUpgradeAvailable:
            if (managerCanPerformAutomaticUpgrades) return ButtonKind::automaticUpgrade;
            if (isPasswordIssue(type.underlying()) && hasWebsite) return ButtonKind::changePassword;
            return std::nullopt;
        case SecurityKind::strongPassword: return ButtonKind::verificationCode;
        case SecurityKind::passkeyUpgradeAvailable: return ButtonKind::addPasskey;
        default: return isPasswordIssue(type.kind()) && hasWebsite ? std::optional(ButtonKind::changePassword) : std::nullopt;
    }
}

std::string VXAppAccountDetailsCredentialSecurityView::symbol(const VXSecurityType& type, bool fixed) {
    if (fixed) return "checkmark.circle.fill";
    switch (type.kind()) {
        case SecurityKind::strongPassword: return "shield.righthalf.filled";
        case SecurityKind::strongPasswordWithCode:
        case SecurityKind::passkeyUpgradeAvailable: return "checkmark.shield.fill";
        case SecurityKind::passkey: return "checkmark.seal.fill";
        case SecurityKind::noIssuesFound:
        case SecurityKind::signInWithZantic:
        case SecurityKind::noPasswordThereforeNoIssue: return "shield";
        default: return "exclamationmark.circle.fill";
    }
}

Element VXAppAccountDetailsCredentialSecurityView::body(Context& cx) const {
    if (!model) return {};
    const VXAccount account = observe(cx, model->account);
    const bool managerCan = observe(cx, model->managerCanPerformAutomaticUpgrades);
    auto manager = VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>>{VXDependencyKeyPaths::automaticPasswordChangeManager}.get();
    if (manager) observe(cx, manager->stateChanges);
    const bool processing = manager && manager->isProcessing(account);
    const auto status = manager ? manager->status(account) : std::nullopt;
    const bool fixed = status && status->isSuccess();
    const VXSecurityType type = model->securityType(hasEffectiveChangePasswordURL);

    Element icon = processing ? ProgressView() : Image(symbol(type, fixed)).foregroundStyle(tint(type.kind())).font(Font{Font::Style::largeTitle});
    const std::string title = fixed ? VXLocalizedString("Password Fixed") : type.title();
    const std::string description = fixed ? VXLocalizedString("A new strong password has been created and saved.") : type.message();
    std::vector<Element> rows;
    rows.push_back(HStack({icon.style("accessibilityHidden", true).padding(EdgeInsets{0, 0, 0, 16}),
                           VStack({Text(title).font(Font{Font::Style::headline}).accessibilityIdentifier("CredentialSecurityTitle"),
                                   Text(description).foregroundStyle(Color::secondary()).font(Font{Font::Style::callout})},
                                  6, HorizontalAlignment::leading),
                           Spacer()})
                       .padding(4)
                       .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity)));

    const auto kind = buttonKind(account, type, managerCan);
    const bool aboutPasskeys = type.kind() == SecurityKind::passkeyUpgradeAvailable || type.kind() == SecurityKind::passkey;
    if (!fixed && !processing && (kind || aboutPasskeys)) {
        std::vector<Element> buttons;
        const bool canUpgrade = model->canPerformAutomaticUpgrade.get();
        if (kind == ButtonKind::verificationCode) {
            auto m = model;
            buttons.push_back(Button(VXLocalizedString("Set Up Code…"), [m] { m->showVerificationCodeAlert.set(true); })
                                  .accessibilityIdentifier("SecuritySetUpCodeButton"));
        } else if (kind == ButtonKind::changePassword) {
            buttons.push_back(changePasswordLink(account, std::nullopt, false, false));
        } else if (kind == ButtonKind::automaticUpgrade) {
            buttons.push_back(changePasswordLink(account, VXLocalizedString("Fix Password"), canUpgrade, hasEffectiveChangePasswordURL));
        } else if (kind == ButtonKind::addPasskey) {
            buttons.push_back(Element(VXManagePasskeyOnWebsiteLink{account}));
        }
        if (aboutPasskeys) {
            auto m = model;
            buttons.push_back(Button(VXLocalizedString("Learn More…"), [m] { m->showPasskeyLearnMoreSheet.set(true); })
                                  .accessibilityIdentifier("PasskeyLearnMoreButton"));
        }
        rows.push_back(HStack(std::move(buttons)));
    }
    return VStack(std::move(rows), std::nullopt, HorizontalAlignment::leading).accessibilityIdentifier("CredentialSecurityView");
}
