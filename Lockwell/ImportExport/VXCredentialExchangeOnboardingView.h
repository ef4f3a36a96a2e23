// The sheet in which the person hands credentials that an app exports to another credential
// manager: a start page that explains the export, after the person has authenticated a page
// listing the apps that can receive them (the credential provider extensions whose apps take
// credential exchange, and this password manager), and a page that names the chosen app and up
// to three of the items (those on sites fraud aims at most first) and opens that app with a new
// import token. Cancel ends the flow on every page.
//
// The view reaches the party running the exchange only through its controller's delegate, and
// tells the controller how the flow ended (`viewDidCancel`). Its pages follow its view states,
// which the copies the view layer makes of the value share.
//
// Main queue only; the waits (authentication, the delegate's data, the fraud targets) answer
// on the main queue.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"
#include "Lockwell/Lock/VXLocalAuthentication.h"
#include "Lockwell/ProviderExtensions/HZCredentialProvider.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/Base/Result.h"
#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/Desktop/BundleRecord.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningTopFraudTargetsManager.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/UI.h"

class VXCredentialExchangeViewController;

struct VXCredentialExchangeOnboardingView {
    // An app that can receive the export.
    struct DestinationCandidate {
        std::string id;  // its application identifier
        HZCredentialProvider credentialProvider = HZCredentialProvider::tallykeepApp();
        // For an extension: the bundle identifier and short name of the app containing it.
        std::optional<std::string> containingBundleIdentifier;
        std::optional<std::string> containingAppName;
        std::optional<outside::ui::Element> icon;
        // The name candidates are ordered by (the provider's display name).
        std::string displayName;
    };
    struct CandidateRow {
        DestinationCandidate candidate;
        outside::desktop::BundleRecord applicationRecord;
        outside::ui::Element body(outside::ui::Context& cx) const;
    };
    struct FraudTargets {
        std::set<std::string> highPriorityTargets;  // high-priority, e-mail provider and financial targets
        std::set<std::string> otherTargets;
        friend bool operator==(const FraudTargets&, const FraudTargets&) = default;
    };
    struct ConfirmationView {
        // The page's header image (an image name, as the onboarding page takes it); none: the
        // symbol of apps handing items over.
        std::optional<std::string> destinationAppIcon;
        std::string title;
        std::string message;
        std::string destinationAppName;
        std::function<void()> launchDestination;
        outside::ui::Element body(outside::ui::Context& cx) const;
    };

    // Made by the controller with the exported data it decoded, if any.
    VXCredentialExchangeOnboardingView(std::string exporterBundleID, std::weak_ptr<VXCredentialExchangeViewController> viewController,
                                       std::shared_ptr<KRTPasswordWarningTopFraudTargetsManager> topFraudTargetsManager,
                                       std::optional<HZExportedCredentialData> exportedCredentialData);

    std::string exporterBundleID;
    std::weak_ptr<VXCredentialExchangeViewController> viewController;
    std::shared_ptr<KRTPasswordWarningTopFraudTargetsManager> topFraudTargetsManager;
    outside::ui::EnvironmentField<outside::ui::DismissAction> dismiss{outside::ui::env::dismiss};
    outside::ui::EnvironmentField<outside::ui::ColorScheme> colorScheme{outside::ui::env::colorScheme};
    // View states, shared by the copies the view layer makes of the value.
    outside::ui::LazyState<std::optional<HZExportedCredentialData>> exportedCredentialData;
    outside::ui::LazyState<bool> showDestinationSelectionScreen{false};
    outside::ui::LazyState<std::optional<std::string>> selectedDestinationApplicationID;
    outside::ui::LazyState<std::optional<FraudTargets>> fraudTargets;
    outside::ui::LazyState<bool> showConfirmationView{false};

    outside::ui::Element body(outside::ui::Context& cx) const;

    // The flow.
    void cancel() const;
    void performContinue() const;
    void authenticateBeforeExport() const;
    void continueExport() const;
    void launchDestinationApp() const;
    std::string destinationSelectionTitle() const;

    // Destinations.
    std::vector<DestinationCandidate> destinationCandidates() const;
    std::optional<DestinationCandidate> destinationCandidate(const outside::desktop::ExtensionPtr& extension) const;
    std::optional<CandidateRow> candidateRow(const DestinationCandidate& candidate) const;
    static std::optional<outside::desktop::BundleRecord> applicationRecord(const std::string& applicationIdentifier);
    // Ordered as the person's file browser orders names: ignoring case, numbers by value;
    // stable.
    static void sortByDisplayName(std::vector<DestinationCandidate>& candidates);

    // Confirmation.
    void loadFraudTargets() const;
    static int fraudTargetScore(const HZImportableItem& item, const FraudTargets& targets);
    std::vector<std::string> itemNamesToMention() const;
    std::string confirmationTitle() const;
    std::string confirmationMessage() const;
    // The selected app's icon at the header size in the sheet's appearance, as an image name;
    // none when no app is selected, it has no record or the icon service draws nothing for it.
    std::optional<std::string> destinationAppIconImage() const;

private:
    friend class VXCredentialExchangeViewController;

    // The short name of the selected app's record ("" when none).
    std::string destinationAppName() const;

    // Where the password prompt of authenticateUser shows (and goes away again): over the
    // sheet, in the window the host presents it in. The prompt is the local-authentication
    // service's own sheet on this platform rather than a system panel, so the controller hands
    // on the host's window; none: the authentication fails, as there is nowhere to ask.
    VXLocalAuthentication::Presenter presentAuthentication;
    // What drawing the destination app's icon reads besides `colorScheme`: the main screen's
    // backing scale factor and the desktop's icon service, both given by the environment the
    // sheet is drawn in.
    outside::ui::EnvironmentField<std::optional<double>> mainScreenScale{outside::ui::env::mainScreenBackingScaleFactor};
    outside::ui::EnvironmentField<std::shared_ptr<const outside::desktop::ApplicationIconService>> iconService{
        outside::ui::env::applicationIconService};
};
