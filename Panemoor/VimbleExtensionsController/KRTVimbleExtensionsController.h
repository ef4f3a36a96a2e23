// The one object through which the browser reaches generated extensions. The browser makes one
// over its store of generated extensions, becomes its delegate, adds observers and then asks it
// whether the feature is available, opens the creation or customization window for a page, and
// hands it the person's decisions (try, save, delete, cancel). The controller runs the policy,
// creation and refinement agents, keeps the one staged extension, drives a simulated progress,
// loads the extension into the browser's web extension controllers and tells its observers of
// every step.
//
// Lives on the main queue: every operation is called there, every completion, observer and
// delegate message arrives there. Long operations take a completion without arguments.
// Failures of generation never reach the caller as errors: the runs turn each into a title, a
// message and whether to show them, and tell the observers. The controller holds the web view,
// the web extension controller, the delegate and the observers weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subject.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"
#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/Extensions/KRTWebExtensionMatchPattern.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsAvailability.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsTools.h"

class KRTVimbleExtensionsCreationAgentController;
class KRTVimbleExtensionsCreationPolicyAgentController;
class KRTVimbleExtensionsRefinementAgentController;
class KRTWebExtensionsController;
namespace outside::desktop {
class Extension;
}
namespace outside::ui {
class Element;
class ViewController;
}
class KRTWebExtensionData;
class KRTVimbleExtensionsController;
struct KRTVimbleExtensionsControllerTestPeer;
struct KRTVimbleExtensionsCustomizationBridgeMaker;

// Where the creation window was opened from; the browser passes it, the funnel reports it.
using KRTVimbleExtensionsEntryPoint = std::int64_t;

// The browser's side. All three are required.
class KRTVimbleExtensionsControllerDelegate {
public:
    virtual ~KRTVimbleExtensionsControllerDelegate() = default;
    // One web extension controller per browser profile.
    virtual std::vector<std::shared_ptr<KRTWebExtensionsController>> allWebExtensionsControllers(KRTVimbleExtensionsController& controller) = 0;
    // Asked before each creation and refinement run; the answer may come on any thread.
    virtual void didRequestAuthorizationForExtensionCreation(KRTVimbleExtensionsController& controller, std::function<void(bool granted)> completion) = 0;
    virtual void didRequestAuthorizationForExtensionRefinement(KRTVimbleExtensionsController& controller, std::function<void(bool granted)> completion) = 0;
};

// Every message is optional (the defaults do nothing); sent on the main queue to a snapshot of
// the observers. An extension is passed as its platform extension object (the staged
// extension's `desqExtension()`) with its name and its 64 by 64 point icon.
class KRTVimbleExtensionsControllerObserver {
public:
    virtual ~KRTVimbleExtensionsControllerObserver() = default;
    virtual void didStartCreatingExtension(KRTVimbleExtensionsController&) {}
    // Title and message are none when they are not to be shown (a cancellation).
    virtual void didFailToCreateExtension(KRTVimbleExtensionsController&, const std::optional<std::string>& /*errorTitle*/,
                                          const std::optional<std::string>& /*errorMessage*/, const std::string& /*prompt*/, bool /*shouldShowErrorMessage*/) {}
    virtual void didFinishCreatingExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>& /*extension*/,
                                            const std::string& /*name*/, const outside::imaging::ImagePtr& /*icon*/) {}
    virtual void didStartRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>& /*extension*/, const std::string& /*name*/,
                                           const outside::imaging::ImagePtr& /*icon*/) {}
    // The preview of the staged extension, after a creation or a refinement (its engine object).
    virtual void didFinishRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>& /*extension*/,
                                            const std::string& /*name*/,
                                            const outside::imaging::ImagePtr& /*icon*/, bool /*shouldReloadPage*/, bool /*shouldPromptAboutNewTabPage*/) {}
    virtual void didFailToRefineExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>& /*extension*/, const std::string& /*name*/,
                                          const outside::imaging::ImagePtr& /*icon*/, const std::string& /*errorTitle*/, const std::string& /*errorMessage*/,
                                          const std::string& /*prompt*/) {}
    virtual void refinementWasCancelledByUser(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>& /*extension*/, const std::string& /*name*/,
                                              const outside::imaging::ImagePtr& /*icon*/) {}
    virtual void didSaveExtension(KRTVimbleExtensionsController&) {}
    virtual void didDeleteExtension(KRTVimbleExtensionsController&) {}
    virtual void didCancelExtensionAfterFailure(KRTVimbleExtensionsController&) {}
};

class KRTVimbleExtensionsController : public std::enable_shared_from_this<KRTVimbleExtensionsController> {
public:
    // One creation attempt, from the first submitted prompt until it is reported.
    struct CreationFunnelTracker {
        KRTVimbleExtensionsEntryPoint entryPoint = 0;
        std::int64_t outcome = 0;
        std::int64_t failureReason = 1;
        bool hadWareyardResults = false;
        bool didPreview = false;
        bool wasRefined = false;
        std::int64_t refinementCount = 0;
        std::optional<outside::dispatch::TimePoint> generationStartTime;
        double generationTimeSeconds = 0.0;
    };

    // The website choices of the staged extension, edited in place by the customization view.
    // Setting a value equal to the stored one does not notify, except the list, which always does.
    class PermissionsStorage {
    public:
        enum class Permission : std::uint8_t { allow, deny, ask };
        // One website row. Its identity is its display name: the row's key in lists and in the
        // view's snapshot of the permissions, so the names of one list are distinct.
        struct DomainEntry {
            KRTWebExtensionMatchPatternPtr pattern;
            std::string displayName;
            Permission permission = Permission::ask;
            const std::string& id() const { return displayName; }
        };
        // The mapping of a web extension data's state number: 1 allow, -1 deny, anything else ask.
        static Permission permissionForState(int state);

        const std::vector<DomainEntry>& domainPermissions() const { return domainPermissions_; }
        void setDomainPermissions(std::vector<DomainEntry> entries);
        Permission otherWebsitesPermission() const { return otherWebsitesPermission_; }
        void setOtherWebsitesPermission(Permission permission);
        bool showOtherWebsitesPicker() const { return showOtherWebsitesPicker_; }
        void setShowOtherWebsitesPicker(bool show);
        outside::Subject<void>& changes() { return changes_; }

        // Filled from an extension a web extension controller has loaded; `pageURL` is the
        // current page's address (its domain gets a row when the extension has a state for it).
        void populatePermissions(KRTWebExtensionData& data, const std::optional<std::string>& pageURL);
        // One allowed row for the page's registrable domain (none without one), others ask.
        void populatePermissions(const std::optional<std::string>& pageURL);
        // Grants the allowed rows, revokes the denied ones, forgets the ones set to ask (every
        // host and scheme joins the set of other websites while that row is shown).
        void applyPermissions(KRTWebExtensionData& data) const;

    private:
        std::vector<DomainEntry> domainPermissions_;
        Permission otherWebsitesPermission_ = Permission::ask;
        bool showOtherWebsitesPicker_ = true;
        outside::Subject<void> changes_;
    };

    // What each window hands its view: plain values and the callbacks that act on the
    // controller, each an observable property. A view reads one with `observe(cx, property)`,
    // which evaluates it again when the property changes; every set of a callback is announced,
    // a set of a value only when it differs from the one held. A window is dismissed at most
    // once per bridge; once dismissBlock has been set the bridge closes its window when
    // extensions become restricted. Main queue only.
    class Bridge {
    public:
        enum class DismissReason { userInitiated, programmaticTransition };
        using Done = std::function<void()>;
        template <typename Signature>
        using Block = outside::Observable<std::function<Signature>>;

        Bridge();
        Bridge(const Bridge&) = delete;
        Bridge& operator=(const Bridge&) = delete;
        ~Bridge();

        Block<void(DismissReason)> dismissBlock;
        // Asynchronous callbacks: each takes a completion.
        Block<void(Done)> deleteExtensionBlock;
        Block<void(Done)> saveExtensionBlock;
        Block<void(Done)> tryExtensionBlock;
        Block<void(Done)> reloadExtensionBlock;
        Block<void(Done)> shareExtensionBlock;
        // The prompt, then a completion with the error, if any.
        Block<void(std::string, std::function<void(std::optional<outside::Error>)>)> createExtensionBlock;
        Block<void(std::string, std::function<void(std::optional<outside::Error>)>)> refineExtensionBlock;
        Block<void(std::int64_t userReportedAction)> reportFeedbackBlock;
        Block<void(std::string prompt, std::string errorMessage)> reportCreationFailureFeedbackBlock;
        Block<void(outside::Error)> reportInitialPolicyCheckFailureBlock;
        Block<void(std::optional<KRTAgentControllerMetrics>)> reportInitialPolicyCheckMetricsBlock;
        Block<void()> userSubmittedPromptBlock;
        Block<void(std::function<void(bool)>)> requestAuthorizationBlock;
        outside::Observable<std::vector<std::string>> wareyardExtensionNames;
        outside::Observable<std::optional<std::string>> domain;
        outside::Observable<bool> didDismiss{false};

        // The first call sets didDismiss and calls dismissBlock; later calls do nothing.
        void dismiss(DismissReason reason);

    private:
        void observeManagementRestriction();

        outside::Subscription dismissBlockSet_;
        // Not observed: made the first time dismissBlock is set, removed with the bridge.
        outside::Subscription managementRestrictionObserver_;
        bool observingRestriction_ = false;
        std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    };

    // The progress the browser shows while a creation or refinement runs.
    struct Progress {
        explicit Progress(std::int64_t total) : totalUnitCount(total) {}
        const std::int64_t totalUnitCount;
        outside::Observable<std::int64_t> completedUnitCount{0};
    };

    static bool isAvailable();
    static bool isExtensionManagementRestricted();

    // The agents it runs (creation, policy, refinement) are made by the controller on the
    // configured model (`KRTAgentControllerModel::vimbleExtensions()`, read as each run starts).
    static std::shared_ptr<KRTVimbleExtensionsController> make(std::shared_ptr<KRTVimbleExtensionsDatabaseController> databaseController);
    ~KRTVimbleExtensionsController();

    const std::shared_ptr<KRTVimbleExtensionsDatabaseController>& databaseController() const { return databaseController_; }
    std::shared_ptr<KRTVimbleExtensionsControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<KRTVimbleExtensionsControllerDelegate>& delegate) { delegate_ = delegate; }
    // Adding an observer twice keeps one entry; observers are never kept alive.
    void addObserver(const std::shared_ptr<KRTVimbleExtensionsControllerObserver>& observer);
    void removeObserver(const std::shared_ptr<KRTVimbleExtensionsControllerObserver>& observer);

    // The window context.
    void configure(const outside::webengine::WebViewPtr& webView, const std::shared_ptr<KRTWebExtensionsController>& webExtensionsController);
    outside::webengine::WebViewPtr webView() const { return webView_.lock(); }
    std::shared_ptr<KRTWebExtensionsController> webExtensionsController() const { return webExtensionsController_.lock(); }
    // The registrable domain of the web view's page; none without a view, an address or a host.
    std::optional<std::string> currentPageDomain() const;

    // The website choices of the staged extension (`permissionsStorage()`): filled from an
    // extension a web extension controller has loaded (the page of the web view gets a row when
    // the extension has a state for its domain), or for one not loaded yet (one allowed row for
    // the page's registrable domain), and written into a profile's web extension data.
    void populatePermissions(KRTWebExtensionData& data);
    void populatePermissions(const std::optional<std::string>& pageURL);
    void applyPermissions(KRTWebExtensionData& data) const;

    // Entry points of the two windows.
    void showExtensionCreationView(const outside::webengine::WebViewPtr& webView, const std::shared_ptr<KRTWebExtensionsController>& webExtensionsController,
                                   std::optional<std::string> startingPrompt, std::optional<std::string> errorMessage,
                                   KRTVimbleExtensionsEntryPoint entryPoint, bool isPrivateBrowsing);
    // The customization window for the generated extension that `extension`, a platform
    // extension object the browser lists, stands for.
    void showExtensionCustomizationView(const std::shared_ptr<outside::desktop::Extension>& extension, const outside::webengine::WebViewPtr& webView,
                                        const std::shared_ptr<KRTWebExtensionsController>& webExtensionsController,
                                        std::optional<std::string> startingPrompt, std::optional<std::string> errorMessage, bool isPrivateBrowsing);

    // The two windows. Each presentation makes a new bridge and shows its view as a sheet on the
    // window of the presenting view controller (the first view controller up the web view's
    // responder chain; none without a web view or when no responder is one), else in a window
    // of its own. The creation window first checks that the feature is available and otherwise
    // only says why in an alert; the completion runs once the view is shown or the alert is
    // over. Without an extension the customization window shows nothing.
    std::shared_ptr<outside::ui::ViewController> presentingViewController() const;
    void showExtensionCreationViewWithStartingPrompt(std::optional<std::string> startingPrompt, std::optional<std::string> errorMessage,
                                                     std::function<void()> completionHandler = nullptr);
    void showExtensionCustomizationView(bool isInitialPresentation, bool hasExtensionBeenSaved, std::optional<std::string> startingPrompt,
                                        std::optional<std::string> errorMessage);
    // "Report a Concern" after a failed creation.
    void reportCreationFailureFeedback(const std::string& prompt, const std::string& errorMessage);
    // After an edit of a saved extension (the customization window's reload): reloads the staged
    // or opened extension in every profile without enabling it, writes it to the database and
    // tells the sync agent; the load and the write are skipped once the controller has gone.
    void reloadVimbleExtension(std::function<void()> completion = nullptr);
    // The person's feedback (`option`, a user reported action) on `extension`: the internal
    // issue link with the internal interface shown, otherwise the feedback form over the window
    // of the presenting view controller; only an error line without its web extension data,
    // presenting view controller or window.
    void reportExtensionFeedback(std::int64_t option, const KRTVimbleExtensionPtr& extension);

    // The creation run behind the creation window's create callback; completes in every case.
    void runExtensionCreation(std::string prompt, std::vector<std::string> wareyardExtensionNames, std::function<void()> completion = nullptr);
    // Generates and stages an extension (nothing staged for a blank prompt); the error otherwise.
    void createExtension(std::string prompt, std::vector<std::string> wareyardExtensionNames,
                         std::function<void(std::optional<outside::Error>)> completion);
    // Merges the creation agent's metrics into `agentMetrics()` (a later value replaces an
    // earlier one under its name) and lets the agent go; the creation run calls it once its
    // agent has finished.
    void collectCreationAgentMetrics();
    // The refinement run behind the customization window's refine callback; completes in every
    // case, with the error when the refinement failed or was cancelled (the observers have been
    // told by then), with none when it was done or there was nothing to refine.
    void runExtensionRefinement(std::string prompt, std::function<void(std::optional<outside::Error>)> completion = nullptr);
    // Checks and runs the refinement of the staged extension; nothing to do is no error.
    void refineExtension(std::string prompt, std::function<void(std::optional<outside::Error>)> completion);

    // Decisions of the person.
    void userElectedToDeleteExtension(std::function<void()> completion = nullptr);
    void userElectedToCancelExtensionCreation(std::function<void()> completion = nullptr);
    void userElectedToCancelExtensionRefinement(std::function<void()> completion = nullptr);
    void userElectedToCancelExtensionAfterFailure(std::function<void()> completion = nullptr);
    void userElectedToSaveExtension(std::function<void()> completion = nullptr);
    void userElectedToTryExtension(std::optional<std::string> url, std::function<void()> completion = nullptr);
    void cleanUpStagedExtension(bool shouldRemoveFromDatabase, std::function<void()> completion = nullptr);
    void removeStagedExtensionFromDatabase(std::function<void()> completion = nullptr);
    void resetStagedExtensionState();

    // Loading into the web extension controllers of every profile.
    void loadExtension(const KRTVimbleExtensionPtr& extension, bool forceReload, bool enabled, std::function<void()> completion = nullptr);
    void unloadExtension(const KRTVimbleExtensionPtr& extension);
    void loadExtensionAndTransitionToPreviewing(bool forceReload, std::function<void()> completion = nullptr);

    // The simulated progress.
    void startCreationOrRefinementProgress();
    void finishCreationOrRefinementProgress(std::function<void()> completion = nullptr);

    // The creation funnel.
    void ensureCreationFunnelTracker();
    void reportCreationFunnel(std::int64_t outcome, std::int64_t failureReason);
    void reportCreationFunnel(std::int64_t outcome, KRTVimbleExtensionsTools::GenerationError::Code code);
    void reportInitialPolicyCheckFailure(const outside::Error& error, const std::shared_ptr<Bridge>& bridge);

    // Fields.
    const KRTVimbleExtensionPtr& vimbleExtension() const { return vimbleExtension_; }
    const std::shared_ptr<PermissionsStorage>& permissionsStorage() const { return permissionsStorage_; }
    const std::optional<CreationFunnelTracker>& creationFunnelTracker() const { return creationFunnelTracker_; }
    KRTVimbleExtensionsEntryPoint creationFunnelEntryPoint() const { return creationFunnelEntryPoint_; }
    const std::map<std::string, KRTAgentControllerMetrics>& agentMetrics() const { return agentMetrics_; }
    const std::shared_ptr<Progress>& creationOrRefinementProgress() const { return progress_; }
    // Replaces the progress shown; `progressChanges()` is told.
    void setCreationOrRefinementProgress(std::shared_ptr<Progress> progress);
    outside::Subject<void>& progressChanges() { return progressChanges_; }
    double creationOrRefinementDuration = 30.0;
    double creationOrRefinementTargetPercentage = 0.8;
    std::int64_t creationOrRefinementUnitCount = 10000;
    bool isPrivateBrowsing() const { return isPrivateBrowsing_; }
    bool createdInPrivateBrowsing() const { return createdInPrivateBrowsing_; }
    bool shouldEnableInPrivateBrowsing() const { return shouldEnableInPrivateBrowsing_; }
    bool hasShownNewTabOverridePrompt() const { return hasShownNewTabOverridePrompt_; }
    bool creationHasBeenCancelled() const { return creationHasBeenCancelled_; }
    // Set only when the controller is made; nothing here changes it.
    bool isOrientationLockedToPortrait() const { return isOrientationLockedToPortrait_; }
    bool refinementHasBeenCancelled() const { return refinementHasBeenCancelled_; }

private:
    // Where the staged extension is in its life; only the controller's own flows and window
    // rules read or change it.
    enum class State : int { idle = 0, creating = 1, created = 2, refining = 4, previewing = 6 };
    // Tests read the state and close windows through this peer (defined with the tests).
    friend struct ::KRTVimbleExtensionsControllerTestPeer;
    // The customization window's bridge maker (KRTVimbleExtensionsCustomizationWindow.cpp).
    friend struct ::KRTVimbleExtensionsCustomizationBridgeMaker;

    // How long the progress stays complete before a run's end is announced, in seconds.
    static constexpr double kProgressHoldTime = 0.5;
    // Errors of the creation runs reach the observers with this title.
    static std::string creationErrorTitle();
    // How a failed creation reaches the person and the funnel.
    struct CreationFailure {
        std::string message;
        bool shouldShow = true;
        std::int64_t outcome = 6;
        std::int64_t failureReason = 0;
        // Reported by its code's failure reason instead, when set.
        std::optional<KRTVimbleExtensionsTools::GenerationError::Code> code;
    };
    // `cancelledByUser`: the person cancelled the creation; a run that ended without a result
    // otherwise (the model stopped without finishing) is a failure shown as such.
    static CreationFailure creationFailure(const outside::Error& error, bool cancelledByUser = true);
    // Bridges wired to this controller (each callback holds it weakly).
    std::shared_ptr<Bridge> makeCreationBridge();
    std::shared_ptr<Bridge> makeCustomizationBridge();

    explicit KRTVimbleExtensionsController(std::shared_ptr<KRTVimbleExtensionsDatabaseController> databaseController);
    void forEachObserver(const std::function<void(KRTVimbleExtensionsControllerObserver&)>& message);
    static constexpr double kProgressTimerInterval = 0.5;
    // Errors of the refinement runs reach the observers with this title, and failures without
    // words of their own with this message.
    static std::string refinementErrorTitle();
    static std::string defaultErrorMessage();
    // The failure reason a generation error code is reported with; none for unsafeRequest.
    static std::optional<std::int64_t> failureReasonForCode(KRTVimbleExtensionsTools::GenerationError::Code code);
    // The extension a creation made (or none) becomes the staged one, in the controller and
    // the store.
    void stageExtension(const KRTVimbleExtensionPtr& extension);
    // A window was closed. By a person: the creation window (`creationBridge`, its bridge)
    // records whether the store had results, and a creation that is not being refined or
    // previewed is abandoned (the funnel's outcome 1, failure reason 1) and the store search's
    // caches are emptied.
    void windowDismissed(Bridge::DismissReason reason, const std::shared_ptr<Bridge>& creationBridge);
    // The end of the transition to previewing: the progress finished, then the observers told.
    void finishTransitionToPreviewing(const KRTVimbleExtensionPtr& extension, bool forceReload);
    void recordPolicyMetrics(const KRTVimbleExtensionsCreationPolicyAgentController& agent);
    void handleCreationFailure(const outside::Error& error, const std::string& prompt);
    void handleRefinementFailure(const outside::Error& error, const KRTVimbleExtensionPtr& extension, const std::string& prompt);
    void clearWareyardCaches();
    // Shows `content` (which holds `bridge`) as a sheet, whose dismissal runs `sheetDismissed`
    // and then ends the window's sheets, or in a window of its own, which its dismissal closes.
    void presentView(const outside::ui::Element& content, const std::shared_ptr<Bridge>& bridge,
                     std::function<void(Bridge::DismissReason)> sheetDismissed);
    // Watches, once per controller, for an app the person starts installing from a store result.
    void startObservingLockupInstallations();

    const std::shared_ptr<KRTVimbleExtensionsDatabaseController> databaseController_;
    std::optional<CreationFunnelTracker> creationFunnelTracker_;
    KRTVimbleExtensionsEntryPoint creationFunnelEntryPoint_ = 0;
    outside::Subscription lockupViewActionObserver_;
    std::weak_ptr<outside::webengine::WebView> webView_;
    std::weak_ptr<KRTWebExtensionsController> webExtensionsController_;
    std::shared_ptr<PermissionsStorage> permissionsStorage_ = std::make_shared<PermissionsStorage>();
    std::vector<std::weak_ptr<KRTVimbleExtensionsControllerObserver>> observers_;
    State state_ = State::idle;
    bool isOrientationLockedToPortrait_ = false;
    std::shared_ptr<KRTVimbleExtensionsCreationAgentController> creationAgentController_;
    // The completion of the mocked creation's wait while it runs (emptied once it has ended).
    std::shared_ptr<std::function<void(std::optional<outside::Error>)>> mockedWait_;
    bool creationHasBeenCancelled_ = false;
    std::shared_ptr<KRTVimbleExtensionsRefinementAgentController> refinementAgentController_;
    bool refinementHasBeenCancelled_ = false;
    bool hasShownNewTabOverridePrompt_ = false;
    bool isPrivateBrowsing_ = false;
    bool createdInPrivateBrowsing_ = false;
    bool shouldEnableInPrivateBrowsing_ = false;
    std::shared_ptr<outside::dispatch::Timer> progressTimer_;
    std::weak_ptr<KRTVimbleExtensionsControllerDelegate> delegate_;
    std::shared_ptr<Progress> progress_;
    outside::Subject<void> progressChanges_;
    KRTVimbleExtensionPtr vimbleExtension_;
    std::map<std::string, KRTAgentControllerMetrics> agentMetrics_;
};
