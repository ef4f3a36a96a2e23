// Lets a person point at distracting page elements and hide them, one web view per
// controller: finds the element under a point, keeps the selection, hides it in the
// page, lets the last hide be undone, and at the end of a picking session saves each hidden
// element as a content blocker action of the page's host. On every later page of the host the
// engine leaves what the actions' selectors find unpainted from the start (the host installs
// them before the page loads); validation passes then show again what is not the element the
// person hid, and hide again what the page adds later.
//
// Main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Timer.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillElement.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillValidator.h"
#include "Panemoor/InPageScripting/Erasquill/KRTUserDefinedContentBlockerManager.h"

namespace outside::webengine {
class UserContentController;
class WebView;
}  // namespace outside::webengine

class KRTErasquillController;

// What one site needs bent in element hiding, as the host's quirks manager knows it.
struct KRTErasquillQuirks {
    std::string highLevelDomain;
    // When set, picking disregards the `pointer-events: none` style (true: such an element is
    // picked like any other) or honours it (false: the pick passes through to what is below).
    std::optional<bool> shouldIgnorePointerEventsNone;
    // A focused control inside a hidden element is disabled, so that typing cannot reach it.
    std::optional<bool> shouldDisableHiddenActiveElement;
};

class KRTErasquillQuirksManager {
public:
    virtual ~KRTErasquillQuirksManager() = default;
    virtual std::optional<KRTErasquillQuirks> quirksForHighLevelDomain(const std::string& highLevelDomain) = 0;
};

// The name under which the host offers its customer feedback flow for element hiding; nothing
// here reads it.
inline constexpr std::string_view KRTShowErasquillCustomerFeedbackFlow = "ShowErasquillCustomerFeedbackFlow";

// 1 "CannotEraseItems", 2 "EditsDoNotApplyAfterReload", 3 "Other", anything else "CannotSelectItems".
std::string KRTErasquillIssueCategoryName(std::int64_t category);

class KRTErasquillControllerDelegate {
public:
    virtual ~KRTErasquillControllerDelegate() = default;
    virtual std::shared_ptr<KRTUserDefinedContentBlockerManager> userDefinedContentBlockerManager() = 0;
    virtual bool isPrivateBrowsing() { return false; }
    // The user content controllers of every normal-browsing web view: the rules go to all.
    virtual std::vector<std::shared_ptr<outside::webengine::UserContentController>> normalBrowsingUserContentControllers() = 0;
    virtual std::shared_ptr<KRTErasquillQuirksManager> erasquillQuirksManager() { return nullptr; }
    virtual void erasquillControllerRunHidingAnimationWithElementRect(KRTErasquillController&, const outside::imaging::Rect&) {}
    virtual void erasquillControllerDidUpdateHiddenElementCount(KRTErasquillController&) {}
    virtual void erasquillControllerDidUpdateSelectedElement(KRTErasquillController&, const KRTErasquillElementPtr&, const std::optional<outside::Error>&) {}
};

class KRTErasquillController final : public KRTUserDefinedContentBlockerManagerObserver,
                                     public std::enable_shared_from_this<KRTErasquillController> {
public:
    static std::shared_ptr<KRTErasquillController> make(std::shared_ptr<outside::webengine::WebView> webView);
    ~KRTErasquillController() override;

    // Forgets the web view and the delegate: a validation pass under way ends at once, its
    // completion called and nothing of it applied, and no later pass runs.
    void invalidate();
    void setDelegate(std::weak_ptr<KRTErasquillControllerDelegate> delegate);
    std::shared_ptr<KRTErasquillControllerDelegate> delegate() const { return delegate_.lock(); }
    std::shared_ptr<outside::webengine::WebView> webView() const { return webView_.lock(); }
    bool canHideContentInWebView() const;

    void getElementAtPoint(outside::imaging::Point point, std::function<void(KRTErasquillElementPtr, std::optional<outside::Error>)> completion);
    void updateSelectionToPoint(outside::imaging::Point point, std::function<void()> completion = {});
    bool hasPendingSelectionRequest() const { return isGettingElementAtPoint_; }
    outside::imaging::Point lastRequestLocation() const { return lastRequestLocation_; }
    const KRTErasquillElementPtr& selectedErasquillElement() const { return selectedErasquillElement_; }
    bool isErasquilling() const { return isErasquilling_; }
    bool elementSelectionEnabled() const { return elementSelectionEnabled_; }
    void setElementSelectionEnabled(bool enabled) { elementSelectionEnabled_ = enabled; }

    void hideSelectedElement() { hideSelectedElementAnimated(false); }
    // Hides the selected element: it joins the session (the undo stack) at once, and the page
    // is asked at once to hide it. When its text is read from its picture (its rendered text is
    // too short to compare, or it holds a large image), that picture is asked for first: the
    // engine holds the hide until the picture is taken, so the text recorded is the element's
    // own. The delegate hears the new count once the page took the hide.
    void hideSelectedElementAnimated(bool animated);
    void deselectSelectedElement();
    // Undoes the session's last hide: the schedule stops, the element shows again, and then
    // validation starts over.
    void undoLastAction();

    // A picking session runs (and selection is enabled) from the manager's answer with the
    // host's blocker; an answer without one starts nothing.
    void startErasquillingWithCompletionHandler(std::function<void(KRTUserDefinedContentBlockerPtr)> completion);
    void endErasquillingAndSaveChanges(bool save);
    std::uint64_t numberOfChangesFromCurrentSession() const { return erasquillElementsFromCurrentSession_.size(); }
    std::uint64_t numberOfAllHiddenElements() const;

    void loadContentBlockerForHost(const std::string& host);
    // Before the host reloads the page without the hidden elements: no pass is pending any more
    // and nothing counts as hidden.
    void reloadWithoutErasquillElements();
    // Validates, 1, 2, 4 and 8 s apart, the page against the host's stored actions (a page may
    // add or change elements at any time): finds the candidates by hit test (out-of-flow
    // elements), by their text and by their selectors, hides those that still look the same
    // (out-of-flow ones by suppressing their painting) and shows again hidden ones that changed.
    void startValidatingHiddenElements();
    // Asks the engine how many elements of the page it does not paint for element hiding; tells
    // the delegate, and when something is hidden where nothing was, fixes the page up and
    // starts validating.
    void updateCountForElementsHiddenByPaintingAvoidance() { countElementsHiddenByPaintingAvoidance({}); }
    void clearAllEdits();
    std::vector<KRTUserDefinedContentBlockerActionPtr> cachedGlobalContentBlockerActions() const;

    void userDefinedContentBlockerManagerDidUpdateAllRules(KRTUserDefinedContentBlockerManager& manager) override;
    // The internal feedback tool's link to a report of a hiding problem on the page of
    // `webView`: the page, its geometry and the host's stored selectors, never anything the page
    // holds. None without a manager.
    void getTapToSnagboardURLForErasquillIssueForWebView(const std::shared_ptr<outside::webengine::WebView>& webView, std::int64_t category,
                                                        std::function<void(std::optional<std::string>)> completion);


private:
    explicit KRTErasquillController(std::shared_ptr<outside::webengine::WebView> webView) : webView_(webView) {}

    bool isGettingElementAtPoint_ = false;
    // The pending validation pass; none while no pass is scheduled.
    std::shared_ptr<outside::dispatch::Timer> validatingTimer_;
    // 0 before any schedule, 1 after a (re)start, doubled by each pass.
    double validatingDelay_ = 0;
    bool isErasquilling_ = false;
    bool isUpdatingShouldMakePageScrollableAndInteractable_ = false;
    bool shouldMakePageScrollableAndInteractable_ = false;
    bool startedErasquillingWithHiddenItems_ = false;
    std::uint64_t numberOfElementsHiddenByPaintingAvoidance_ = 0;
    std::uint64_t numberOfHiddenElementsInheritedFromNormalBrowsing_ = 0;
    KRTUserDefinedContentBlockerPtr contentBlockerForCurrentHost_;
    // The undo stack: elements hidden in this session, oldest first.
    std::vector<KRTErasquillElementPtr> erasquillElementsFromCurrentSession_;
    // What this page's session hid; validation leaves these alone.
    std::vector<KRTErasquillTargetedElement> targetedElementsHiddenFromCurrentSession_;
    // What validation hid in this page, so that clearing the edits can show it again.
    std::vector<KRTErasquillTargetedElement> targetedElementsHiddenByValidation_;
    std::vector<KRTErasquillTargetedElement> targetedElementsToHideUsingDisplayNone_;
    // Global actions that validation found on this page, by database identifier.
    std::map<std::int64_t, KRTUserDefinedContentBlockerActionPtr> activeGlobalActionsByDatabaseID_;
    std::optional<KRTErasquillQuirks> quirksForCurrentSession_;
    std::shared_ptr<KRTErasquillValidator> validator_;
    // Off until a picking session starts or the host turns it on; it stays on after a session.
    bool elementSelectionEnabled_ = false;
    std::weak_ptr<KRTErasquillControllerDelegate> delegate_;
    std::weak_ptr<outside::webengine::WebView> webView_;
    KRTErasquillElementPtr selectedErasquillElement_;
    outside::imaging::Point lastRequestLocation_;

    // The manager this controller is registered with as observer (the delegate's).
    std::weak_ptr<KRTUserDefinedContentBlockerManager> observedManager_;
    // While a session runs the controller observes the web view's frame.
    std::optional<std::uint64_t> frameObserverToken_;
    // Only the answer to the latest count request counts.
    std::uint64_t countRequestGeneration_ = 0;
    // Hidden elements whose text is still being read from their picture, and the saved actions
    // made of them before it came (see endErasquillingAndSaveChanges).
    std::vector<KRTErasquillElementPtr> elementsAwaitingImageAnalysisText_;
    std::vector<std::pair<KRTErasquillElementPtr, KRTUserDefinedContentBlockerActionPtr>> savedActionsAwaitingImageAnalysisText_;

    std::string currentHost() const;
    // A new size drops the selection; a move does not.
    void webViewFrameDidChange(const outside::imaging::Rect& oldFrame, const outside::imaging::Rect& newFrame);
    // Leaves the targets unpainted through the engine; once it took them the count is read
    // again. The completion runs when that is done (or nothing could be done).
    void hideElementUsingPaintAvoidance(const std::vector<KRTErasquillTargetedElement>& targets, std::function<void()> completion);
    // Takes the targets out of the hidden lists and has the engine paint them again; the
    // completion gets whether it did.
    void resetPaintAvoidanceForElements(const std::vector<KRTErasquillTargetedElement>& targets, std::function<void(bool)> completion);
    // The text read from a hidden element's picture is kept with it, and with its action when
    // that was saved before the text came.
    void didReadImageAnalysisText(const KRTErasquillElementPtr& element, std::optional<std::string> text);
    // Whether the schedule skips a pass: the page cannot hold hidden content, cannot run or be
    // seen (suspended, unresponsive, in no window), or has nothing hidden and no global actions.
    bool shouldSkipValidation() const;
    // The page can hold hidden content and the engine leaves something unpainted, or the person
    // or a pass hid something on this page.
    bool hasAnyHiddenElements() const;
    // Puts the in-flow elements hidden with display:none, and the forced scrolling, into the
    // web view's user style sheet, so the page's own styles cannot bring them back.
    void updateUserStyleSheet();
    void installStyleSheet(const std::vector<KRTErasquillTargetedElement>& targets, bool forceScrollable);
    // A hidden overlay often leaves its page locked (no scrolling, no pointer events): after a
    // hide, the page is checked, and a locked one is kept scrollable until the edits go.
    void makePageScrollableAndInteractableIfNeeded(std::function<void()> completion = {});
    void updateQuirksIfNeeded();
    void applyWebCompatibilityFixups();
    // The count update; `completion` runs once the answer is in (or none can come), so that a
    // hide or a reset is done when the count it changed is.
    void countElementsHiddenByPaintingAvoidance(std::function<void()> completion);
    // Disables the focused control when a hidden element holds it, on sites whose quirks ask
    // for it.
    void disableHiddenActiveElementIfNeeded();
    void didCountElementsHiddenByPaintingAvoidance(std::uint64_t count);
    // Of a validation pass: remembers the global actions it found and animates the largest
    // target of one not yet shown on this host.
    void noteGlobalActionsFoundBy(const KRTErasquillValidator& validator);
    void rescheduleValidation();
    // No pending pass runs any more; the next start begins at the first step.
    void stopValidationTimer();
    void validateHiddenElements(std::function<void()> completion);
    void applyValidation(const KRTErasquillValidator& validator, std::function<void()> completion);
};
