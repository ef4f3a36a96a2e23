// The browser's half of AutoFill in web pages: installs the AutoFill bootstrapper in every
// frame, loads the main page scripts into a frame when it first needs them, is the one way in
// for calls to the page functions, and turns the page's messages into checked form and control metadata
// for its observers.
//
// Values reach a page only in a frame whose origin is the credential's: a fill aimed at any
// other frame is refused before anything is sent to the page.
//
// Main queue only (as the web views it drives).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/WebEngine/ScriptMessage.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillScriptMessage.h"
#include "Panemoor/WebViewHelpers/WebView/KRTJavaScriptInjectionController.h"

namespace outside::webengine {
class WebView;
}

inline constexpr std::string_view KRTDebugAutoFillConsoleLoggingEnabledPreferenceKey = "DebugAutoFillConsoleLoggingEnabled";

inline constexpr std::string_view KRTAutoFillJavaScriptInjectionControllerErrorDomain =
    "com.zantic.KRTAutoFillJavaScriptInjectionController.ErrorDomain";

enum class KRTAutoFillInjectionError : std::int64_t {
    NoResult = 1,
    // The frame has no URL or nothing AutoFill could act on: an empty answer, not a failure.
    ScriptsNotLoaded = 2,
    // Values were meant for a frame whose origin is not the credential's.
    CrossOriginFrame = 3,
    // The frame no longer shows the document the values were chosen for.
    FrameChanged = 4,
    // A control to fill is hidden or lies off the page.
    ControlNotShown = 5,
};

class KRTAutoFillJavaScriptInjectionController;

enum KRTInjectionStage : std::int64_t {
    KRTInjectionStageInjected = 1,
    KRTInjectionStageInProgress = 2,
};

// One document's injection of the main scripts: the callers waiting for it and how far it got.
// Main queue only.
class KRTInjectionStatus {
public:
    using CompletionHandler = std::function<void(std::optional<outside::Error>)>;
    KRTInjectionStatus() = default;
    KRTInjectionStatus(const KRTInjectionStatus&) = delete;
    KRTInjectionStatus& operator=(const KRTInjectionStatus&) = delete;
    // A record let go while callers still wait: they learn that the injection will not come.
    ~KRTInjectionStatus();

    void addCompletionHandler(CompletionHandler handler);
    // Answers every waiting caller in the order they came with `error` (none: injected), marks
    // the record injected and empties the list. The list is emptied before the first caller
    // runs: a caller that calls in again meets a record with nobody waiting.
    void resolveCompletionHandlers(const std::optional<outside::Error>& error);
    std::int64_t injectionStage() const { return _injectionStage; }

private:
    std::vector<CompletionHandler> _completionHandlers;
    std::int64_t _injectionStage = KRTInjectionStageInProgress;
};

// One embedded main script: its name (also that of its page-visible buffer), its source URL
// ("lumora://NAME.js") for a direct evaluation, its text and its buffer's bytes.
class KRTAutoFillScriptInfo {
public:
    KRTAutoFillScriptInfo(std::string name, std::string source, std::string data);
    const std::string& name() const { return _name; }
    const std::string& url() const { return _url; }
    const std::string& source() const { return _source; }
    const std::string& buffer() const { return _buffer; }

private:
    std::string _name;
    std::string _url;
    std::string _source;
    std::string _buffer;
};

// The main scripts in evaluation order, built on first use from the library's resources and
// kept for the process. A script that cannot be read is left out (logged). Never holds
// "NodePath": the controller appends it where it uses the table in test mode.
const std::vector<std::shared_ptr<const KRTAutoFillScriptInfo>>& mainScriptInfos();

// The origin of a frame or credential site as "scheme://host[:port]", lower-case, without the
// scheme's default port (as a document writes its own); empty for anything without a host.
std::string KRTAutoFillOriginOf(std::string_view text);

// Hears what happens in the forms of one web view's pages. Every callback but the text
// change is optional. The metadata arrives checked (KRTFormMetadata.h).
class KRTAutoFillFocusObserver {
public:
    using FrameInfo = outside::webengine::FrameInfo;
    virtual ~KRTAutoFillFocusObserver() = default;
    virtual void textFieldFocusedWithFrameInfo(const FrameInfo&, const KRTFormMetadata&, const KRTFormControlMetadata&) {}
    virtual void textFieldBlurredWithFrameInfo(const FrameInfo&, const KRTFormMetadata&, const KRTFormControlMetadata&) {}
    // A control lost its focus for good (blurred, or its page hidden). A page hide places its
    // control in the frames only for a view with an observer that says it implements this:
    // one that overrides it overrides the question too.
    virtual void textFieldDidEndEditingWithFrameInfo(const FrameInfo&, const KRTFormControlMetadata&) {}
    virtual bool implementsTextFieldDidEndEditing() const { return false; }
    virtual void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata& control, const KRTFormMetadata& form, const FrameInfo& frame) = 0;
    virtual void manualAutoFillRequestForControl(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&) {}
    virtual void autoFilledFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&) {}
    virtual void performActionInFormTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&, std::int64_t /*action*/) {}
    virtual void formObservedChangeIndicatingNewControlsWereAddedInFrame(const FrameInfo&) {}
    virtual void formObservedChangeIndicatingFormSubmission(const std::optional<KRTFormMetadata>&, const std::vector<KRTFormControlMetadata>&, const FrameInfo&) {}
    virtual void formSubmitted(const KRTFormMetadata&, const FrameInfo&) {}
    virtual void removedFrame(const FrameInfo&) {}
    // The forms of every frame, collected for pre-filling after the page associated new
    // controls with its forms (parallel lists); never the collection at page load. The
    // collection reads every frame, so it runs only when an observer of the view says it
    // implements the callback: one that overrides it overrides the question too.
    virtual void didCollectMetadataForPrefillingFormInFrames(const std::vector<FrameInfo>&, const std::vector<KRTFormMetadata>&,
                                                 bool /*isInitialCollectionAtPageLoad*/) {}
    virtual bool implementsDidCollectMetadataForPrefilling() const { return false; }
};

struct KRTAutoFillFillResult {
    std::optional<KRTFormMetadata> form;
    bool shouldSubmit = false;
};

struct KRTAutoFillPasswordFillResult {
    std::vector<std::string> controlIDs;  // the controls filled
    std::optional<KRTFormMetadata> form;  // the form afterwards
};

struct KRTAutoFillOneTimeCodeResult {
    std::string value;
    bool shouldSubmit = false;
    bool codeAppearsToHaveBeenFilledInItsEntirety = false;
};

class KRTAutoFillJavaScriptInjectionController : public KRTJavaScriptInjectionController {
public:
    using WebViewPtr = std::shared_ptr<outside::webengine::WebView>;
    using FrameInfo = outside::webengine::FrameInfo;
    using ValueCompletion = std::function<void(outside::Result<outside::Value>)>;

    KRTAutoFillJavaScriptInjectionController(std::shared_ptr<KRTUserScriptProvider> userScriptProvider,
                                             outside::webengine::ContentWorldPtr contentWorld);
    ~KRTAutoFillJavaScriptInjectionController() override;

    // The feature availability's switch.
    static bool isAutoFillDrivenByUIProcess();
    static void setAutoFillDrivenByUIProcess(bool driven);
    static std::shared_ptr<KRTAutoFillJavaScriptInjectionController> sharedController();
    // Test mode adds the node path script to the main scripts.
    static bool isRunningAutoFillTests();
    static void setIsRunningAutoFillTests(bool running);
    // "var AutoFillControllerConfig = {...}; 0;\n", or nothing when it cannot be made. The page
    // scripts log to the console only in internal builds whose standard defaults hold true
    // under KRTDebugAutoFillConsoleLoggingEnabledPreferenceKey.
    static std::optional<std::string> configAsScriptSource();
    // The main scripts' names in evaluation order ("NodePath" last, in test mode).
    static std::vector<std::string> mainScriptNames();
    // A page script's text from the library's resources.
    static outside::Result<std::string> scriptSource(std::string_view name);

    // The bootstrapper in every frame and the "controller" message channel, once per user
    // content controller.
    void addUserScriptsToUserContentController(const std::shared_ptr<outside::webengine::UserContentController>& controller) override;
    // A new main-frame document: every injection record of the view is forgotten, and callers
    // still waiting on one are answered NoResult at once (never later with the old document's
    // outcome).
    void didCommitLoadForMainFrame(const outside::webengine::WebView& webView);
    // The frame of the view that `frameHandle` names, as the engine knows it now; none when
    // the view has no such frame.
    void frameInfoForFrameWithHandle(const std::string& frameHandle, const WebViewPtr& webView,
                                     std::function<void(std::optional<FrameInfo>)> completion);
    // Observers are held weakly, per web view, each at most once; a view that goes away takes
    // its set along.
    void addFocusObserver(const std::shared_ptr<KRTAutoFillFocusObserver>& observer, const WebViewPtr& webView);
    void removeFocusObserver(const std::shared_ptr<KRTAutoFillFocusObserver>& observer, const WebViewPtr& webView);
    void removeAllFocusObserversForWebView(const WebViewPtr& webView);
    bool isCurrentlyFilling() const;

    // The gateway: loads the main scripts into the frame when needed, then runs the function
    // body with the arguments. A frame without fillable elements answers ScriptsNotLoaded.
    void loadScriptsIfNeededAndEvaluateJavaScript(const std::string& functionBody, const outside::Value::Dictionary& arguments, const FrameInfo& frame,
                              const WebViewPtr& webView, ValueCompletion completion);

    // `hints` (the page's form metadata hints) go to the page as they are; none sends null.
    void metadataForFormInFrame(const FrameInfo& frame, const WebViewPtr& webView, KRTFormMetadataRequestType requestType,
                                std::function<void(outside::Result<std::vector<KRTFormMetadata>>)> completion,
                                std::optional<outside::Value::Dictionary> hints = std::nullopt);
    // Every frame's forms: parallel lists of the frame and the form. Only the frames
    // `framesReadForAllForms` keeps are read.
    void metadataForAllFormsInAllFramesOfWebView(const WebViewPtr& webView, KRTFormMetadataRequestType requestType,
                                                 std::function<void(std::vector<FrameInfo>, std::vector<KRTFormMetadata>)> completion,
                                                 std::optional<outside::Value::Dictionary> hints = std::nullopt);
    // Of a page's frames, those whose forms are read when the whole page's are asked for: the top
    // frame and the frames of its origin (a leading "www." of either host aside; under a file
    // page, file documents). A frame of another origin is left out even when it is of the same
    // site, and so is a sandboxed frame (an opaque origin). Without a top frame, none. This is
    // the safe form of "every frame": a frame of another origin is another party's content, and
    // forms collected with the page's are offered the page's saved accounts.
    static std::vector<FrameInfo> framesReadForAllForms(const std::vector<FrameInfo>& frames);
    using ControlAndForm = std::pair<std::optional<KRTFormControlMetadata>, std::optional<KRTFormMetadata>>;
    // The focused control (or the one named) and its form; both empty when there is none.
    void metadataForFocusedElement(const FrameInfo& frame, const WebViewPtr& webView, std::function<void(outside::Result<ControlAndForm>)> completion);
    void metadataForControl(const std::optional<std::string>& controlID, const FrameInfo& frame, const WebViewPtr& webView,
                            std::function<void(outside::Result<ControlAndForm>)> completion);
    // Replaces `length` UTF-16 units at `location` of a control's value with `replacement`
    // (none: the range is deleted); answers the control and its form as they are then. A
    // control the page no longer has, or a control or form missing or that does not convert,
    // answer NoResult; an answer of another shape answers neither.
    void replaceRange(std::int64_t location, std::int64_t length, const std::optional<std::string>& controlID, const std::optional<std::string>& replacement,
                      const FrameInfo& frame, const WebViewPtr& webView, std::function<void(outside::Result<ControlAndForm>)> completion);

    // What a person typed across the page's frames: the visible non-empty text inputs and
    // text areas, and whether a frame asks before it is left.
    struct EditingStatus {
        std::int64_t numberOfTextInputElements = 0;
        std::int64_t numberOfTextAreaElements = 0;
        bool hasOnBeforeUnloadEventHandler = false;
    };
    void getEditingStatusFromAllFramesInWebView(const WebViewPtr& webView, std::function<void(EditingStatus)> completion);

    // For AutoFill's tests: the main scripts are loaded into the frame whatever it holds.
    // The option index a select's (index, text) pairs offer for the synonyms; none when no
    // option fits or the call fails.
    void test_findBestIndexToFillSelectControl(const outside::Value& selectElementInfo, const std::vector<std::string>& synonyms,
                                               const WebViewPtr& webView, const FrameInfo& frame,
                                               std::function<void(std::optional<std::int64_t>)> completion);
    // The form classified again in the page as a test request; none when that fails.
    void test_classifyFormMetadata(const KRTFormMetadata& form, const WebViewPtr& webView, const FrameInfo& frame,
                                   std::function<void(std::optional<KRTFormMetadata>)> completion);

    // Page operations that answer with an error only (none on success). A frame without
    // fillable elements answers ScriptsNotLoaded, unlogged.
    // A control identifier or a list of them may be absent: that is logged with the
    // operation's name, and the page gets null for the identifier or an empty list.
    using ErrorCompletion = std::function<void(std::optional<outside::Error>)>;
    void showAutoFillButtonOfType(KRTAutoFillButtonType type, const std::optional<std::string>& controlID, const FrameInfo& frame, const WebViewPtr& webView,
                                  ErrorCompletion completion);
    void hideAutoFillButtonInControl(const std::optional<std::string>& controlID, const FrameInfo& frame, const WebViewPtr& webView, ErrorCompletion completion);
    void setAutoFillAvailable(bool available, const std::optional<std::string>& controlID, const FrameInfo& frame, const WebViewPtr& webView,
                              ErrorCompletion completion);
    void disableSpellCheckInControl(const std::optional<std::string>& controlID, const FrameInfo& frame, const WebViewPtr& webView, ErrorCompletion completion);
    void blurControls(const std::optional<std::vector<std::string>>& controlIDs, const FrameInfo& frame, const WebViewPtr& webView, ErrorCompletion completion);
    void clearControls(const std::optional<std::vector<std::string>>& controlIDs, const FrameInfo& frame, const WebViewPtr& webView, ErrorCompletion completion);
    void clearAndResetAutoFillStatusOfControls(const std::optional<std::vector<std::string>>& controlIDs, const FrameInfo& frame, const WebViewPtr& webView,
                                               ErrorCompletion completion);
    void setControls(const std::optional<std::vector<std::string>>& controlIDs, bool autoFilled, const FrameInfo& frame, const WebViewPtr& webView,
                     ErrorCompletion completion);
    // No values: the form is annotated with none.
    void annotateForm(std::int64_t formID, const std::optional<outside::Value::Dictionary>& values, const FrameInfo& frame,
                      const WebViewPtr& webView, ErrorCompletion completion);
    void focusControl(const std::optional<std::string>& controlID, bool forStreamlinedLogin, const FrameInfo& frame, const WebViewPtr& webView,
                      ErrorCompletion completion);
    void selectRange(std::int64_t location, std::int64_t length, const std::optional<std::string>& controlID, const FrameInfo& frame,
                     const WebViewPtr& webView, ErrorCompletion completion);
    // Nothing is sent for an absent or empty list.
    void setStrongPasswordElements(const std::optional<std::vector<std::string>>& controlIDs, bool viewable, const FrameInfo& frame,
                                   const WebViewPtr& webView, ErrorCompletion completion);
    void startObservingDynamicallyAddedControlsInFrame(const FrameInfo& frame, const WebViewPtr& webView);
    // Fills `values` (control identifier → text, or list of synonyms for a select) into the
    // frame, typing as a person would. `credentialOrigin` is the origin the values belong to
    // ("https://example.com"); any other frame origin is refused with CrossOriginFrame.
    // The page itself checks, in the same turn as the fill starts, that its document has the
    // credential's origin; with a document mark, that it is still the document that carried
    // it (else FrameChanged); with onlyShownControls, that every control to fill is shown on
    // the page (else ControlNotShown). A refused fill sends the page nothing.
    struct FillOptions {
        bool focusFieldAfterFilling = true;
        std::optional<std::string> fieldToFocus;
        std::vector<std::string> fieldsToObscure;
        bool shouldSubmit = false;
        std::optional<std::string> documentMark;
        bool onlyShownControls = false;
    };
    // A random mark of the frame's current document, kept in the AutoFill world's global
    // object (out of the page's reach); a new document has none until asked, then another.
    void documentMark(const FrameInfo& frame, const WebViewPtr& webView, std::function<void(outside::Result<std::string>)> completion);
    void autoFillFormWithValues(const FrameInfo& frame, const WebViewPtr& webView, const std::string& credentialOrigin,
                                const outside::Value::Dictionary& values, const FillOptions& options,
                                std::function<void(outside::Result<KRTAutoFillFillResult>)> completion);
    // A one-time code typed into the focused field of the frame; like any value, only into a
    // frame of `siteOrigin`, the site the code was sent for (else CrossOriginFrame).
    void autoFillFieldsWithOneTimeCode(const FrameInfo& frame, const WebViewPtr& webView, const std::string& siteOrigin, const std::string& oneTimeCode,
                                       bool shouldSubmit, std::function<void(outside::Result<KRTAutoFillOneTimeCodeResult>)> completion);
    // A generated password into the form's password and confirmation fields; the identifiers
    // filled and the form as it is then.
    void autoFillControlsInForm(const FrameInfo& frame, const WebViewPtr& webView, const std::string& credentialOrigin, std::int64_t formID,
                                std::optional<std::string> controlID, const std::string& password, bool shouldBlur,
                                std::function<void(outside::Result<KRTAutoFillPasswordFillResult>)> completion);

    // A control dictionary's rectangle, from its four rectangle entries (a missing one reads as 0).
    static KRTAutoFillRect controlRectFromFormControlMetadataDictionary(const outside::Value::Dictionary& control);
    // Writes the rectangle's minimum x, minimum y, width and height into the four entries.
    static void populateFormControlMetadataDictionary(outside::Value::Dictionary& control, KRTAutoFillRect rect);
    // Replaces both button-type entries with their numbers (0 for a missing or unknown one).
    static void replaceAutoFillButtonTypeStringsWithEnumValues(outside::Value::Dictionary& control);

    // The addresses from the frame `frameID` up to the main frame (the first of `frames`);
    // empty when it is not among `frames`.
    static std::vector<std::string> ancestorFrameURLs(const std::vector<FrameInfo>& frames, const std::string& frameID);
    // A node of a view's frame tree: its frame, and the nodes of the frames inside it.
    struct FrameTreeNode {
        FrameInfo info;
        std::vector<FrameTreeNode> childFrames;
    };
    // The tree of the engine's frames (main frame first, each naming its parent); none when the
    // first is no main frame. Each frame is placed once, however malformed the list.
    static std::optional<FrameTreeNode> frameTreeFromFrames(const std::vector<FrameInfo>& frames);
    // Searches the tree from `node` for the node of `frame` (by its handle); when found, appends
    // its frame and then every frame around it up to `node` to `ancestorFrames` and answers true.
    static bool ancestorFramesOfFrame(const FrameInfo& frame, const FrameTreeNode& node, std::vector<FrameInfo>& ancestorFrames);

    // Work outstanding in a walk over a view's frames: one unit for the walk itself, and what
    // its visits add (enter) and finish later (leave). The walk's completion runs, once, when
    // none is left. Main queue only.
    class FrameWalkGroup {
    public:
        explicit FrameWalkGroup(std::function<void()> done) : done_(std::move(done)) {}
        void enter() { ++outstanding_; }
        void leave() {
            if (outstanding_ == 0 || --outstanding_ != 0 || !done_) return;
            auto done = std::move(done_);
            done_ = nullptr;
            done();
        }

    private:
        std::size_t outstanding_ = 1;
        std::function<void()> done_;
    };
    // Visits every frame of the view breadth first from the main frame, each with the walk's
    // group, then finishes the walk's own unit. With no frame tree it visits nothing (logged).
    static void enumerateAllFramesInWebView(const WebViewPtr& webView,
                                            std::function<void(const FrameTreeNode& node, const std::shared_ptr<FrameWalkGroup>& group)> block,
                                            std::function<void()> completion);

    // The engine hands messages here (through the channel registered above).
    void didReceiveScriptMessage(const outside::webengine::ScriptMessage& message);
    // And its submit notifications: the user info is the form dictionary the page-side controller's
    // submit handler left in the form element's user info slot for the engine's submit
    // notification to carry to the browser. No script message carries it, so it is not one of
    // the message table's handlers; the observers hear it through formSubmitted.
    void willSubmitForm(const outside::webengine::FormSubmission& submission);

    struct State;

private:
    using InjectionStatusDictionary = std::map<std::string, std::shared_ptr<KRTInjectionStatus>>;
    // Injection if needed, for one frame: at most once per document; a frame without fillable
    // elements answers ScriptsNotLoaded and is probed again on the next call. With `force` the
    // main scripts are evaluated into the frame whatever it holds.
    void injectMainScriptsIfNeeded(const FrameInfo& frame, const WebViewPtr& webView, bool force,
                                   std::function<void(std::optional<outside::Error>)> completion);
    // Forced injection: every main script evaluated into the frame under its source URL, all
    // started at once; `completion` runs once all have answered.
    void injectMainScripts(const FrameInfo& frame, const WebViewPtr& webView, std::function<void()> completion);
    // The view's records by document, created empty and stored on first request.
    InjectionStatusDictionary& injectionStatusDictionaryForWebView(const outside::webengine::WebView& webView);
    // Removes one document's record; the view's dictionary goes when it becomes empty.
    void removeInjectionStatus(const std::string& documentIdentifier, const outside::webengine::WebView& webView);
    void removeAllInjectionStatusForWebView(const outside::webengine::WebView& webView);
    // `logText` has one placeholder, for the error; `logFailure` writes its own line. Neither
    // runs for a frame without fillable elements.
    void errorOnlyOperation(const std::string& functionBody, const outside::Value::Dictionary& arguments, const char* logText,
                            const FrameInfo& frame, const WebViewPtr& webView, ErrorCompletion completion);
    void errorOnlyOperation(const std::string& functionBody, const outside::Value::Dictionary& arguments, const FrameInfo& frame,
                            const WebViewPtr& webView, ErrorCompletion completion, std::function<void(const std::string& error)> logFailure);
    // Which call a control-and-form answer belongs to: the control asked for (none: the
    // focused element) and, for a range replacement, the range as text. After a replacement
    // an answer without both the control and the form fails with NoResult; an answer of the
    // wrong shape is neither for every call.
    struct ControlAndFormCall {
        bool forControl = false;  // else the focused element
        std::optional<std::string> controlID;
        std::optional<std::string> replacement;
    };
    void controlAndFormOperation(const std::string& functionBody, const outside::Value::Dictionary& arguments, const FrameInfo& frame,
                                 const WebViewPtr& webView, std::function<void(outside::Result<ControlAndForm>)> completion,
                                 ControlAndFormCall call);
    // What a call does with its forms and controls when the engine lists no frames: leave them
    // out, after an error-level log (the metadata calls and a fill of values), or keep them with
    // no frames around them, unlogged (a password fill, a page hide, a submission).
    enum class WithoutFrameTree { Drop, Keep };
    // Fetches the frame tree once and converts every form from its dictionary with
    // formMetadataFromJavaScriptDictionary and every control with
    // formControlMetadataFromJavaScriptDictionary, all at once; each list is then replaced by
    // what converted, in the order the conversions finished, and `then` runs, with false when
    // the engine listed no frames and the lists are to be dropped.
    void convertInFrameTree(const WebViewPtr& webView, const FrameInfo& frame, std::shared_ptr<std::vector<KRTFormMetadata>> forms,
                            WithoutFrameTree withoutTree, std::function<void(bool placed)> then,
                            std::shared_ptr<std::vector<KRTFormControlMetadata>> controls = nullptr);

    // The conversions of a frame's form and control dictionaries for the browser. `mainFrame` is the main frame's
    // node of the view's frame tree, built once for the request; none when the engine gave no
    // tree, and then a control has no frames around it. A form and a control are each none
    // when the page sent none or a value of the wrong shape (logged with the value).
    using FrameTreeNodePtr = std::shared_ptr<const FrameTreeNode>;
    // The form first, then the control, with one frame tree; both none without one (logged).
    void formMetadataAndControlMetadataFromJavaScriptDictionary(
        const outside::Value* form, const outside::Value* control, const FrameInfo& frame, const WebViewPtr& webView,
        std::function<void(std::optional<KRTFormMetadata>, std::optional<KRTFormControlMetadata>)> completion);
    static void formMetadataFromJavaScriptDictionary(const outside::Value* form, const FrameInfo& frameContainingForm, const FrameTreeNodePtr& mainFrame,
                                                     const WebViewPtr& webView, std::function<void(std::optional<KRTFormMetadata>)> completion);
    // Converts every control dictionary at once, then makes the form anew from a copy of its
    // dictionary whose controls are the converted ones, in the order their conversions finished.
    static void processControlDictionaries(std::vector<outside::Value::Dictionary> controls, const FrameInfo& frameContainingControl,
                                           const FrameTreeNodePtr& mainFrame, const WebViewPtr& webView, outside::Value::Dictionary formDictionary,
                                           std::function<void(KRTFormMetadata)> completion);
    static void formControlMetadataFromJavaScriptDictionary(const outside::Value* control, const FrameInfo& frameContainingControl,
                                                            const FrameTreeNodePtr& mainFrame, const WebViewPtr& webView,
                                                            std::function<void(std::optional<KRTFormControlMetadata>)> completion);
    // A copy of the control dictionary with its rectangle in the main frame's view, and both
    // button types as numbers; where the engine cannot place it (an error, or the null rectangle) the page's
    // rectangle stays.
    static void convertFormControlMetadataInfos(outside::Value::Dictionary control, const FrameInfo& frameContainingControl, const FrameTreeNodePtr& mainFrame,
                                                const WebViewPtr& webView, std::function<void(outside::Value::Dictionary)> completion);
    // A control's page rectangle in `frame`'s coordinates as it is shown in the main frame's view,
    // in whole points; the engine's error (logged) when it cannot place it.
    static void convertControlBoundingRect(KRTAutoFillRect rect, const FrameInfo& frame, const WebViewPtr& webView,
                                           std::function<void(outside::Result<KRTAutoFillRect>)> completion);
    // A rectangle in the main frame's view scaled by the view's page zoom times its
    // magnification, and a main frame's moved by the left and top obscured insets, at once from
    // the geometry the view keeps; a view that keeps none (or only the error of its read) leaves
    // it as it is: convertControlBoundingRect has the view read it first.
    static KRTAutoFillRect applyBasicUITransformsToRect(KRTAutoFillRect rect, const FrameInfo& frame, const WebViewPtr& webView);
    static void addAncestorFrameURLsToFormControlMetadata(KRTMutableFormControlMetadata& metadata, const FrameInfo& frameContainingControl,
                                                          const FrameTreeNodePtr& mainFrame);
    // A checked message (or submission) on its way to the observers, once its controls are placed.
    void handleMessage(const outside::webengine::ScriptMessage& message, KRTAutoFillScriptMessage parsed);
    void dispatchMessage(const outside::webengine::ScriptMessage& message, const KRTAutoFillScriptMessage& parsed);
    template <typename Call>
    void notifyObservers(const outside::webengine::ScriptMessage& message, Call call);
    // Whether any observer of the message's view answers `implements` true.
    bool anyObserver(const outside::webengine::ScriptMessage& message, const std::function<bool(const KRTAutoFillFocusObserver&)>& implements) const;

    std::shared_ptr<State> state_;
};
