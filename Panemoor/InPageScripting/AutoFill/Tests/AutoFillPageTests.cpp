// The AutoFill page scripts in a real headless Chromium against pages served on 127.0.0.1:
// forms are classified and filled through the injection controller, node paths survive a
// re-render, and a frame of another origin gets nothing. The program's other browser tests
// share the same browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/PasswordRules/PasswordRuleSet.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillSavedAccountFiller.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/KRTAutoFillFrameAssociatedFormMetadata.h"

namespace {

using namespace std::chrono_literals;
using outside::Result;
using outside::Value;
using outside::testing::LoopbackHTTPServer;
using outside::webengine::ContentWorld;
using outside::webengine::FrameInfo;
using outside::webengine::WebView;
using outside::webengine::WebViewPtr;

// Keeps a copy of everything the controller tells its focus observer, one list per kind of event,
// in the order of arrival. The reports come while the scheduler runs, so a test waits with
// runUntilRealtime until the list it cares about has grown, then reads front() for the first event
// or back() for the latest. Nothing here empties a list; a test that loops over cases must compare
// sizes or clear the list itself.
struct AutoFillPageRecorder : KRTAutoFillFocusObserver {
    // The form's record and the frame are dropped: the tests tell focus events apart by the
    // control's name or identifier alone.
    void textFieldFocusedWithFrameInfo(const FrameInfo&, const KRTFormMetadata&, const KRTFormControlMetadata& control) override {
        focused.push_back(control);
    }
    // Each report carries the control's value at that time, so back().value is the newest text,
    // and the number of entries shows how often the page reported typing.
    void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata& control, const KRTFormMetadata&, const FrameInfo&) override {
        changed.push_back(control);
    }
    void textFieldBlurredWithFrameInfo(const FrameInfo&, const KRTFormMetadata&, const KRTFormControlMetadata& control) override {
        blurred.push_back(control);
    }
    void autoFilledFieldWithMetadata(const KRTFormControlMetadata& control, const KRTFormMetadata&) override { filled.push_back(control); }
    void manualAutoFillRequestForControl(const KRTFormControlMetadata& control, const KRTFormMetadata&, const FrameInfo&) override {
        requested.push_back(control);
    }
    // Only the action's number is kept. The numbers are those of the page's action constants, for
    // example 2 for cancel, as the enumeration test below reads them.
    void performActionInFormTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&, std::int64_t action) override {
        actions.push_back(action);
    }
    // Pushes to two lists in one call, so entry i of submittedForms and entry i of removedControls
    // describe the same event. A new member filled from here has to be pushed in the same way, or
    // the indexes drift apart.
    void formObservedChangeIndicatingFormSubmission(const std::optional<KRTFormMetadata>& form, const std::vector<KRTFormControlMetadata>& removed,
                                const FrameInfo&) override {
        submittedForms.push_back(form);
        removedControls.push_back(removed);
    }
    // A real submission, told by the engine, is kept apart from the change that merely looks like
    // one, so a test can tell which of the two paths brought the report.
    void formSubmitted(const KRTFormMetadata& form, const FrameInfo&) override { submitted.push_back(form); }
    // Of the frames only their number is kept. The controller hands over one frame for each form,
    // so the test of added controls can compare this number with the number of forms.
    void didCollectMetadataForPrefillingFormInFrames(const std::vector<FrameInfo>& frames, const std::vector<KRTFormMetadata>& forms,
                                         bool initial) override {
        prefillCollections.push_back({frames.size(), forms, initial});
    }
    // Answers true so that the observer counts as one that takes the pre-fill collections; the
    // tests of controls that come in later wait for prefillCollections to grow.
    bool implementsDidCollectMetadataForPrefilling() const override { return true; }
    // One collection as it arrived: how many frames were named, the forms, and whether it was the
    // initial collection or one brought on by a later change of the page.
    struct PrefillCollection {
        std::size_t frames;
        std::vector<KRTFormMetadata> forms;
        bool initial;
    };
    std::vector<PrefillCollection> prefillCollections;
    // Five lists of control records, one for each callback that is about a single control. They
    // hold copies, so an entry keeps the value and rectangle the control had when it was reported,
    // whatever the page does afterwards.
    std::vector<KRTFormControlMetadata> focused, blurred, changed, filled, requested;
    // Optional, because the callback can come without a form. A test has to check the entry itself
    // before it reads a form identifier from it.
    std::vector<std::optional<KRTFormMetadata>> submittedForms;
    std::vector<KRTFormMetadata> submitted;
    std::vector<std::vector<KRTFormControlMetadata>> removedControls;
    std::vector<std::int64_t> actions;
};

// Wraps a page's text in a current document type, an open head and the character set. The head is
// left open on purpose: the argument begins inside it, so it may start with a title and must close
// the head and open and close the body itself. For example "</head><body><p>x</p></body>" gives a
// page without a title. The document type matters to the scripts, which treat a value in an older
// document as a possible hint.
LoopbackHTTPServer::Response autoFillPageHTML(std::string body) {
    LoopbackHTTPServer::Response r;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.body = "<!DOCTYPE html><html><head><meta charset=utf-8>" + std::move(body) + "</html>";
    return r;
}

// The fixture of all page tests: one scheduler, controller, recorder and web view for each test,
// over a website data store that the whole suite shares. The helpers turn the asynchronous calls
// of the view and the controller into plain return values by running the scheduler until the
// answer is there, so a test body reads from top to bottom. Helpers that only add a failure return
// an empty value, and the test goes on from there.
class AutoFillPageTest : public ::testing::Test {
protected:
    // Runs once for the suite. Without a browser executable no store is made and store_ stays
    // null, which does no harm, because SetUp then skips every test before it uses the store.
    static void SetUpTestSuite() {
        if (outside::webengine::chromiumExecutable()) store_ = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    }
    // Lets go of the shared store after the last test of the suite. A derived fixture inherits
    // both static functions, so its suite makes and releases a store of its own.
    static void TearDownTestSuite() { store_.reset(); }

    // Builds the objects in the order they need each other: the test flag first, then the
    // scheduler, the controller with its scripts, the configuration that carries those scripts,
    // and the view made from that configuration. The observer comes last, since it is registered
    // for the view.
    void SetUp() override {
        // Returns from SetUp at once, so every member below stays null. TearDown still runs for a
        // skipped test, which is why it checks the view and the scheduler before using them.
        if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
        // The flag is static and so belongs to the process, not to this controller. TearDown sets
        // it back, so that other browser tests in the same program do not run with it.
        KRTAutoFillJavaScriptInjectionController::setIsRunningAutoFillTests(true);
        scheduler_ = std::make_unique<outside::dispatch::TestScheduler>();
        // The controller works in the shared content world of the browser's own scripts. evaluate
        // and call use the same world by default, which is how the tests reach the objects that
        // the page scripts define there.
        controller_ = std::make_shared<KRTAutoFillJavaScriptInjectionController>(std::make_shared<KRTUserScriptProvider>(),
                                                                                 lumora_sharedUIContentWorld());
        recorder_ = std::make_shared<AutoFillPageRecorder>();
        outside::webengine::WebViewConfiguration configuration;
        // Has to happen before the view is made, because the view is created from this
        // configuration and the bootstrapper must be there when the first document loads.
        controller_->addUserScriptsToUserContentController(configuration.userContentController);
        configuration.websiteDataStore = store_;
        // The view is 800 by 600 points. Several tests rely on that size, such as those that place
        // a field below the screen or a strip 780 points wide along the top.
        view_ = WebView::make({0, 0, 800, 600}, configuration);
        controller_->addFocusObserver(recorder_, view_);
    }
    // Takes the objects apart in a fixed order. The view is closed and released first, then the
    // controller, and only then does the scheduler run what those two left queued; it must still
    // exist at that point, so it goes last.
    void TearDown() override {
        if (view_) view_->close();
        view_.reset();
        controller_.reset();
        // Runs the completions that closing the view and releasing the controller may have queued.
        // Without it they would be dropped together with the scheduler.
        if (scheduler_) scheduler_->runUntilIdle();
        scheduler_.reset();
        KRTAutoFillJavaScriptInjectionController::setIsRunningAutoFillTests(false);
    }

    template <typename T>
    T await(const std::function<void(std::function<void(T)>)>& start) {
        // Turns a call with a completion into a returned value. `start` receives the completion to
        // pass on; the scheduler then runs for up to 30 seconds of real time until the completion
        // has stored a value. T is the completion's single argument, so a completion with two
        // arguments has to be packed into a pair by the caller.
        std::optional<T> result;
        start([&](T value) { result = std::move(value); });
        // Adds a failure on a timeout but does not leave the test, as a function that returns a
        // value cannot use ASSERT. The code below therefore still has to produce some T.
        EXPECT_TRUE(scheduler_->runUntilRealtime([&] { return result.has_value(); }, 30s));
        if (!result) {
            // A type that can be built from an error gets one, so the caller's own check fails
            // too. For std::optional<outside::Error>, where an empty value means success, this
            // gives a present "timed out" error rather than something that reads as success. Other
            // types, such as a plain record or a list, come back empty.
            if constexpr (std::is_constructible_v<T, outside::Error>) return T(outside::Error("timed out", 1));
            else return T{};
        }
        return std::move(*result);
    }

    // Loads an address in the view and waits until the load has ended. ASSERT leaves only this
    // function, so after a failed load the caller goes on and fails at its next step.
    void load(const std::string& url) {
        auto status = await<outside::Status>([&](auto done) { view_->load(url, done); });
        ASSERT_TRUE(status.ok()) << status.error().localizedDescription();
        // Tells the controller of the commit by hand, so it lets go of what it holds for the
        // frames of the previous document. Without this call a second load in the same test would
        // be answered from the old injection's record.
        controller_->didCommitLoadForMainFrame(*view_);
    }
    // Loads the server's "/" and answers its main frame.
    FrameInfo open(const LoopbackHTTPServer& server) {
        // The address is asked of the server twice, for the load and for finding the frame, and
        // both must be the same text, because frames are found by their whole URL.
        load(server.url("/"));
        return frameWithURL(server.url("/"));
    }
    // Reads the view's frames anew at each call. Tests call it inside runUntilRealtime to wait for
    // subframes to appear, so it has to cope with being run many times and gives an empty list
    // when the engine fails to answer.
    std::vector<FrameInfo> frames() {
        auto result = await<Result<std::vector<FrameInfo>>>([&](auto done) { view_->frames(done); });
        EXPECT_TRUE(result.ok());
        return result ? *result : std::vector<FrameInfo>{};
    }
    // Finds a frame by its exact address and takes the first that fits. With no such frame it adds
    // a failure and returns an empty FrameInfo, so later steps of the test run against a frame
    // that does not exist and fail as well.
    FrameInfo frameWithURL(const std::string& url) {
        for (const auto& f : frames())
            if (f.url == url) return f;
        ADD_FAILURE() << "no frame at " << url;
        return {};
    }
    // Asks the controller for the form records of one frame. The first call in a document also has
    // the main scripts loaded, when the frame holds something to fill, and many tests call it for
    // that effect alone. The default request is the one for tests, which adds node paths and the
    // form's selector; other requests leave those out.
    std::vector<KRTFormMetadata> forms(const FrameInfo& frame, KRTFormMetadataRequestType type = KRTFormMetadataRequestType::Testing) {
        auto result = await<Result<std::vector<KRTFormMetadata>>>(
            [&](auto done) { controller_->metadataForFormInFrame(frame, view_, type, done); });
        EXPECT_TRUE(result.ok()) << (result ? "" : result.error().debugDescription());
        return result ? *result : std::vector<KRTFormMetadata>{};
    }
    // Opens a page served once with this body (what follows the head's start): its main frame.
    FrameInfo openPage(const std::string& page) {
        // The server lives only as long as this function, so the page cannot fetch anything more
        // once its main frame is returned. A test whose page needs a frame, a second address or a
        // working form action has to keep its own server and use `open`.
        LoopbackHTTPServer server;
        server.setResponse("/", autoFillPageHTML(page));
        return open(server);
    }
    // The shortest way from a page's text to its records, for tests that need no frame afterwards.
    std::vector<KRTFormMetadata> formsOfPage(const std::string& page) { return forms(openPage(page)); }
    // Opens a page of one password form with `body` before it (from `server`), and loads the
    // main scripts into it: its main frame.
    FrameInfo openWithScripts(LoopbackHTTPServer& server, const std::string& body = "") {
        // The password form comes after `body`, so the page holds something to fill whatever
        // `body` is. That is what makes the call to `forms` below load the scripts.
        server.setResponse("/", autoFillPageHTML("</head><body>" + body + "<form><input type=password></form></body>"));
        const FrameInfo main = open(server);
        // The count is checked because `body` must not bring a form of its own; the collection
        // itself is what puts the scripts into the frame.
        EXPECT_EQ(forms(main).size(), 1u) << "the main scripts are loaded";
        return main;
    }
    // The same with every control of a form in its record, also those that are not reported
    // (nothing to fill and nothing known of them): what was recognised of each.
    std::vector<KRTFormMetadata> formsOfPageWithEveryControl(const std::string& page) {
        // The frame is collected twice: reportEveryControl loads the scripts and sets their
        // switch, and the records returned come from the collection after that.
        const FrameInfo frame = openPage(page);
        reportEveryControl(frame);
        return forms(frame);
    }
    void reportEveryControl(const FrameInfo& frame) {
        // The object changed on the next line belongs to the main scripts and does not exist
        // before they are loaded. The records of this first collection are thrown away.
        forms(frame);  // the scripts are in the frame now
        // Sets the switch inside the document, so it lasts until the next load and affects each
        // later collection of the frame. The trailing "true" gives the evaluation a simple value
        // to answer with.
        evaluate("AutoFillControllerConfig.collectAllFields = true; true", frame);
    }
    // A script in the AutoFill world (or the page's own) of a frame; its value.
    Value evaluate(const std::string& source, const FrameInfo& frame, bool pageWorld = false) {
        // Runs a script in one frame and waits for its value. The two worlds share the document
        // but not their global variables: something the page keeps on `window` is seen only with
        // pageWorld set, and an object of the AutoFill scripts only without it. A script that
        // throws adds a failure and gives an empty value.
        auto result = await<Result<Value>>([&](auto done) {
            view_->evaluateJavaScript(source, frame.frameID, pageWorld ? ContentWorld::pageWorld() : lumora_sharedUIContentWorld(), done);
        });
        EXPECT_TRUE(result.ok()) << (result ? "" : result.error().debugDescription());
        return result ? *result : Value();
    }
    // Runs `body` as the body of an asynchronous function in the AutoFill world, so it must use
    // `return` to answer and may use `await`. The arguments arrive as variables under their
    // dictionary keys, which spares the test from quoting texts into a script's source.
    Value call(const std::string& body, const Value::Dictionary& arguments, const FrameInfo& frame) {
        auto result = await<Result<Value>>(
            [&](auto done) { view_->callAsyncJavaScript(body, arguments, frame.frameID, lumora_sharedUIContentWorld(), done); });
        EXPECT_TRUE(result.ok()) << (result ? "" : result.error().debugDescription());
        return result ? *result : Value();
    }
    // The person types `typed` into the page's element `elementID`, with trusted key input.
    void typeInto(const std::string& elementID, const std::string& typed, const FrameInfo& frame) {
        // The focus is set from the page's own world, as if the page or a person had moved it; the
        // text below goes to whatever has the focus. The identifier is put between single quotes
        // in the script, so it must not hold one.
        evaluate("document.getElementById('" + elementID + "').focus(); true", frame, true);
        // The engine inserts the text as trusted input, which page scripts cannot imitate and
        // which counts as the person's edit. `typed` is placed into the JSON as it stands, so it
        // must hold no quotation mark, backslash or control character.
        auto sent = await<Result<std::string>>([&](auto done) { view_->rawCommand("Input.insertText", R"({"text":")" + typed + R"("})", done); });
        ASSERT_TRUE(sent.ok());
    }
    // Has the engine draw (or take away) the AutoFill button of a control.
    void showAutoFillButtonOfType(KRTAutoFillButtonType type, const std::string& controlID, const FrameInfo& frame) {
        // An empty answer is success. The call also succeeds when the control is not allowed a
        // button, because it is unfocused or too narrow, so the absence of an error does not show
        // that a button is drawn.
        auto error = await<std::optional<outside::Error>>([&](auto done) { controller_->showAutoFillButtonOfType(type, controlID, frame, view_, done); });
        EXPECT_FALSE(error) << error->debugDescription();
    }
    // The middle of where the engine draws the AutoFill button of the element, "x,y".
    std::string autoFillButtonPoint(const std::string& elementID, const FrameInfo& frame) {
        // Works out the place from the field's rectangle alone, so it can be asked before a button
        // exists. The button's side is the field's height less 4, held between 12 and 24; its
        // centre lies 4 points plus half a side in from the right edge, at half the height. A
        // field 30 high gives a side of 24 and a centre 16 points from the right edge. It has to
        // match how the engine draws the button.
        return text("(() => { const r = document.getElementById('" + elementID + "').getBoundingClientRect();"
                    "const s = Math.max(12, Math.min(r.height - 4, 24)); return (r.right - 4 - s / 2) + ',' + (r.top + r.height / 2); })()",
                    frame);
    }
    // A person's click at "x,y" of the view; answers once the engine took both halves.
    void clickAt(const std::string& point) {
        // Splits "x,y" at the first comma and passes both parts into the JSON as text, so
        // fractions such as "221.5" survive as they are.
        const std::string x = point.substr(0, point.find(',')), y = point.substr(point.find(',') + 1);
        // Counts only successful answers, as `sent += r.ok()` adds 1 or 0. If the engine refuses
        // either half, the count stays below 2 and the wait at the end fails after its 30 seconds.
        int sent = 0;
        for (const char* type : {"mousePressed", "mouseReleased"})
            view_->rawCommand("Input.dispatchMouseEvent",
                              std::string(R"({"type":")") + type + R"(","x":)" + x + R"(,"y":)" + y + R"(,"button":"left","clickCount":1})",
                              [&](Result<std::string> r) { sent += r.ok(); });
        // The wait also keeps `sent` alive until both answers are in, since the completions refer
        // to this local variable.
        ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return sent == 2; }, 30s));
    }
    // For scripts in the AutoFill world that answer with a string. Any other value gives a fixed
    // text that no test expects, so scripts that count or compare have to convert their result
    // with String() first.
    std::string text(const std::string& source, const FrameInfo& frame) {
        Value v = evaluate(source, frame);
        return v.asString() ? *v.asString() : "<not a string>";
    }
    // Fills by control identifier: each key of `values` is a control's unique ID. `origin` is the
    // origin the values belong to, which the controller holds against the frame's own; a test of a
    // refusal passes the origin of another server here.
    Result<KRTAutoFillFillResult> fill(const FrameInfo& frame, const std::string& origin, Value::Dictionary values) {
        return await<Result<KRTAutoFillFillResult>>(
            [&](auto done) { controller_->autoFillFormWithValues(frame, view_, origin, values, {}, done); });
    }
    // A page titled `title` whose one form holds `fields`: its controls that have a
    // classification, described, in order.
    std::vector<std::string> classifiedControls(const std::string& title, const std::string& fields,
                                                const std::function<std::string(const KRTFormControlMetadata&)>& describe) {
        // Puts the fields into one form with a neutral action and a neutral button, so the
        // classification rests on the fields and the title that the test chose.
        LoopbackHTTPServer server;
        server.setResponse("/", autoFillPageHTML("<title>" + title + "</title></head><body><form action=/next>" + fields +
                                                 "<button>Continue</button></form></body>"));
        const FrameInfo main = open(server);
        auto records = forms(main);
        EXPECT_EQ(records.size(), 1u);
        std::vector<std::string> described;
        // Guards the access to the first record below. The count has already been reported as a
        // failure, so returning an empty list cannot hide a page without a form, even for a case
        // that expects no classified control.
        if (records.empty()) return described;
        for (const auto& control : records[0].controls)
            if (!control.classification.empty()) described.push_back(describe(control));
        return described;
    }
    // Fills the one sign-in form of the page `server` serves in `frame` with a user name and a
    // password.
    void fillTheSignInForm(const LoopbackHTTPServer& server, const FrameInfo& frame, const std::string& user, const std::string& password) {
        // Collects the records, finds the two credential fields and fills them in one call. The
        // ASSERT lines leave only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop their own test as well.
        auto records = forms(frame);
        ASSERT_EQ(records.size(), 1u);
        ASSERT_TRUE(records[0].usernameElementID && records[0].passwordElementID);
        Value::Dictionary values;
        values[*records[0].usernameElementID] = Value(user);
        values[*records[0].passwordElementID] = Value(password);
        // The origin is that of the page's own server, so the fill is allowed for the main frame
        // of that server.
        auto filled = fill(frame, originOf(server), values);
        ASSERT_TRUE(filled.ok()) << filled.error().debugDescription();
    }
    // A form's controls as "name word…", each word standing for a flag the control carries.
    static std::string controlsWithFlags(const KRTFormMetadata& form, const std::vector<std::pair<const char*, const char*>>& words) {
        // Writes each control's field name, then one word for each flag that it carries, in the
        // order of `words`. With the words "month" and "year", a field named "month" that carries
        // its flag becomes "month month", and the same field without the flag just "month".
        std::string text;
        for (const auto& control : form.controls) {
            text += (text.empty() ? "" : " ") + control.fieldName;
            for (const auto& [key, word] : words)
                if (control.flag(key)) text += std::string(" ") + word;
        }
        return text;
    }
    static std::string originOf(const LoopbackHTTPServer& server) {
        std::string url = server.url("/");
        return url.substr(0, url.size() - 1);
    }

    // Static, so it outlives each test's fixture object and is handed to every view that SetUp
    // makes.
    static inline outside::webengine::WebsiteDataStorePtr store_;
    // Runs the queued work of the view and the controller, and only while a helper or a test asks
    // it to. Between two such calls no completion and no recorder entry can arrive, so a check
    // right after a call sees a settled state.
    std::unique_ptr<outside::dispatch::TestScheduler> scheduler_;
    std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller_;
    // Shared with the controller as its focus observer for the view. A new fixture object is made
    // for each test, so the recorder starts empty in each one.
    std::shared_ptr<AutoFillPageRecorder> recorder_;
    WebViewPtr view_;
};

// A sign-in page whose script counts the key presses in the user name field, leaving out Shift,
// and cancels Tab there. The test below uses both: the count shows that a value was typed key by
// key, and the cancelled Tab shows that a key the page refuses is not reported as an action.
const char* kLoginPage =
    "<title>Example Shop</title></head><body><h1>Sign in</h1>"
    "<form id=login action=/session method=post>"
    "<label for=user>Email</label><input id=user name=email type=email>"
    "<label for=pass>Password</label><input id=pass name=password type=password>"
    "<a href=/forgot>Forgot password?</a><button type=submit>Sign in</button></form>"
    "<script>window.keys = 0; document.getElementById('user').addEventListener('keydown', (e) => {"
    " if (e.key === 'Tab') e.preventDefault(); else if (e.key !== 'Shift') ++window.keys; });</script></body>";

// Follows one sign-in form all the way: collected, classified, collected again, filled, and then
// used by a person. The steps build on each other, so their order matters; above all, the check
// that no focus was reported has to come before the test moves the focus itself.
TEST_F(AutoFillPageTest, ALoginFormIsClassifiedFilledByTypingAndReported) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(kLoginPage));
    const FrameInfo main = open(server);

    // Uses the default request for tests, which is why the password control below carries a node
    // path.
    auto records = forms(main);
    ASSERT_EQ(records.size(), 1u);
    const auto& form = records[0];
    // The type and the two element identifiers are answered together: a login form names its user
    // name and password fields, and the later fill uses just these identifiers as keys.
    EXPECT_EQ(form.formType, KRTAutoFillFormType::AutoFillableLogin);
    ASSERT_TRUE(form.usernameElementID && form.passwordElementID);
    EXPECT_EQ(form.control(*form.usernameElementID)->fieldName, "email");
    EXPECT_EQ(form.control(*form.passwordElementID)->classification, "current-password");
    // The dictionary holds the record as the page sent it. `at` throws when the key is missing,
    // and value_or(false) makes a value that is not a flag fail as well.
    EXPECT_TRUE(form.dictionary.at("FormIsBestForPageLevelAutoFill").asBool().value_or(false));
    EXPECT_TRUE(form.control(*form.passwordElementID)->dictionary.contains("ControlNodePath")) << "test mode adds node paths";

    // The same identifiers on a second collection.
    auto again = forms(main);
    // Identifiers have to be stable within a document. The browser keeps them between the moment
    // it reads a form and the moment it fills it, and a second collection may come in between.
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].formID, form.formID);
    EXPECT_EQ(again[0].usernameElementID, form.usernameElementID);

    // The keys are control identifiers, not field names, so two fields of the same name could
    // still be told apart.
    Value::Dictionary values;
    values[*form.usernameElementID] = Value("alice@example.com");
    values[*form.passwordElementID] = Value("Tr0ub4dor&3");
    auto filled = fill(main, originOf(server), values);
    ASSERT_TRUE(filled.ok()) << filled.error().debugDescription();
    EXPECT_EQ(text("document.getElementById('user').value", main), "alice@example.com");
    EXPECT_EQ(text("document.getElementById('pass').value", main), "Tr0ub4dor&3");
    EXPECT_EQ(evaluate("window.keys", main, true).asInt64(), 17) << "one key press per character reaches the page";
    ASSERT_TRUE(filled->form);
    // The fill answers with the form's record as it stands afterwards, so the new value can be
    // read from it without another collection.
    EXPECT_EQ(filled->form->control(*form.usernameElementID)->value, "alice@example.com");

    // The reports of filled fields come by their own messages, after the fill has answered, so
    // they have to be waited for. The wait also lets any focus report caused by the fill arrive
    // before the next line denies it.
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return recorder_->filled.size() >= 2; }, 30s)) << "both fields reported as filled";
    EXPECT_TRUE(recorder_->focused.empty()) << "focus moves made by the fill itself are not reported";

    // Focus reaches the browser as a checked record with the control's rectangle; a key the
    // page cancels is not reported, one it lets through is.
    evaluate("document.getElementById('pass').blur(); document.getElementById('user').focus(); true", main, true);
    // The fill may have left the focus in a field, so the script takes it from the password field
    // first; the move into the user name field is then a real change of focus, and a report must
    // follow.
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return !recorder_->focused.empty(); }, 30s));
    const auto& focused = recorder_->focused.front();
    ASSERT_TRUE(focused.rect);
    // The first report is taken, since the list was empty before the focus moved. Its identifier
    // must be the one the form record gave for the same field.
    EXPECT_EQ(focused.controlUniqueID, *form.usernameElementID);
    EXPECT_GT(focused.rect->width, 0);
    // Both keys go to the focused user name field, Escape first. The page's listener lets Escape
    // through and cancels Tab, so one action is expected for two keys.
    for (const char* key : {"Escape", "Tab"}) {
        auto sent = await<Result<std::string>>([&](auto done) {
            view_->rawCommand("Input.dispatchKeyEvent", std::string(R"({"type":"rawKeyDown","key":")") + key + R"(","code":")" + key + R"("})", done);
        });
        ASSERT_TRUE(sent.ok());
    }
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return !recorder_->actions.empty(); }, 30s));
    // Compares the whole list and not just its first entry, so a reported Tab would show as a
    // second number beside the 2.
    EXPECT_EQ(recorder_->actions, (std::vector<std::int64_t>{2})) << "Escape is the cancel action; the page cancels Tab";
}

// A plain sign-in form: user name (id "u") and password.
const char* kPlainSignInPage =
    "<title>Sign in</title></head><body><form action=/s><input id=u name=user placeholder=Username>"
    "<input name=pw type=password placeholder=Password><button>Sign in</button></form></body>";

// Nothing asks for metadata first: the bootstrapper holds the first focus until the main
// scripts are loaded, and typing is reported once, after the person stops.
TEST_F(AutoFillPageTest, TheFirstFocusLoadsTheScriptsAndTypingIsReportedOnce) {
    // No call to `forms` is made in this test. The scripts must not be in the frame yet when the
    // focus comes, or the path by way of the bootstrapper would not be used.
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(kPlainSignInPage));
    const FrameInfo main = open(server);
    evaluate("document.getElementById('u').focus(); true", main, true);
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return !recorder_->focused.empty(); }, 30s));
    // The first focus is reported although it happened before the scripts existed: the queue kept
    // it and handed it on after they were loaded.
    EXPECT_EQ(recorder_->focused[0].fieldName, "user");
    // Three key strokes sent back to back, well inside the 100 ms the page waits for more.
    int sent = 0;
    // None of the three commands is awaited, so they follow each other as fast as the engine takes
    // them. Each insertion adds to the text, and the final value is "abc".
    for (const char* text : {"a", "b", "c"})
        view_->rawCommand("Input.insertText", std::string(R"({"text":")") + text + R"("})", [&](Result<std::string> r) { sent += r.ok(); });
    // All three conditions are needed. The answers alone do not show that a report came, and a
    // report alone could be an early one with the value "a" if the strokes were split.
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return sent == 3 && !recorder_->changed.empty() && recorder_->changed.back().value == "abc"; }, 30s));
    // One report after the last stroke; a machine too busy to deliver three queued strokes
    // within 100 ms may split them once, never into one report per stroke.
    EXPECT_LT(recorder_->changed.size(), 3u);
}

// The first focus has the bootstrapper evaluate the main scripts from the engine's named
// buffers, each under its "lumora://" source URL, with the scripts' words outside ASCII intact.
TEST_F(AutoFillPageTest, TheFocusLoadsTheMainScriptsFromTheirBuffersUnderTheirSourceURLs) {
    // As in the test before, only a focus is used to bring the scripts in, so what is checked
    // below was loaded by the bootstrapper and not by a request for metadata.
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(kPlainSignInPage));
    const FrameInfo main = open(server);
    evaluate("document.getElementById('u').focus(); true", main, true);
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return !recorder_->focused.empty(); }, 30s));
    // The focused control's record and its form's are in the engine's user info slot of the
    // element.
    EXPECT_EQ(text("(() => { const info = lumora.userInfo(document.getElementById('u'));"
                   "return info.textField.ControlUniqueID + '|' + info.form.FormControls.some((c) => c.ControlUniqueID === info.textField.ControlUniqueID); })()",
                   main),
              recorder_->focused[0].controlUniqueID + "|true");
    // Calls a controller method with a number where it expects a list, only to get an exception
    // from inside that script; its stack names the source URL. If nothing were thrown, the
    // function would answer an empty string and the check would fail.
    EXPECT_EQ(evaluate("(() => { try { formMetadataJSController.blurControls(5); } catch (e) { return String(e.stack); } return ''; })()"
                       ".includes('lumora://FormMetadataJSController.js')",
                       main),
              Value(true));
    // The accented letter is written as a JavaScript escape, so this source stays plain and the
    // page compares with the real letter. A script read with the wrong encoding would hold other
    // characters, and the word would not be found.
    EXPECT_EQ(evaluate("FormAutoFillKeywords.LoginFormTypeKeywords.some(([word]) => word === 'iniciar sesi\\u00f3n')", main), Value(true));
}

// The AutoFill request at a field comes from the engine's button only, and is stopped: the
// page's own listeners never hear it nor any other of the engine's AutoFill events, while its
// standard focus events go on; a request or a focus the page makes up asks for nothing.
TEST_F(AutoFillPageTest, OnlyTheEnginesAutoFillRequestReachesTheBrowserAndThePageHearsNone) {
    // Loads the scripts through a Normal request first, so the focus and the requests below are
    // handled directly and no event is held back by the bootstrapper.
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(kPlainSignInPage));
    const FrameInfo main = open(server);
    auto records = forms(main, KRTFormMetadataRequestType::Normal);
    ASSERT_EQ(records.size(), 1u);
    // The page listens for the engine's AutoFill events everywhere, the window as it captures
    // too.
    evaluate("window.heard = []; const u = document.getElementById('u');"
             "const own = ['lumoraautofillrequest', 'lumorausertextinput', 'lumorasubmit', 'lumorafocuseddisconnected', 'lumoraassociateformcontrols',"
             "  'lumorabeforefocus', 'lumorabeforeblur'];"
             "for (const [where, capture] of [[window, true], [u, false], [window, false]])"
             "  for (const type of ['focusin', ...own]) where.addEventListener(type, (e) => heard.push(e.type), capture);"
             "u.focus(); true",
             main, true);
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return !recorder_->focused.empty(); }, 30s));
    // A focus the page makes up is no focus: neither a standard focus event (the page hears
    // its own) nor one of the engine's type (stopped as the engine's would be).
    evaluate("const pw = document.getElementsByName('pw')[0];"
             "for (const type of ['focusin', 'lumorabeforefocus']) pw.dispatchEvent(new FocusEvent(type, { bubbles: true, composed: true })); true",
             main, true);
    // The first control in the record is the user name field, which has the focus at this point; a
    // control without it would get no button to press.
    showAutoFillButtonOfType(KRTAutoFillButtonType::Credentials, records[0].controls[0].controlUniqueID, main);
    // The page makes up a request at the password field, then the person presses the button
    // in the user name field: requests are handled in the order asked, so a made-up one that
    // asked would come first.
    evaluate("document.getElementsByName('pw')[0].dispatchEvent(new Event('lumoraautofillrequest', { bubbles: true, composed: true })); true",
             main, true);
    // A trusted click at the place where the engine draws the button, not at an element of the
    // page. It leaves the focus where it was, which the last two checks depend on.
    clickAt(autoFillButtonPoint("u", main));
    // Joins the names of all requesting fields in order. On a timeout the same text is printed, so
    // a failure shows which field asked instead.
    const auto asked = [&] {
        std::string fields;
        for (const auto& control : recorder_->requested) fields += (fields.empty() ? "" : " ") + control.fieldName;
        return fields;
    };
    // Waits for the genuine request to be among those received; the next line then demands that it
    // is the only one. Waiting for the exact text would turn a made-up request that came first
    // into a timeout.
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return asked().find("user") != std::string::npos; }, 30s)) << asked();
    EXPECT_EQ(asked(), "user");
    // Five entries: the real focus is heard by the capturing window, the field and the bubbling
    // window, which makes three; the made-up one at the password field passes only the two window
    // listeners, which makes two more. The click on the button adds none, because the field keeps
    // its focus.
    EXPECT_EQ(evaluate("heard.join(' ')", main, true), Value("focusin focusin focusin focusin focusin")) << "the page hears its own focus events only";
    // One report in all, from the real focus. Both made-up focus events have been dispatched by
    // now, and the wait for the request gave their reports time to arrive.
    ASSERT_EQ(recorder_->focused.size(), 1u);
    EXPECT_EQ(recorder_->focused[0].fieldName, "user");
}

// Controls in the page's shadow trees are watched as those in the document: controls that
// come in inside a shadow tree have AutoFill collect the forms again, and the focused control
// leaving its shadow tree is its blur.
TEST_F(AutoFillPageTest, ControlsInsideShadowTreesAreSeenComingAndTheFocusedOneGoing) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(kPlainSignInPage));
    const FrameInfo main = open(server);
    // A PreFill request is what makes the controller follow controls that come in later. With
    // another kind of request the collections waited for below would not be started here.
    ASSERT_EQ(forms(main, KRTFormMetadataRequestType::PreFill).size(), 1u);
    struct Row {
        const char* what;
        const char* script;
    };
    // The rows run in order in one document, and the second needs the host that the first put in.
    const Row rows[] = {
        {"a host comes in with a form in its shadow tree",
         "const host = document.createElement('div'); host.id = 'host'; const shadow = host.attachShadow({ mode: 'open' });"
         "shadow.innerHTML = '<form><input id=su name=shadowuser placeholder=Email><input id=sp type=password></form>';"
         "document.body.append(host); true"},
        {"a control comes in inside that shadow tree",
         "const f = document.getElementById('host').shadowRoot.querySelector('form'); const i = document.createElement('input');"
         "i.name = 'code'; f.append(i); true"},
    };
    for (const auto& row : rows) {
        // Counts before the change, because the list keeps growing over the rows. Waiting for more
        // than this number is what ties a collection to the row's own change.
        const auto before = recorder_->prefillCollections.size();
        evaluate(row.script, main, true);
        EXPECT_TRUE(scheduler_->runUntilRealtime([&] { return recorder_->prefillCollections.size() > before; }, 30s)) << row.what;
    }
    // The field is reached through the open shadow root, as the document's own getElementById does
    // not look inside one.
    evaluate("document.getElementById('host').shadowRoot.getElementById('su').focus(); true", main, true);
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return !recorder_->focused.empty(); }, 30s));
    EXPECT_EQ(recorder_->focused.back().fieldName, "shadowuser");
    // Removes the focused field without blurring it first. The browser would otherwise go on
    // believing that the field has the focus, so its disappearance has to be told as a blur.
    evaluate("document.getElementById('host').shadowRoot.getElementById('su').remove(); true", main, true);
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return !recorder_->blurred.empty(); }, 30s)) << "the focused control left the page unreported";
    EXPECT_EQ(recorder_->blurred.back().fieldName, "shadowuser");
}

// The bootstrapper evaluated again in the same scope adds no second set of listeners: a
// focus still reaches the controller once.
TEST_F(AutoFillPageTest, TheBootstrapperEvaluatedAgainFeedsEachEventOnce) {
    // Loads the scripts by way of `forms` first, so the bootstrapper has already done its work
    // once when it is evaluated again.
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(kPlainSignInPage));
    const FrameInfo main = open(server);
    ASSERT_EQ(forms(main, KRTFormMetadataRequestType::Normal).size(), 1u);
    // Takes the source text from the controller, the same text that it adds to the pages, and
    // checks it before it is dereferenced.
    auto bootstrapper = KRTAutoFillJavaScriptInjectionController::scriptSource("AutoFillBootstrapper");
    ASSERT_TRUE(bootstrapper.ok());
    // Evaluated in the AutoFill world, where the first run left its state. Evaluated in the page's
    // own world it would find nothing of that and prove nothing.
    evaluate(*bootstrapper, main);
    // Puts a counting function in place of the delegate's dispatch. The original is bound to its
    // delegate, so it still works when called as a plain function, and every event is passed on,
    // so the scripts behave as before.
    evaluate("window.focusesHeard = 0; const dispatch = eventQueue.delegate.dispatch.bind(eventQueue.delegate);"
             "eventQueue.delegate.dispatch = (queued) => { if (queued.type === AutoFillEventTypes.beforeFocus) ++focusesHeard; dispatch(queued); }; true",
             main);
    evaluate("document.getElementById('u').focus(); true", main, true);
    // No waiting is needed: the focus and its dispatch happen within the evaluation before this
    // one. A second set of listeners would make the count 2.
    EXPECT_EQ(evaluate("focusesHeard", main), Value(1));
}

// A page that signs in without submitting: the password field the person typed into leaves
// the page, and the browser hears of it with the form's record.
TEST_F(AutoFillPageTest, APasswordFieldThatLeavesThePageAfterTypingReadsAsASubmission) {
    // The button is of type "button", so pressing it would submit nothing. What the test sees is
    // only the removal of the fields, not the engine's report of a submission.
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML("<title>Sign in</title></head><body><div id=app><form id=f><input name=user placeholder=Username>"
                                             "<input id=p name=pw type=password placeholder=Password><button type=button>Sign in</button>"
                                             "</form></div></body>"));
    const FrameInfo main = open(server);
    auto records = forms(main, KRTFormMetadataRequestType::Normal);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].passwordElementID);
    // Typed as trusted input, because the disappearance of a field matters only once the person
    // has put something into it. The next line makes sure that the typing alone is not read as a
    // submission.
    typeInto("p", "hunter2", main);
    EXPECT_TRUE(recorder_->submittedForms.empty());
    // Replaces everything around the form, as a page does that signs in by a script and then draws
    // its next view.
    evaluate("document.getElementById('app').innerHTML = '<p>Welcome</p>'; true", main, true);
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return !recorder_->submittedForms.empty(); }, 30s));
    // The entry must hold a form: the record has to be available even though the form element has
    // left the document by the time of the report.
    ASSERT_TRUE(recorder_->submittedForms[0]);
    EXPECT_EQ(recorder_->submittedForms[0]->formID, records[0].formID);
    // Both fields left the page, but only the password field, the one typed into, is listed as
    // removed. The entry belongs to the submitted form checked above, since both lists are filled
    // by the same call.
    ASSERT_EQ(recorder_->removedControls[0].size(), 1u);
    EXPECT_EQ(recorder_->removedControls[0][0].controlUniqueID, *records[0].passwordElementID);
}

// The engine tells of a form the person submits, with the record AutoFill left in the form
// element, once the page's own handlers have let it go: a submission the page cancels does not
// happen and is not told of. Each case submits twice, its handler catching only the first; the
// second, which always goes, shows that nothing more was coming.
TEST_F(AutoFillPageTest, ASubmissionIsToldOfWithTheFormsRecordUnlessThePageCancelsIt) {
    // One way in which the page treats the first submission, with the user names the browser
    // should be told of. The values "first" and "second" are set before the two clicks, so the
    // list shows which of the submissions went through.
    struct Case {
        const char* what;
        const char* firstSubmitHandler;  // page script, run once
        std::vector<std::string> toldUsers;
    };
    const std::vector<Case> cases = {
        {"the page lets it go", "f.addEventListener('submit', () => {}, {once: true})", {"first", "second"}},
        {"the page stops it on the way but lets it go", "f.addEventListener('submit', (e) => e.stopPropagation(), {once: true})",
         {"first", "second"}},
        {"the page cancels it at the form", "f.addEventListener('submit', (e) => e.preventDefault(), {once: true})", {"second"}},
        {"the page cancels it at the window", "window.addEventListener('submit', (e) => e.preventDefault(), {once: true})", {"second"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder lasts for the whole test, so the submissions of the previous case have to
        // go before this one counts its own.
        recorder_->submitted.clear();
        LoopbackHTTPServer server;
        // The form posts into a frame of the page, so the page stays for the second submission.
        server.setResponse("/", autoFillPageHTML("<title>Sign in</title></head><body><form id=f action=/session method=post target=sink>"
                                                 "<input id=u name=user placeholder=Username><input id=p name=pw type=password placeholder=Password>"
                                                 "<button id=go>Sign in</button></form><iframe name=sink></iframe></body>"));
        // Gives the submission a page to land in. The answer is drawn in the small frame named as
        // the form's target, so the main document and its listeners stay.
        server.setResponse("/session", autoFillPageHTML("</head><body>Signed in</body>"));
        const FrameInfo main = open(server);
        ASSERT_EQ(forms(main, KRTFormMetadataRequestType::Normal).size(), 1u);
        // The page's elements are reached by their identifiers as global names. The listener that
        // sets firstSeen is registered before the case's handler and while capturing, so it notes
        // the first submission even in the cases where the page then stops or cancels it.
        evaluate(std::string("u.value = 'first'; p.value = 'pw'; window.firstSeen = false;"
                             "f.addEventListener('submit', () => { firstSeen = true; }, {capture: true, once: true});") +
                     c.firstSubmitHandler + "; true",
                 main, true);
        // Works out the middle of the button once; the layout does not change between the two
        // clicks, so the same point serves for both.
        const std::string button = text("(() => { const r = document.getElementById('go').getBoundingClientRect();"
                                        "return (r.left + r.width / 2) + ',' + (r.top + r.height / 2); })()",
                                        main);
        // A trusted click, so the engine treats the submission as the person's own.
        clickAt(button);
        // The engine has handled the click before it answers: the page has had the submission.
        ASSERT_EQ(evaluate("u.value = 'second'; firstSeen", main, true), Value(true));
        // By now every handler registered with "once" has been used up, so this submission goes
        // through in all the cases and marks the end of what can be reported.
        clickAt(button);
        // For a cancelled first submission the list has one entry. Had the cancelled one been
        // reported, it would have arrived first, and the user name read below would be "first" in
        // place of "second".
        ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return recorder_->submitted.size() == c.toldUsers.size(); }, 30s))
            << recorder_->submitted.size() << " submissions told of";
        std::vector<std::string> users;
        for (const auto& form : recorder_->submitted) {
            ASSERT_TRUE(form.usernameElementID && form.passwordElementID);
            // The name comes from the record that travelled with the report, not from the page, so
            // it shows the values as they were when the form was submitted.
            users.push_back(form.control(*form.usernameElementID)->value);
            EXPECT_EQ(form.control(*form.passwordElementID)->value, "pw");
        }
        EXPECT_EQ(users, c.toldUsers);
    }
}

// A sign-up form with password rules; `script` runs in the page after it.
LoopbackHTTPServer::Response signUpPage(const std::string& script = "") {
    // The page has the three things a sign-up form is known by: the heading, the fields marked for
    // a new password, and the button. The rules ask for an upper-case letter, a digit and at least
    // 12 characters, and the field itself takes at most 40; the tests use "Abcd-efgh-1234", whose
    // 14 characters meet all of this.
    return autoFillPageHTML(
        "<title>Join</title></head><body><h2>Create your account</h2><form id=signup action=/signup method=post>"
        "<label>Email <input id=email name=email type=email autocomplete=email></label>"
        "<label>Password <input id=pw name=password type=password autocomplete=new-password "
        "passwordrules='required: upper; required: digit; allowed: lower, [-_]; minlength: 12;' maxlength=40></label>"
        "<label>Confirm password <input id=pw2 name=confirm type=password autocomplete=new-password></label>"
        "<button>Create account</button></form>" + (script.empty() ? "" : "<script>" + script + "</script>") + "</body>");
}

// Goes through the life of a generated password: the page's rules are read, the password is put
// into both fields, the marks around it are checked, it is filled again with the fields hidden,
// and the form stops counting it as generated once it is edited.
TEST_F(AutoFillPageTest, ASignUpFormWithPasswordRulesTakesAGeneratedPasswordInBothFields) {
    LoopbackHTTPServer server;
    server.setResponse("/", signUpPage());
    const FrameInfo main = open(server);
    auto records = forms(main);
    ASSERT_EQ(records.size(), 1u);
    const auto& form = records[0];
    EXPECT_EQ(form.formType, KRTAutoFillFormType::NewAccount);
    ASSERT_TRUE(form.passwordElementID && form.confirmPasswordElementID && form.usernameElementID);
    EXPECT_EQ(form.control(*form.passwordElementID)->classification, "new-password");
    // The requirements come from two places: the maximum of 40 from the field's maxlength
    // attribute, the rule set from the passwordrules attribute. A caller has to look at both
    // before it makes up a password.
    const Value& requirements = form.dictionary.at("PasswordRequirements");
    ASSERT_TRUE(requirements.isDictionary());
    EXPECT_EQ(requirements.find("maxLength")->asInt64(), 40);
    const Value* ruleSet = requirements.find("passwordRuleSet");
    ASSERT_TRUE(ruleSet && ruleSet->isDictionary());
    EXPECT_EQ(ruleSet->find("minLengthRule")->asInt64(), 12);
    // Two required rules, upper and digit. The lower-case letters and the two marks are allowed
    // characters and not required, so they are not counted here.
    EXPECT_EQ(ruleSet->find("requiredRules")->asArray()->size(), 2u);

    // With no field named (the empty optional), the form's own new-password fields are filled. The
    // last argument, false here, asks that the fill does not blur the fields afterwards.
    auto filled = await<Result<KRTAutoFillPasswordFillResult>>([&](auto done) {
        controller_->autoFillControlsInForm(main, view_, originOf(server), form.formID, std::nullopt, "Abcd-efgh-1234", false, done);
    });
    ASSERT_TRUE(filled.ok()) << filled.error().debugDescription();
    // Both fields are answered, the password first and its confirmation second, and the order is
    // part of the check.
    EXPECT_EQ(filled->controlIDs, (std::vector<std::string>{*form.passwordElementID, *form.confirmPasswordElementID}));
    ASSERT_TRUE(filled->form);
    EXPECT_EQ(filled->form->formID, form.formID);
    // The form remembers that its password was generated. The later steps show that the mark is
    // still there after a second fill and goes with an edit.
    EXPECT_TRUE(filled->form->dictionary.at("UsesGeneratedPassword").asBool().value_or(false));
    EXPECT_EQ(text("document.getElementById('pw').value + '|' + document.getElementById('pw2').value", main), "Abcd-efgh-1234|Abcd-efgh-1234");
    // The filled fields carry the engine's AutoFill visibility: shown, or hidden by a fill that
    // blurs; the page itself sees no such mark.
    const std::string visibility =
        "lumora.autoFillVisibility(document.getElementById('pw')) + '|' + lumora.autoFillVisibility(document.getElementById('pw2'))";
    // Keeps the script in a variable because it is evaluated again after the second fill, where
    // the same two fields have to answer the other value.
    EXPECT_EQ(text(visibility, main), "visible|visible");
    // Asked in the page's own world, where scripts of the page would look for a trace.
    // value_or(false) makes any answer that is not a flag fail.
    EXPECT_TRUE(evaluate("document.getElementById('pw').__autofillVisibility === undefined", main, true).asBool().value_or(false));
    // The engine's AutoFill-available mark is set on a control that exists, and nowhere else.
    for (const std::string& id : {*form.passwordElementID, std::string("ControlID-999999")}) {
        auto set = await<std::optional<outside::Error>>([&](auto done) { controller_->setAutoFillAvailable(true, id, main, view_, done); });
        // No error is reported for either identifier, not even for the one that belongs to no
        // control. A caller therefore cannot learn from this answer whether the mark was set; the
        // next check reads it from the page.
        EXPECT_FALSE(set) << id;
    }
    EXPECT_EQ(text("lumora.isAutoFillAvailable(document.getElementById('pw')) + '|' + lumora.isAutoFillAvailable(document.getElementById('pw2'))", main),
              "true|false");
    // Names one field this time and asks for the blur with the last argument. The confirmation
    // field follows the named one, so both answer "hidden".
    auto blurred = await<Result<KRTAutoFillPasswordFillResult>>([&](auto done) {
        controller_->autoFillControlsInForm(main, view_, originOf(server), form.formID, *form.passwordElementID, "Abcd-efgh-1234", true, done);
    });
    ASSERT_TRUE(blurred.ok()) << blurred.error().debugDescription();
    EXPECT_EQ(text(visibility, main), "hidden|hidden");
    auto after = forms(main, KRTFormMetadataRequestType::Normal);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].dictionary.at("UsesGeneratedPassword").asBool().value_or(false));
    // The person edits it: no longer the generated password.
    evaluate("document.getElementById('pw').value += 'x'; true", main, true);
    after = forms(main, KRTFormMetadataRequestType::Normal);
    // value_or(true) turns an answer that is not a flag into a failure, since a missing flag must
    // not be taken for "no longer generated".
    EXPECT_FALSE(after[0].dictionary.at("UsesGeneratedPassword").asBool().value_or(true));
}

// A fill whose answer carries a form record that does not convert (no form identifier) has
// still filled the page: it answers done, without the form.
TEST_F(AutoFillPageTest, AFillWhoseFormRecordDoesNotConvertStillAnswersDone) {
    LoopbackHTTPServer server;
    server.setResponse("/", signUpPage());
    const FrameInfo main = open(server);
    auto records = forms(main);
    ASSERT_EQ(records.size(), 1u);
    // A copy, not a reference, so its identifiers stay usable for both fills below.
    const auto form = records[0];
    ASSERT_TRUE(form.passwordElementID);
    // Wraps two functions of the page scripts. Each wrapper awaits the real fill and then
    // overwrites the form record in its answer, once with a FormID that is a string and once with
    // a record that has no FormID. The fields are really filled, and only the record fails to
    // convert.
    evaluate("const fill = FormMetadataJS.autoFillControlsByID, withPassword = formMetadataJSController.fillFormWithPassword;"
             "FormMetadataJS.autoFillControlsByID = async (...a) => Object.assign(await fill(...a), {formMetadata: {FormID: 'one'}, shouldSubmit: true});"
             "formMetadataJSController.fillFormWithPassword = async (...a) => Object.assign(await withPassword(...a), {formMetadata: {FormControls: 3}});"
             "true",
             main);

    Value::Dictionary values;
    values[*form.passwordElementID] = Value("Abcd-efgh-1234");
    auto filled = fill(main, originOf(server), values);
    ASSERT_TRUE(filled.ok()) << filled.error().debugDescription();
    // The form is dropped, but what came beside it in the same answer is kept: the wrapper's
    // shouldSubmit still reaches the caller.
    EXPECT_FALSE(filled->form);
    EXPECT_TRUE(filled->shouldSubmit);

    auto generated = await<Result<KRTAutoFillPasswordFillResult>>([&](auto done) {
        controller_->autoFillControlsInForm(main, view_, originOf(server), form.formID, std::nullopt, "Abcd-efgh-1234", false, done);
    });
    ASSERT_TRUE(generated.ok()) << generated.error().debugDescription();
    // The list of filled controls is read apart from the form record, so it survives although the
    // form does not.
    EXPECT_FALSE(generated->controlIDs.empty());
    EXPECT_FALSE(generated->form);
}

// Streamlined login is offered for a sign-in form the person sees as the page's own: on
// screen, not in a footer, not a wide strip along the top of an inner page, and through
// fields that take the focus by Tab.
TEST_F(AutoFillPageTest, AStreamlinedLoginIsOfferedOnlyForASignInFormThePersonSees) {
    // One page and whether its form may be offered. The path is part of the case because the same
    // strip of fields is judged differently on the site's root and on an inner page.
    struct Case {
        const char* name;
        const char* path;
        std::string body;
        bool offered;
    };
    // Builds the same form in each case, so that only the style of the form or the attributes of
    // its fields can make the difference.
    const auto signIn = [](const std::string& formStyle, const std::string& fieldAttributes = "") {
        return "<form action=/s style='" + formStyle + "'><label>Email <input name=email type=email " + fieldAttributes +
               "></label><label>Password <input name=password type=password " + fieldAttributes + "></label><button>Sign in</button></form>";
    };
    // 780 of the view's 800 points wide and 40 points high at the very top: nearly the whole
    // width, in one row, as a login bar in a page's header would be.
    const std::string strip = "position:absolute;top:0;left:0;margin:0;width:780px;height:40px;display:flex";
    const Case cases[] = {
        {"on screen", "/", signIn(""), true},
        {"in a footer", "/", "<main><p>Welcome</p></main><footer>" + signIn("") + "</footer>", false},
        {"below the screen", "/", "<div style='height:3000px'></div>" + signIn(""), false},
        {"fields out of the Tab order", "/", signIn("", "tabindex=-1"), false},
        {"a strip along the top of an inner page", "/account", signIn(strip), false},
        {"the same strip on the site's root", "/", signIn(strip), true},
    };
    for (const auto& c : cases) {
        LoopbackHTTPServer server;
        // Only the case's own path gets an answer, so the page is loaded from there and not
        // through `open`, which goes to the root.
        server.setResponse(c.path, autoFillPageHTML("<title>Example</title></head><body>" + c.body + "</body>"));
        load(server.url(c.path));
        auto records = forms(frameWithURL(server.url(c.path)));
        ASSERT_EQ(records.size(), 1u) << c.name;
        // The form is a login form in all the cases. The refusals below thus concern the
        // streamlined offer alone, and ordinary filling is not affected by them.
        EXPECT_EQ(records[0].formType, KRTAutoFillFormType::AutoFillableLogin) << c.name;
        // The key may be missing from the record, which counts as not offered, so a pointer is
        // taken only after the key was found.
        const Value* offered = records[0].dictionary.contains("FormIsBestForStreamlinedLogin") ? &records[0].dictionary.at("FormIsBestForStreamlinedLogin") : nullptr;
        EXPECT_EQ(offered && offered->asBool().value_or(false), c.offered) << c.name;
    }
}

// An empty field the person cannot see, in a form they can, is never taken for the user name,
// even right before the password field.
TEST_F(AutoFillPageTest, AnEmptyFieldThePersonCannotSeeIsNoUserName) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML("<title>Sign in</title></head><body><form action=/s><input name=nick>"
                                             "<input name=trap style='visibility:hidden'><input name=pw type=password>"
                                             "<button>Sign in</button></form></body>"));
    // The hidden field stands between the shown one and the password field, so a rule that simply
    // took the field before the password would choose it.
    const FrameInfo main = open(server);
    auto records = forms(main);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].usernameElementID);
    EXPECT_EQ(records[0].control(*records[0].usernameElementID)->fieldName, "nick");
}

// A password step without a user name field: the user name an earlier step noted on the form
// goes once the person types a password.
TEST_F(AutoFillPageTest, TypingAPasswordWhereNoUserNameIsAsksEndsTheNotedUserName) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML("<title>Sign in</title></head><body><form id=f action=/s>"
                                             "<label for=p>Password</label><input id=p name=password type=password autocomplete=current-password>"
                                             "<button>Sign in</button></form></body>"));
    const FrameInfo main = open(server);
    // A form without a user name field still has an identifier, which is all that annotateForm
    // needs to put notes on it.
    auto records = forms(main, KRTFormMetadataRequestType::Normal);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_FALSE(records[0].usernameElementID);
    Value::Dictionary noted;
    noted["Username"] = Value("alice@example.com");
    auto error = await<std::optional<outside::Error>>([&](auto done) { controller_->annotateForm(records[0].formID, noted, main, view_, done); });
    ASSERT_FALSE(error) << error->debugDescription();
    // Collects the form again at each call, since a record is a snapshot and an earlier one would
    // go on showing the old notes. When there is not exactly one form, or it has no notes, the
    // answer is an empty value.
    const auto annotations = [&] {
        auto now = forms(main, KRTFormMetadataRequestType::Normal);
        return now.size() == 1 && now[0].dictionary.contains("Annotations") ? now[0].dictionary.at("Annotations") : Value();
    };
    // Makes sure that the note was there before the typing; without this line its later absence
    // would prove nothing.
    ASSERT_TRUE(annotations().find("Username"));

    typeInto("p", "x", main);
    // The page waits for a pause in the typing before it acts on it, so the notes may be read only
    // once the change has been reported.
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return !recorder_->changed.empty(); }, 30s));
    const Value after = annotations();
    EXPECT_FALSE(after.find("Username"));
    // The typed password takes the place of the user name note as the current password, so the
    // notes are rewritten and not merely emptied.
    ASSERT_TRUE(after.find("CurrentPassword"));
}

// Taking a generated password out of its field leaves the form's annotations as the empty
// field has them: no new password noted any more.
TEST_F(AutoFillPageTest, TakingAGeneratedPasswordOutEndsItsAnnotation) {
    LoopbackHTTPServer server;
    server.setResponse("/", signUpPage());
    const FrameInfo main = open(server);
    auto records = forms(main, KRTFormMetadataRequestType::Normal);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].passwordElementID);
    // Two notes are set, so the test can tell the removal of one note from the loss of all of
    // them.
    Value::Dictionary noted;
    noted["NewPassword"] = Value("Abcd-efgh-1234");
    noted["Username"] = Value("alice@example.com");
    auto error = await<std::optional<outside::Error>>([&](auto done) { controller_->annotateForm(records[0].formID, noted, main, view_, done); });
    ASSERT_FALSE(error) << error->debugDescription();
    Value::Dictionary arguments;
    // The page function takes a list, so the single identifier is wrapped in an array, and this
    // array becomes the one element of the arguments under "ids".
    arguments["ids"] = Value(Value::Array{Value(*records[0].passwordElementID)});
    call("AutomaticVorerodidJS.removeAutomaticPasswordElements(ids, null, false); return true;", arguments, main);
    auto after = forms(main, KRTFormMetadataRequestType::Normal);
    // The form is collected again after the removal, because the notes are part of the record and
    // the earlier record does not change.
    ASSERT_EQ(after.size(), 1u);
    ASSERT_TRUE(after[0].dictionary.contains("Annotations"));
    const Value& annotations = after[0].dictionary.at("Annotations");
    EXPECT_FALSE(annotations.find("NewPassword"));
    EXPECT_TRUE(annotations.find("Username")) << "the other notes stay";
}

// What a record holds depends on who asked: the text around a form is not read for
// pre-filling, and the form's selector is only for tests and the debug menu.
TEST_F(AutoFillPageTest, TheRequestDecidesWhichKeysAFormRecordCarries) {
    LoopbackHTTPServer server;
    server.setResponse("/", signUpPage());
    const FrameInfo main = open(server);
    // Each row is one kind of request and whether the two optional keys are expected, asked of the
    // same unchanged document. Only the request can make the difference between the rows.
    struct Case {
        KRTFormMetadataRequestType type;
        bool textSample, selector;
    };
    const Case cases[] = {
        {KRTFormMetadataRequestType::PreFill, false, false},
        {KRTFormMetadataRequestType::Normal, true, false},
        {KRTFormMetadataRequestType::Testing, true, true},
        {KRTFormMetadataRequestType::CollectMetadataFromDebugMenu, true, true},
    };
    for (const auto& c : cases) {
        auto records = forms(main, c.type);
        ASSERT_EQ(records.size(), 1u) << static_cast<int>(c.type);
        EXPECT_EQ(records[0].dictionary.contains("TextSample"), c.textSample) << static_cast<int>(c.type);
        EXPECT_EQ(records[0].dictionary.contains("LogicalFormElementSelector"), c.selector) << static_cast<int>(c.type);
        // The record repeats the request it was made for, as the number of the native enumeration.
        // A script that numbered its requests differently would fail here.
        EXPECT_EQ(records[0].dictionary.at("RequestType").asInt64(), static_cast<std::int64_t>(c.type));
    }
}

// Each control is in the form that owns it, even where a script put a form inside a form;
// a form crowded with plain buttons past the limit keeps its fields and its submit button.
TEST_F(AutoFillPageTest, NestedAndCrowdedFormsKeepTheirOwnFields) {
    // A page and the field names expected in each of its forms, in the order of the records.
    // Comparing lists of lists checks the number of forms, the owner of each field and the order
    // at once.
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::vector<std::string>> fieldsPerForm;  // the non-button fields, by name
    };
    // The nested form is put in by a script, because the HTML parser drops a form tag that it
    // meets inside another form. The crowded form's 450 buttons stand before its fields, so a
    // limit that simply counted from the start would lose just the fields that matter.
    const Case cases[] = {
        {"a form a script put inside a form",
         "<form id=outer action=/a><input name=email type=email placeholder=Email></form>"
         "<script>const inner = document.createElement('form'); inner.action = '/b';"
         "inner.innerHTML = '<input name=code placeholder=\"Postal code\"><button>Go</button>';"
         "document.getElementById('outer').appendChild(inner);</script>",
         {{"email"}, {"code"}}},
        {"a form of more plain buttons than the limit",
         "<form action=/s><div id=pad></div><input name=email type=email placeholder=Email>"
         "<input name=password type=password placeholder=Password><button type=submit>Sign in</button></form>"
         "<script>document.getElementById('pad').innerHTML = '<button type=button>x</button>'.repeat(450);</script>",
         {{"email", "password"}}},
        {"a content-editable box is not reported, even one labelled as a contact field",
         "<form action=/c><input name=email type=email placeholder=Email>"
         "<div id=city contenteditable=true role=textbox aria-label=City style='width:200px;height:20px'></div><button>Send</button></form>",
         {{"email"}}},
    };
    for (const auto& c : cases) {
        LoopbackHTTPServer server;
        server.setResponse("/", autoFillPageHTML("<title>Forms</title></head><body>" + c.body + "</body>"));
        const FrameInfo main = open(server);
        std::vector<std::vector<std::string>> fields;
        for (const auto& form : forms(main)) {
            std::vector<std::string> names;
            // Buttons and controls without a name are left out of the comparison; the crowded form
            // would otherwise bring hundreds of entries that say nothing about its fields.
            for (const auto& control : form.controls)
                if (control.tagName != "BUTTON" && !control.fieldName.empty()) names.push_back(control.fieldName);
            fields.push_back(names);
        }
        EXPECT_EQ(fields, c.fieldsPerForm) << c.name;
    }
}

// A field is cleared as a person would, from inside it; the focus then
// goes back to where the person was, or nowhere when they were nowhere.
TEST_F(AutoFillPageTest, ClearingAFieldHappensInItAndTheFocusGoesBack) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(kPlainSignInPage));
    const FrameInfo main = open(server);
    auto records = forms(main);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].usernameElementID && records[0].passwordElementID);
    // Only the password field gets listeners, as it is the one to be cleared. They run in the
    // page's world and add to window.seen, which the check reads from the same world.
    evaluate("const u = document.getElementById('u'), p = document.querySelector('[name=pw]'); u.value = 'alice'; p.value = 'hunter2';"
             "window.seen = []; for (const t of ['focus', 'keydown', 'input', 'change', 'blur']) p.addEventListener(t, () => window.seen.push(t));"
             "true", main, true);
    struct Case {
        const char* name;
        const char* focusFirst;  // where the person is, in the page
        const char* focusedAfter;
        std::string events;
    };
    // The events are the same in both rows; the place of the focus afterwards is what differs. The
    // field takes the focus, loses its text by a key and an input, and reports its change when the
    // focus leaves.
    const Case cases[] = {
        {"the person in the user name field", "document.getElementById('u').focus()", "u", "focus keydown input change blur"},
        {"the person nowhere", "document.activeElement.blur()", "BODY", "focus keydown input change blur"},
    };
    for (const auto& c : cases) {
        // The order in this script matters: the focus is placed first, the value is put back
        // because the row before cleared it, and the list of events is emptied last, so that the
        // preparation leaves no trace in it.
        evaluate(std::string(c.focusFirst) + "; document.querySelector('[name=pw]').value = 'hunter2'; window.seen = []; true", main, true);
        auto error = await<std::optional<outside::Error>>(
            [&](auto done) { controller_->clearControls(std::vector<std::string>{*records[0].passwordElementID}, main, view_, done); });
        EXPECT_FALSE(error) << c.name;
        // Reads three facts as one string: the field's value, the focused element by identifier or
        // else by tag name, and the events. For the first row that gives "|u|focus keydown input
        // change blur", where nothing before the first bar means the field is empty.
        const Value seen = evaluate("document.querySelector('[name=pw]').value + '|' + (document.activeElement.id || document.activeElement.tagName) + '|' + "
                                    "window.seen.join(' ')", main, true);
        EXPECT_EQ(seen.asString() ? *seen.asString() : "<not a string>", std::string("|") + c.focusedAfter + "|" + c.events) << c.name;
    }
}

// Three password fields in one form take three different roles, which are told apart by their
// labels. The hidden input holds the account's name and stands first, so it must not upset the
// order of the others.
TEST_F(AutoFillPageTest, AChangePasswordFormNamesTheOldNewAndConfirmationFields) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(
        "<title>Account settings</title></head><body><h2>Change password</h2><form id=change action=/account/password method=post>"
        "<input type=hidden name=user value=alice>"
        "<label for=a>Current password</label><input id=a name=current type=password>"
        "<label for=b>New password</label><input id=b name=new1 type=password>"
        "<label for=c>Confirm new password</label><input id=c name=new2 type=password>"
        "<button>Change password</button></form></body>"));
    const FrameInfo main = open(server);
    auto records = forms(main);
    ASSERT_EQ(records.size(), 1u);
    const auto& form = records[0];
    EXPECT_EQ(form.formType, KRTAutoFillFormType::ChangePassword);
    // passwordElementID names the new password here, not the current one, which has an identifier
    // of its own. Code that fills a current password has to look at the form's type before it
    // chooses between them.
    ASSERT_TRUE(form.oldPasswordElementID && form.passwordElementID && form.confirmPasswordElementID);
    EXPECT_EQ(form.control(*form.oldPasswordElementID)->fieldName, "current");
    EXPECT_EQ(form.control(*form.passwordElementID)->fieldName, "new1");
    EXPECT_EQ(form.control(*form.confirmPasswordElementID)->fieldName, "new2");
    EXPECT_EQ(form.control(*form.oldPasswordElementID)->classification, "current-password");
    // The confirmation field is classified like the new password. Only the form's
    // confirmPasswordElementID tells the two apart.
    EXPECT_EQ(form.control(*form.confirmPasswordElementID)->classification, "new-password");
}

// Looks at one password-change form while it is partly filled by AutoFill, partly typed by the
// person and partly empty, and expects each control's record to say which of these it is. The edit
// at the end shows how a control loses its AutoFilled state.
TEST_F(AutoFillPageTest, TheFormMetadataOfAPasswordChangeTellsSecureAutoFilledNewPasswordFieldsAndTheirValues) {
    const FrameInfo main = openPage(
        "<title>Account settings</title></head><body><form action=/account/password method=post>"
        "<input id=user name=user autocomplete=username>"
        "<input id=current name=current type=password autocomplete=current-password>"
        "<input id=fresh name=fresh type=password autocomplete=new-password>"
        "<button>Change password</button></form></body>");
    // The request for an automatic password change is used throughout; the records compared below
    // are the ones made for it.
    auto records = forms(main, KRTFormMetadataRequestType::AutomaticPasswordChange);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].usernameElementID);
    // openPage keeps no server to ask, so the origin is cut from the frame's own address, which
    // ends in the slash of the root.
    const std::string origin = main.url.substr(0, main.url.size() - 1);
    auto filled = fill(main, origin, {{*records[0].usernameElementID, Value("alice@example.com")}});
    ASSERT_TRUE(filled.ok()) << filled.error().debugDescription();
    // Typed and not filled, so the field holds a value without counting as AutoFilled.
    typeInto("current", "Old-Secret-1", main);

    // Collected again, since the records above were made before the fill and the typing and would
    // still show empty fields.
    records = forms(main, KRTFormMetadataRequestType::AutomaticPasswordChange);
    ASSERT_EQ(records.size(), 1u);
    const KRTFormMetadata* form = &records[0];
    // One control's name, its three flags and its value. The rows stand in the order of the fields
    // in the page, which the loop below relies on when it walks both lists by index.
    struct Expected {
        const char* name;
        bool secure, autoFilled, newPassword;
        const char* value;
    };
    const Expected expected[] = {
        {"user", false, true, false, "alice@example.com"},
        {"current", true, false, false, "Old-Secret-1"},
        {"fresh", true, false, true, ""},
    };
    // Three controls for a form with three fields and a button: the button is not among the
    // reported ones. The ASSERT also keeps the loop within the bounds of both lists.
    ASSERT_EQ(form->controls.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& control = form->controls[i];
        const auto& want = expected[i];
        // Looks the control up again by its identifier, which shows that the form's index and its
        // list of controls agree.
        ASSERT_NE(records[0].control(control.controlUniqueID), nullptr);
        EXPECT_EQ(records[0].control(control.controlUniqueID)->fieldName, want.name);
        EXPECT_EQ(control.isSecureTextField, want.secure) << want.name;
        EXPECT_EQ(control.isAutoFilledTextField, want.autoFilled) << want.name;
        EXPECT_EQ(control.isNewPasswordField, want.newPassword) << want.name;
        EXPECT_EQ(control.value, want.value) << want.name;
    }
    // The typed password is in the control's value but must not be in the description, so that
    // printing a record does not print a secret. The record's description is therefore also fit to
    // appear in this failure message.
    EXPECT_EQ(form->description().find("Old-Secret-1"), std::string::npos) << form->description();

    // A field the person edits after AutoFill filled it is AutoFilled no longer.
    typeInto("user", "x", main);
    records = forms(main, KRTFormMetadataRequestType::AutomaticPasswordChange);
    ASSERT_EQ(records.size(), 1u);
    const auto& edited = *records[0].control(*records[0].usernameElementID);
    EXPECT_FALSE(edited.isAutoFilledTextField);
    // The insertion goes to the end of the filled value, so one more letter follows the address.
    // The mark ends although nearly all of the value still comes from AutoFill.
    EXPECT_EQ(edited.value, "alice@example.comx");
}

// A control's rectangle is in the view's points: its page rectangle scaled by the view's
// magnification (here a pinch of 2), then widened to whole points.
TEST_F(AutoFillPageTest, AControlsRectangleIsScaledByTheViewsMagnification) {
    LoopbackHTTPServer server;
    // Fixed numbers without a page margin: left 10.5, top 20.25, width 100 and height 30 including
    // the border. Doubled, the edges are 21, 40.5, 221 and 100.5; rounding outwards gives 21, 40,
    // 221 and 101, so the width is 200 and the height 61.
    server.setResponse("/", autoFillPageHTML(
        "<style>body{margin:0}</style></head><body><form><input id=user name=user placeholder=Username "
        "style='position:absolute;left:10.5px;top:20.25px;width:100px;height:30px;box-sizing:border-box'>"
        "<input name=pw type=password style='position:absolute;left:10px;top:80px'></form></body>"));
    const FrameInfo main = open(server);
    // Sets the magnification through the engine, as a pinch would, after the page has loaded. The
    // page's own layout and its CSS coordinates do not change by it.
    auto scaled = await<Result<std::string>>([&](auto done) { view_->rawCommand("Emulation.setPageScaleFactor", R"({"pageScaleFactor":2})", done); });
    ASSERT_TRUE(scaled.ok()) << scaled.error().debugDescription();
    std::string user;
    // Finds the field by name over all records, so the test does not depend on how the two fields
    // were grouped into forms.
    for (const auto& record : forms(main))
        for (const auto& c : record.controls)
            if (c.fieldName == "user") user = c.controlUniqueID;
    ASSERT_FALSE(user.empty());
    // Asks for the one control and not for its form; the pair holds the control first and the form
    // second, and either may be missing.
    auto pair = await<Result<KRTAutoFillJavaScriptInjectionController::ControlAndForm>>(
        [&](auto done) { controller_->metadataForControl(user, main, view_, done); });
    ASSERT_TRUE(pair.ok() && pair->first && pair->first->rect);
    // x 21 and y 40 (the floor of 21 and 40.5); the far edges 221 and 101 (the ceiling of 221 and 100.5).
    EXPECT_EQ(*pair->first->rect, (KRTAutoFillRect{21, 40, 200, 61}));
}

// Follows the two numbers a control keeps about its button: the type shown now and the type shown
// last. A request for a button that the control cannot take leaves both as they were.
TEST_F(AutoFillPageTest, TheAutoFillButtonShowsOnlyInAFocusedWideEnoughControl) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(
        "</head><body><form><input id=wide name=user placeholder=Username style='width:200px'>"
        "<input id=narrow name=code placeholder=ZIP style='width:60px'>"
        "<input id=pw name=pw type=password style='width:200px'><button>Sign in</button></form></body>"));
    const FrameInfo main = open(server);
    auto records = forms(main, KRTFormMetadataRequestType::Normal);
    ASSERT_EQ(records.size(), 1u);
    // Finds a control's identifier by its field name. A name that is missing adds a failure and
    // gives an empty identifier, which no control has.
    const auto idOf = [&](const char* name) {
        for (const auto& c : records[0].controls)
            if (c.fieldName == name) return c.controlUniqueID;
        ADD_FAILURE() << name;
        return std::string();
    };
    const auto show = [&](KRTAutoFillButtonType type, const std::string& id) {
        auto error = await<std::optional<outside::Error>>([&](auto done) { controller_->showAutoFillButtonOfType(type, id, main, view_, done); });
        EXPECT_FALSE(error) << error->debugDescription();
    };
    // Answers the current and the last button type as a pair, or -1 twice when the control cannot
    // be read, which no expected pair contains. The long literals match the type of the record's
    // fields, so that both ends of the conditional have one type.
    const auto buttons = [&](const std::string& id) {
        auto pair = await<Result<KRTAutoFillJavaScriptInjectionController::ControlAndForm>>(
            [&](auto done) { controller_->metadataForControl(id, main, view_, done); });
        EXPECT_TRUE(pair.ok() && pair->first);
        return pair.ok() && pair->first ? std::make_pair(pair->first->buttonType, pair->first->lastButtonType) : std::make_pair(-1L, -1L);
    };
    show(KRTAutoFillButtonType::Credentials, idOf("user"));
    // The request itself was answered without an error, yet both types are 0: without the focus
    // the button is neither shown nor remembered as shown.
    EXPECT_EQ(buttons(idOf("user")), std::make_pair(0L, 0L)) << "not focused";
    evaluate("document.getElementById('wide').focus(); true", main, true);
    show(KRTAutoFillButtonType::Credentials, idOf("user"));
    // The same request succeeds now that the field has the focus. The last type is still 0, since
    // no button was shown before this one.
    EXPECT_EQ(buttons(idOf("user")), std::make_pair(1L, 0L));
    show(KRTAutoFillButtonType::None, idOf("user"));
    // Taking the button away moves the shown type into the last one, so the pair is the reverse of
    // the one before.
    EXPECT_EQ(buttons(idOf("user")), std::make_pair(0L, 1L));
    evaluate("document.getElementById('narrow').focus(); true", main, true);
    // The focus has moved to this field, so only its width of 60 points can be the reason for the
    // refusal.
    show(KRTAutoFillButtonType::Credentials, idOf("code"));
    EXPECT_EQ(buttons(idOf("code")), std::make_pair(0L, 0L)) << "under 100 points wide";

    // The narrow field still has the focus and is found without its identifier, with the form that
    // it belongs to.
    auto focused = await<Result<KRTAutoFillJavaScriptInjectionController::ControlAndForm>>(
        [&](auto done) { controller_->metadataForFocusedElement(main, view_, done); });
    ASSERT_TRUE(focused.ok() && focused->first && focused->second);
    EXPECT_EQ(focused->first->fieldName, "code");
    EXPECT_EQ(focused->second->formID, records[0].formID);
}

// The engine draws the AutoFill button in the control given a button type; a press on it
// leaves the focus in the control and reaches the browser as the control's AutoFill request,
// and with the type "none" the button goes.
TEST_F(AutoFillPageTest, PressingTheEnginesAutoFillButtonAsksForAutoFillInItsControl) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML("</head><body><form><input id=u name=user placeholder=Username style='width:240px;height:30px'>"
                                             "<input name=pw type=password><button>Sign in</button></form></body>"));
    const FrameInfo main = open(server);
    auto records = forms(main, KRTFormMetadataRequestType::Normal);
    ASSERT_EQ(records.size(), 1u);
    // The user name field is the first in the form and so the first in the record.
    const std::string id = records[0].controls[0].controlUniqueID;
    evaluate("document.getElementById('u').focus(); true", main, true);
    // Waits until the focus has been handled, because a button is shown only in a focused control.
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return !recorder_->focused.empty(); }, 30s));
    // 30 points high, so the button's centre is 16 points in from the right edge. The point is
    // worked out from the field alone and stays valid while the button comes and goes.
    const std::string point = autoFillButtonPoint("u", main);
    // The point is a text "x,y", which serves as the two arguments of elementFromPoint. While the
    // field itself is the topmost element there, the comparison is true; a button drawn over it
    // makes it false.
    const std::string atPoint = "document.elementFromPoint(" + point + ") === document.getElementById('u')";
    EXPECT_EQ(evaluate(atPoint, main, true), Value(true)) << "no button before one is asked for";

    showAutoFillButtonOfType(KRTAutoFillButtonType::Credentials, id, main);
    EXPECT_EQ(evaluate(atPoint, main, true), Value(false)) << "the button covers the control's end";
    clickAt(point);
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return !recorder_->requested.empty(); }, 30s)) << "the press asked for nothing";
    // The request names the control that the button was drawn in, although the press itself hit
    // something that is not an element of the page's own markup.
    EXPECT_EQ(recorder_->requested[0].fieldName, "user");
    EXPECT_EQ(evaluate("document.activeElement === document.getElementById('u')", main, true), Value(true));

    showAutoFillButtonOfType(KRTAutoFillButtonType::None, id, main);
    EXPECT_EQ(evaluate(atPoint, main, true), Value(true)) << "the button went with the type none";
}

// A page without fields is the common case, and it must cost nothing: the controller answers from
// its first look at the frame, and the main scripts stay out of it.
TEST_F(AutoFillPageTest, AFrameWithNothingToFillAnswersEmptyWithoutLoadingTheScripts) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML("<title>News</title></head><body><p>No forms here.</p></body>"));
    const FrameInfo main = open(server);
    EXPECT_TRUE(forms(main).empty());
    // An action, unlike a question, cannot be answered with "nothing": blurring needs the scripts,
    // so it fails with an error that says they are not there.
    auto error = await<std::optional<outside::Error>>(
        [&](auto done) { controller_->blurControls({}, main, view_, done); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(KRTAutoFillJavaScriptInjectionControllerErrorDomain, static_cast<std::int64_t>(KRTAutoFillInjectionError::ScriptsNotLoaded)));
    // The question about the focused element succeeds with both halves empty. Callers must check
    // the pair's members and not only the result.
    auto focused = await<Result<KRTAutoFillJavaScriptInjectionController::ControlAndForm>>(
        [&](auto done) { controller_->metadataForFocusedElement(main, view_, done); });
    ASSERT_TRUE(focused.ok());
    EXPECT_FALSE(focused->first || focused->second);
    // The direct proof: the controller object of the main scripts is not defined in the AutoFill
    // world after three calls into the frame.
    EXPECT_EQ(evaluate("typeof formMetadataJSController", main), Value("undefined"));
}

// A frame whose only fillable element is a content-editable box gets the scripts when the box
// is an editable text box, and not otherwise.
TEST_F(AutoFillPageTest, AnEditableBoxBringsTheScriptsOnlyWhenItIsAnEditableTextBox) {
    struct Case {
        const char* box;
        bool loads;
    };
    // Taken together the rows show that both conditions are needed: the box has to be editable,
    // and it has to have the role of a text box. Dropping either leaves the scripts out, while a
    // box of several lines still counts.
    const Case cases[] = {
        {"<div contenteditable=true role=textbox>", true},
        {"<div contenteditable=true role=textbox aria-multiline=true>", true},
        {"<div contenteditable=false role=textbox>", false},
        {"<div contenteditable=true>", false},
        {"<div role=textbox>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        LoopbackHTTPServer server;
        server.setResponse("/", autoFillPageHTML(std::string("<title>Note</title></head><body>") + c.box + "Note</div></body>"));
        const FrameInfo main = open(server);
        // Called for its effect only: asking for the forms is what makes the controller look at
        // the frame and decide whether to load the scripts.
        forms(main);
        // A defined object has the type "object" and a missing one "undefined", so one expression
        // tells both outcomes apart.
        EXPECT_EQ(evaluate("typeof formMetadataJSController", main), Value(c.loads ? "object" : "undefined"));
    }
}

// Callers waiting on a frame's injection while its record is let go (the controller goes, or
// the main frame commits a new document) are answered NoResult there and then, and never a
// second time when the injection that was under way ends.
TEST_F(AutoFillPageTest, CallersWaitingOnADiscardedInjectionAreAnsweredOnceWithNoResult) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(kLoginPage));
    // Once the controller has been released the helpers that go through it cannot be used any
    // more, so that case can only be the last one.
    const bool controllerGoes[] = {false, true};  // the controller's going last: no controller is left after it
    for (const bool goes : controllerGoes) {
        SCOPED_TRACE(goes ? "the controller goes" : "the main frame commits");
        const FrameInfo main = open(server);
        // Two callers on one record; what each hears outlives the test should it come late.
        using Answers = std::vector<Result<std::vector<KRTFormMetadata>>>;
        // Each caller's answers live behind a shared pointer that its completion copies. A list
        // captured by reference would be gone if an answer came after the test's end.
        std::vector<std::shared_ptr<Answers>> answers{std::make_shared<Answers>(), std::make_shared<Answers>()};
        for (const auto& answered : answers)
            controller_->metadataForFormInFrame(main, view_, KRTFormMetadataRequestType::Normal, [answered](auto result) { answered->push_back(std::move(result)); });
        // The calls must return before they are answered; with answers already there, nothing
        // would be waiting when the record is discarded.
        ASSERT_TRUE(answers[0]->empty() && answers[1]->empty()) << "the probe is still under way";

        // The commit is only announced: no new page is loaded. The document is still the old one,
        // so the call for the forms further below finds the same page and has to inject into it
        // again.
        if (goes) controller_.reset();
        else controller_->didCommitLoadForMainFrame(*view_);
        for (const auto& answered : answers) {
            // Checked without running the scheduler in between, so the answers must have been
            // given within the call that discarded the record.
            ASSERT_EQ(answered->size(), 1u) << "answered at the discard";
            // An error, not an empty list: an empty list would tell the caller that the page holds
            // no forms.
            ASSERT_FALSE((*answered)[0].ok());
            EXPECT_TRUE((*answered)[0].error().is(KRTAutoFillJavaScriptInjectionControllerErrorDomain,
                                               static_cast<std::int64_t>(KRTAutoFillInjectionError::NoResult)));
        }

        // Let the injection that was under way end: the engine answers in order, so once a
        // later call into the frame has its answer, the earlier ones have had theirs.
        if (goes) {
            // Goes to the view directly, as there is no controller any more. When its answer is
            // in, the scheduler runs what is still queued, so a late second answer would have
            // reached the lists.
            evaluate("true", main);
            scheduler_->runUntilIdle();
        } else {
            EXPECT_EQ(forms(main, KRTFormMetadataRequestType::Normal).size(), 1u) << "the next call injects afresh";
        }
        for (const auto& answered : answers) EXPECT_EQ(answered->size(), 1u) << "answered once only";
    }
}

// Fills one six-digit code into three kinds of code entry: a single field, six boxes limited to
// one character each, and six boxes without a limit between which the page moves the focus itself.
// In each of them the page's text also says that the code came by text message, and to which
// number.
TEST_F(AutoFillPageTest, OneTimeCodeFieldsAreRecognisedWithTheirProvenanceAndTyped) {
    struct Case {
        const char* name;
        const char* fields;
        const char* readBack;
    };
    // Each row brings a script that reads the code back as one string. In the last row a box that
    // does not hold exactly one character gives a question mark, so a whole code typed into one
    // box cannot pass.
    const Case cases[] = {
        {"one field", "<label for=otp>Verification code</label><input id=otp name=otp inputmode=numeric maxlength=6>",
         "document.getElementById('otp').value"},
        {"six boxes",
         "<fieldset><legend>Enter the verification code</legend><input maxlength=1 type=tel><input maxlength=1 type=tel>"
         "<input maxlength=1 type=tel><input maxlength=1 type=tel><input maxlength=1 type=tel><input maxlength=1 type=tel></fieldset>",
         "Array.from(document.querySelectorAll('input[maxlength=\"1\"]')).map(i => i.value).join('')"},
        // Boxes of no set length that the page moves through itself: the typing follows the
        // focus, one character a box.
        {"boxes the page moves through",
         "<input class=box autocomplete=one-time-code inputmode=numeric><input class=box autocomplete=one-time-code inputmode=numeric>"
         "<input class=box autocomplete=one-time-code inputmode=numeric><input class=box autocomplete=one-time-code inputmode=numeric>"
         "<input class=box autocomplete=one-time-code inputmode=numeric><input class=box autocomplete=one-time-code inputmode=numeric>"
         "<script>const boxes = document.querySelectorAll('.box');"
         "boxes.forEach((b, i) => b.addEventListener('input', () => { if (b.value && boxes[i + 1]) boxes[i + 1].focus(); }));</script>",
         "Array.from(document.querySelectorAll('.box')).map(i => i.value.length === 1 ? i.value : '?').join('')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHTTPServer server;
        server.setResponse("/", autoFillPageHTML(std::string("<title>Two-step verification</title></head><body>"
                                                             "<p>We sent a code by text to (•••) •••-4321.</p><form action=/verify method=post>") +
                                                 c.fields + "<button>Verify</button></form></body>"));
        const FrameInfo main = open(server);
        auto records = forms(main);
        ASSERT_EQ(records.size(), 1u);
        // A pointer to the form's code controls, the first box first. The provenance and the
        // masked number are checked on that one.
        auto codes = records[0].oneTimeCodeControls();
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes[0]->dictionary.at("ProvenanceOfOneTimeCode").asInt64(), 2) << "text message";
        // The number is read from the sentence above the form and kept just as the page shows it,
        // dots included.
        EXPECT_EQ(*codes[0]->dictionary.at("MaskedPhoneNumberForOneTimeCode").asString(), "(•••) •••-4321");

        // Puts the focus into the first input before the fill. The boxes of the last row depend on
        // it, since there the typing goes on wherever the page moves the focus.
        evaluate("document.querySelector('input').focus(); true", main, true);
        auto result = await<Result<KRTAutoFillOneTimeCodeResult>>(
            [&](auto done) { controller_->autoFillFieldsWithOneTimeCode(main, view_, originOf(server), "804215", true, done); });
        ASSERT_TRUE(result.ok()) << result.error().debugDescription();
        // Says that the whole code is in the fields, which for the boxes means that all six
        // characters found a place. A caller may submit only on the answer checked next.
        EXPECT_TRUE(result->codeAppearsToHaveBeenFilledInItsEntirety);
        EXPECT_TRUE(result->shouldSubmit);
        EXPECT_EQ(text(c.readBack, main), "804215");
    }
}

// Six boxes of one look that the page neither limits to one character nor moves through: it
// keeps only the last character typed into a box. Typed into the first box, the code is lost;
// the boxes are then filled one character each.
TEST_F(AutoFillPageTest, ACodeThePageKeepsOneCharacterABoxOfIsTypedBoxByBox) {
    // The boxes have no maxlength, so nothing in the markup says that each takes a single
    // character. Only the page's handler, which cuts a box back to its last character, makes them
    // so.
    std::string boxes;
    for (int i = 0; i < 6; ++i) boxes += "<input class=box autocomplete=one-time-code inputmode=numeric style='width:2em'>";
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML("<title>Two-step verification</title></head><body><form action=/verify method=post><div>" +
                                             boxes + "</div><button>Verify</button></form>"
                                             "<script>document.querySelectorAll('.box').forEach((b) => b.addEventListener('input', () => {"
                                             " b.value = b.value.slice(-1); }));</script></body>"));
    const FrameInfo main = open(server);
    ASSERT_EQ(forms(main).size(), 1u);
    evaluate("document.querySelector('.box').focus(); true", main, true);
    // Typing the code into the first box would leave "5" there and five boxes empty. The fill has
    // to notice this from the result and then start again box by box.
    auto result = await<Result<KRTAutoFillOneTimeCodeResult>>(
        [&](auto done) { controller_->autoFillFieldsWithOneTimeCode(main, view_, originOf(server), "804215", true, done); });
    ASSERT_TRUE(result.ok()) << result.error().debugDescription();
    EXPECT_TRUE(result->codeAppearsToHaveBeenFilledInItsEntirety);
    EXPECT_EQ(text("Array.from(document.querySelectorAll('.box')).map(b => b.value || '?').join('')", main), "804215");
}

// What a page hears while a value is typed: Shift on its right-hand key around a capital, a
// tab named as the Tab key, and each insertion announced with the value it makes; a page that
// refuses every key still gets the value, cleared first and set whole. No change event comes
// after typing the page took.
TEST_F(AutoFillPageTest, TypingTellsThePageEachKeyAndAPageRefusingKeysGetsTheWholeValue) {
    LoopbackHTTPServer server;
    // The page logs into a list for each field. The user name field lets all keys through; the
    // password field cancels each keydown and starts with the value "old", so that clearing it can
    // be seen.
    server.setResponse("/", autoFillPageHTML(
        "<title>Sign in</title></head><body><form action=/s><input id=u name=user placeholder=Username>"
        "<input id=p name=pw type=password placeholder=Password value=old><button>Sign in</button></form>"
        "<script>window.heard = {u: [], p: []};"
        "for (const id of ['u', 'p']) { const f = document.getElementById(id), log = window.heard[id];"
        " f.addEventListener('keydown', (e) => { log.push(e.key + '/' + e.code + '/' + e.location); if (id === 'p') e.preventDefault(); });"
        " f.addEventListener('beforeinput', (e) => log.push('before:' + e.inputType + ':' + e.data));"
        " f.addEventListener('change', () => log.push('change')); }</script></body>"));
    const FrameInfo main = open(server);
    // The value has five characters, one for each kind of key: a capital, a tab, a small letter,
    // an accented capital and a character without case.
    ASSERT_NO_FATAL_FAILURE(fillTheSignInForm(server, main, "A\tbÉ中", "s3cret"));
    // Reads in the page's world, where the page's script keeps its lists.
    const auto heard = [&](const std::string& source) {
        Value v = evaluate(source, main, true);
        return v.asString() ? *v.asString() : "<not a string>";
    };
    // For each key there is an entry of key, code and location, where location 2 means the
    // right-hand one of two like keys. The announced data is the whole text so far and not the new
    // character: after the tab it is "A" and a tab. The characters without a key of their own have
    // the code "Unidentified".
    EXPECT_EQ(heard("window.heard.u.join(' ')"),
              "Shift/ShiftRight/2 A/KeyA/0 before:insertText:A Tab/Tab/0 before:insertText:A\t b/KeyB/0 before:insertText:A\tb "
              "Shift/ShiftRight/2 É/Unidentified/0 before:insertText:A\tbÉ 中/Unidentified/0 before:insertText:A\tbÉ中")
        << "a capital beyond the tables is shifted, a character without case is not";
    EXPECT_EQ(text("document.getElementById('u').value", main), "A\tbÉ中");
    // Keydown entries are filtered out, as they are all refused. The first change follows the
    // clearing of "old" and the second the insertion, so there are two changes here, where the
    // typed field has none.
    EXPECT_EQ(heard("window.heard.p.filter(e => e.startsWith('before') || e === 'change').join(' ')"),
              "before:deleteContentBackward:null change before:insertText:s3cret change")
        << "cleared, then the whole value at once";
    EXPECT_EQ(text("document.getElementById('p').value", main), "s3cret");
}

// A field that already shows its value is still focused, as a person would click into it, but
// nothing is typed into it.
TEST_F(AutoFillPageTest, AFieldAlreadyHoldingItsValueIsFocusedAndNotTyped) {
    LoopbackHTTPServer server;
    // The user name field is served with the same value that the fill brings, and the page notes
    // whether it was focused, keyed or edited.
    server.setResponse("/", autoFillPageHTML(
        "<title>Sign in</title></head><body><form action=/s><input id=u name=user placeholder=Username value=ann>"
        "<input id=p name=pw type=password placeholder=Password><button>Sign in</button></form>"
        "<script>window.heard = []; const u = document.getElementById('u');"
        "for (const type of ['focus', 'keydown', 'beforeinput']) u.addEventListener(type, () => window.heard.push(type));</script></body>"));
    const FrameInfo main = open(server);
    ASSERT_NO_FATAL_FAILURE(fillTheSignInForm(server, main, "ann", "s3cret"));
    const Value heard = evaluate("window.heard.join(' ')", main, true);
    // Only the focus is heard. A page that checks a field when it is left still gets its events,
    // while the value is not typed twice.
    EXPECT_EQ(heard.asString() ? *heard.asString() : "<not a string>", "focus");
    EXPECT_EQ(text("document.getElementById('u').value", main), "ann");
    EXPECT_EQ(text("document.getElementById('p').value", main), "s3cret");
}

// A character beyond the basic plane (two UTF-16 units) is keyed by its whole code point, not by
// its first unit; and an empty value, which any field already "shows", leaves a field as it is.
TEST_F(AutoFillPageTest, AKeyCarriesItsCharactersCodePointAndAnEmptyValueLeavesAFieldAlone) {
    // The page notes in the body's data the codes of the user name field's keys, and any key or
    // input event of the password field, which holds "old".
    const std::string noteEvents =
        "<script>const note = (entry) => { document.body.dataset.heard = ((document.body.dataset.heard || '') + ' ' + entry).trim(); };"
        "for (const type of ['keydown', 'keypress']) document.getElementById('u').addEventListener(type, (e) => note(type + ':' + e.keyCode + ':' + e.charCode));"
        "for (const type of ['keydown', 'beforeinput', 'input']) document.getElementById('p').addEventListener(type, () => note('p:' + type));</script>";
    // One character in four bytes of UTF-8, with the code point 128512. In a JavaScript string it
    // takes two units, the first of which is 55357.
    const std::string emoji = "\xF0\x9F\x98\x80";
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML("<title>Sign in</title></head><body><form action=/s><input id=u name=user placeholder=Username>"
                                             "<input id=p name=pw type=password placeholder=Password value=old><button>Sign in</button></form>" +
                                             noteEvents + "</body>"));
    const FrameInfo main = open(server);
    // The empty password goes through the same fill as the name. Its field holds "old", and no
    // event of that field may appear in the notes.
    ASSERT_NO_FATAL_FAILURE(fillTheSignInForm(server, main, "a" + emoji, ""));
    // Each key gives two entries of key code and character code. The keydown of "a" has the code
    // 65 of its key and no character, the keypress 97 twice. The last character has no key, so its
    // whole code point stands for the key as well; its first unit alone would have given 55357.
    EXPECT_EQ(text("document.body.dataset.heard", main), "keydown:65:0 keypress:97:97 keydown:128512:0 keypress:128512:128512");
    EXPECT_EQ(text("document.getElementById('u').value", main), "a" + emoji);
    EXPECT_EQ(text("document.getElementById('p').value", main), "old");
}

// A form's action says a code is asked for only in the part that differs from the page's own
// path, as that path is at each collection: once the page's address has moved to below the
// action, the same form's box of one character is no code field.
TEST_F(AutoFillPageTest, AFormActionNamesACodeOnlyWhereItDiffersFromThePageAddressOfTheMoment) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML("</head><body><form action=/verification-code method=post><input name=box maxlength=1>"
                                             "<button>Next</button></form></body>"));
    const FrameInfo main = open(server);
    // The code fields of the page's one form (none where the page has not one form).
    const auto codeFields = [&] {
        // Collects anew at each call, because the answer depends on the page's address at that
        // time. When the page does not have exactly one form the answer is empty, which equals
        // neither of the numbers expected below.
        const auto records = forms(main);
        return records.size() == 1 ? std::optional(records[0].oneTimeCodeControls().size()) : std::nullopt;
    };
    // At this point the page's path is "/", so nothing of the action "/verification-code" is
    // shared with it and its words count as evidence for the box.
    EXPECT_EQ(codeFields(), 1u) << "the action's path beyond the page's names a code";
    // Changes the address without loading anything: the document, the form and the scripts stay
    // the same, so only the address can explain a different answer.
    evaluate("history.pushState(null, '', '/verification-code/step'); true", main, true);
    EXPECT_EQ(codeFields(), 0u) << "the page's path now holds the whole action";
}

// A text area holding a whole document beside a sign-in form: the form is read, and focus in
// it is reported, with the long value left out.
TEST_F(AutoFillPageTest, ALongTextAreaCostsItsFormNothing) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(kPlainSignInPage));
    const FrameInfo main = open(server);
    // 600 times 1024 characters make 614400. The area is added by the page's script, and its
    // placeholder makes it a control worth reporting.
    evaluate("const notes = document.createElement('textarea'); notes.name = 'notes'; notes.placeholder = 'Company';"
             "notes.value = 'x'.repeat(600 * 1024);"
             "document.querySelector('form').append(notes); true", main, true);
    auto records = forms(main, KRTFormMetadataRequestType::Normal);
    ASSERT_EQ(records.size(), 1u);
    // The long value must not keep the fields beside it from being recognised.
    ASSERT_TRUE(records[0].usernameElementID && records[0].passwordElementID);
    bool sawNotes = false;
    for (const auto& c : records[0].controls) {
        // The area is reported as a control, but without its value. Looking for the missing key is
        // enough; sawNotes makes sure that the check took place at all.
        if (c.fieldName != "notes") continue;
        sawNotes = true;
        EXPECT_FALSE(c.dictionary.contains("ControlValue"));
    }
    EXPECT_TRUE(sawNotes);

    // A report of focus carries the whole form's record, so a long value in a neighbouring field
    // would make this message large even though the user name field is short.
    evaluate("document.getElementById('u').focus(); true", main, true);
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return !recorder_->focused.empty(); }, 30s)) << "the focus message is not refused for its size";
    EXPECT_EQ(recorder_->focused[0].controlUniqueID, *records[0].usernameElementID);
}

// Where a code was sent is read from the page's text: only a number shaped like a phone number
// counts, never an order or account number that merely has as many digits.
TEST_F(AutoFillPageTest, OnlyANumberShapedLikeAPhoneNumberIsTakenForWhereACodeWasSent) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML("<title>Verify</title></head><body><p>Order 20231230 ships today.</p>"
                                             "<form action=/verify method=post><label for=otp>Verification code</label>"
                                             "<input id=otp name=otp inputmode=numeric maxlength=6><button>Verify</button></form></body>"));
    const FrameInfo main = open(server);
    auto records = forms(main);
    ASSERT_EQ(records.size(), 1u);
    auto codes = records[0].oneTimeCodeControls();
    // The field is recognised as a code field, and only the number is missing from its record; the
    // test would say nothing if the field had not been recognised.
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_FALSE(codes[0]->dictionary.contains("MaskedPhoneNumberForOneTimeCode")) << "an order number is no phone number";

    // A text, and the number to be found in it, spelled as in the text. A null pointer stands for
    // none.
    struct Case {
        const char* text;
        const char* number;  // none: no phone number in the text
    };
    // The rows show what gives a number its shape: groups with separators, a leading plus, or ten
    // digits standing alone. Eight digits of a date, digits that run into letters or into an
    // address, four digits and nineteen digits are all refused.
    const Case cases[] = {
        {"we texted a code to +1 555 010 4477.", "+1 555 010 4477"},
        {"sent by text to (•••) •••-4321", "(•••) •••-4321"},
        {"sent to ***-***-4321 by text", "***-***-4321"},
        {"sent to 555.010.4477", "555.010.4477"},
        {"call 5550104477 for help", "5550104477"},
        {"order 20231230 ships today", nullptr},
        {"reference 1234567 and invoice 7654321", nullptr},
        {"customer 12345678abc", nullptr},
        {"account inv1234567890", nullptr},
        {"write to help@5550104477.example", nullptr},
        {"+1 234", nullptr},
        {"+1 234 567 890 123 456 789", nullptr},
        {"© 2026 example, call +1 555 010 4477\nor (555) 010-4478", "(555) 010-4478"},
    };
    for (const auto& c : cases) {
        // Passed as an argument and not written into the script, so that line breaks and quotation
        // marks in a row need no escaping.
        Value::Dictionary arguments;
        arguments["text"] = Value(c.text);
        Value found = call("return FormMetadataJS.firstPhoneNumber(text);", arguments, main);
        // Three outcomes are told apart: a string, null for no number, and anything else, which is
        // printed as it is and so cannot pass for either.
        const std::string got = found.asString() ? *found.asString() : found.isNull() ? "<none>" : found.debugDescription();
        EXPECT_EQ(got, c.number ? c.number : "<none>") << c.text;
    }
}

// A field that asks for an e-mail address is classified "email" even where the form takes it
// as its user name; a user name that is no e-mail address stays "username".
TEST_F(AutoFillPageTest, AUserNameFieldAskingForAnEmailAddressIsClassifiedAsEmail) {
    // The field of a form's user name and its expected classification. Both rows use the same
    // name, "login", so the type, the token and the placeholder decide.
    struct Case {
        const char* field;
        const char* classification;
    };
    const Case cases[] = {
        {"<input id=user name=login type=email autocomplete=email placeholder=Email>", "email"},
        {"<input id=user name=login autocomplete=username placeholder=Username>", "username"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        LoopbackHTTPServer server;
        server.setResponse("/", autoFillPageHTML(std::string("<title>Sign in</title></head><body><form action=/session method=post>") + c.field +
                                                 "<input name=pw type=password placeholder=Password><button>Sign in</button></form></body>"));
        const FrameInfo main = open(server);
        auto records = forms(main);
        ASSERT_EQ(records.size(), 1u);
        ASSERT_TRUE(records[0].usernameElementID);
        // The field remains the form's user name in both rows. The classification only adds that
        // an e-mail address is wanted, so code looking for the user name must use the form's
        // identifier and not the word "username".
        EXPECT_EQ(records[0].control(*records[0].usernameElementID)->fieldName, "login");
        EXPECT_EQ(records[0].control(*records[0].usernameElementID)->classification, c.classification);
        EXPECT_EQ(records[0].control(*records[0].passwordElementID)->classification, "current-password");
    }
}

// Two forms with radio groups of the same name are two groups: clearing one form's choice
// leaves the other's, and a fill picks only among its own form's buttons.
TEST_F(AutoFillPageTest, ClearingAndFillingARadioGroupStayInItsOwnForm) {
    LoopbackHTTPServer server;
    // Makes the same form twice under two identifiers. The radio buttons have the same name and
    // the same values, so nothing but their form keeps the groups apart.
    const auto group = [](const char* id) {
        return std::string("<form id=") + id + " action=/" + id + "><input name=email type=email placeholder=Email>"
               "<label><input type=radio name=plan value=a>A</label><label><input type=radio name=plan value=b>B</label>"
               "<button>Go</button></form>";
    };
    server.setResponse("/", autoFillPageHTML("<title>Plans</title></head><body>" + group("one") + group("two") + "</body>"));
    const FrameInfo main = open(server);
    // A different choice is made in each form, so a mistake between the two groups shows in either
    // direction.
    evaluate("document.querySelector('#one [value=a]').checked = true; document.querySelector('#two [value=b]').checked = true; true", main, true);
    auto records = forms(main);
    ASSERT_EQ(records.size(), 2u);
    // Answers the first button of the form's group. Its identifier stands for the whole group in
    // clearing and filling alike, whichever of the buttons is checked or wanted.
    const auto radioOf = [](const KRTFormMetadata& form) {
        for (const auto& c : form.controls)
            if (c.fieldName == "plan") return c.controlUniqueID;
        ADD_FAILURE() << "no radio button in form " << form.formID;
        return std::string();
    };
    // Lists all four buttons as form, value and a star where checked, for example "twob*", so that
    // one comparison covers both groups.
    const auto checked = [&] {
        return text("Array.from(document.querySelectorAll('input[type=radio]')).map(b => b.form.id + b.value + (b.checked ? '*' : '')).join(' ')", main);
    };
    // The identifier passed is that of the first form's button "a". Its own group loses its
    // choice, and the second form keeps its "b".
    auto error = await<std::optional<outside::Error>>([&](auto done) { controller_->clearControls(std::vector<std::string>{radioOf(records[0])}, main, view_, done); });
    EXPECT_FALSE(error) << error->debugDescription();
    EXPECT_EQ(checked(), "onea oneb twoa twob*");

    // The button is clicked as a person would, at its centre; a page that cancels one of the
    // events stops the rest of the click, and the button is checked all the same.
    evaluate("window.seen = [];"
             "for (const b of document.querySelectorAll('input[type=radio]'))"
             " for (const t of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click', 'input', 'change'])"
             "  b.addEventListener(t, (e) => { window.seen.push(b.form.id + b.value + ':' + t + (e.isPrimary ? '/primary' : ''));"
             "   if (b.form.id === 'one' && t === 'mousedown') e.preventDefault(); });"
             "true", main, true);
    // The value names the button by its `value` attribute, so "a" checks the button "a" of the
    // second form and takes the check from "b" there.
    Value::Dictionary values;
    values[radioOf(records[1])] = Value("a");
    auto filled = fill(main, originOf(server), values);
    ASSERT_TRUE(filled.ok()) << filled.error().debugDescription();
    EXPECT_EQ(checked(), "onea oneb twoa* twob");
    const auto seen = [&] {
        // splice(0) returns the list and empties it, so the second fill is compared without the
        // events of the first.
        Value v = evaluate("window.seen.splice(0).join(' ')", main, true);
        return v.asString() ? *v.asString() : std::string();
    };
    // Only the pointer events carry isPrimary. After the click the button reports an input and a
    // change, as it does for a person.
    EXPECT_EQ(seen(), "twoa:pointerdown/primary twoa:mousedown twoa:pointerup/primary twoa:mouseup twoa:click twoa:input twoa:change");
    EXPECT_EQ(text("FormMetadataJS.autoFilledMarks.get(document.querySelector('#two [value=a]')) || 'none'", main), "filled");

    values.clear();
    // Uses the identifier of the group's first button, "a", with the value "b": the other button
    // of the same group must be the one checked.
    values[radioOf(records[0])] = Value("b");
    filled = fill(main, originOf(server), values);
    ASSERT_TRUE(filled.ok()) << filled.error().debugDescription();
    EXPECT_EQ(checked(), "onea oneb* twoa* twob");
    // The page cancels the mousedown in this form, so the pointer is not released and no click
    // follows. The input and the change are still reported, because the button has been checked
    // without them.
    EXPECT_EQ(seen(), "oneb:pointerdown/primary oneb:mousedown oneb:input oneb:change");
}

// Values for a form go to the page as they are: a text is typed, a select takes the option
// that one of its synonyms names, and a select none of whose options is named keeps its choice.
TEST_F(AutoFillPageTest, ASelectIsFilledFromTheSynonymsOfItsValue) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML("<title>Payment</title></head><body><form action=/pay>"
                                             "<input name=holder placeholder='Name on card'>"
                                             "<select name=month><option>Month</option><option>January</option><option>February</option>"
                                             "<option>March</option></select>"
                                             "<select name=year><option>Year</option><option>2030</option><option>2031</option></select>"
                                             "<button>Pay</button></form></body>"));
    const FrameInfo main = open(server);
    // Filled from whichever form the controls are in, so the test can name fields instead of
    // positions.
    std::map<std::string, std::string> idOf;  // field name to control identifier
    std::optional<std::int64_t> formID;
    for (const auto& form : forms(main)) {
        // The loop expects a single form: at a second one formID already has a value and the check
        // fails.
        EXPECT_FALSE(formID) << "one form";
        formID = form.formID;
        for (const auto& c : form.controls) idOf[c.fieldName] = c.controlUniqueID;
    }
    ASSERT_TRUE(formID && idOf.contains("holder") && idOf.contains("month") && idOf.contains("year"));

    // The form record here is built by hand with nothing but its identifier, as only the values
    // matter. A plain text and a list of synonyms are the two kinds of value, and
    // controlIDsToValuesForPage puts both into the shape that the page takes.
    const KRTAutoFillValuesForFilling values(KRTAutoFillFrameAssociatedFormMetadata(main, KRTFormMetadata::make(*formID, 0, 0, {})),
        {{idOf["holder"], std::string("Ada Lovelace")},
         {idOf["month"], std::vector<std::string>{"3", "Mar", "March"}},
         {idOf["year"], std::vector<std::string>{"2029", "29"}}});
    auto filled = fill(main, originOf(server), values.controlIDsToValuesForPage());
    ASSERT_TRUE(filled.ok()) << filled.error().debugDescription();
    // The month's list finds its option by the full name. None of the year's options is 2029 or
    // 29, so the select still shows its first option, "Year", and the fill as a whole succeeds.
    EXPECT_EQ(text("const f = document.forms[0]; [f.holder.value, f.month.value, f.year.value].join('|')", main), "Ada Lovelace|March|Year");
}

// A generated password goes in while the person keeps using the page: the page reports the
// fill's own focus moves as it reports the others.
TEST_F(AutoFillPageTest, AGeneratedPasswordFillReportsItsOwnFocusMovesAndThePages) {
    LoopbackHTTPServer server;
    // Somebody else than the fill moves the focus while the fill types its first field.
    server.setResponse("/", signUpPage("document.getElementById('pw').addEventListener('keydown', () => {"
                                       " if (!window.moved) { window.moved = true; setTimeout(() => document.getElementById('email').focus(), 0); } });"));
    const FrameInfo main = open(server);
    auto records = forms(main);
    ASSERT_EQ(records.size(), 1u);
    const auto& form = records[0];
    ASSERT_TRUE(form.passwordElementID && form.confirmPasswordElementID && form.usernameElementID);

    // Kept in an optional and not awaited, because the state right after the call has to be looked
    // at while the fill is still under way.
    std::optional<Result<KRTAutoFillPasswordFillResult>> filled;
    controller_->autoFillControlsInForm(main, view_, originOf(server), form.formID, std::nullopt, "Abcd-efgh-1234", false,
                                      [&](auto result) { filled = std::move(result); });
    EXPECT_FALSE(controller_->isCurrentlyFilling()) << "the browser's fill guard stays down";
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return filled.has_value(); }, 30s));
    ASSERT_TRUE(filled->ok()) << filled->error().debugDescription();
    // Both fields hold the whole password although the focus went elsewhere in the middle of the
    // first one.
    EXPECT_EQ(text("document.getElementById('pw').value + '|' + document.getElementById('pw2').value", main), "Abcd-efgh-1234|Abcd-efgh-1234");
    EXPECT_EQ(evaluate("window.moved === true", main, true), Value(true));

    // Looks through all reports and not only the latest, since the fill's moves and the page's
    // move may arrive in any order.
    const auto focusedOn = [&](const std::string& id) {
        return std::any_of(recorder_->focused.begin(), recorder_->focused.end(), [&](const auto& control) { return control.controlUniqueID == id; });
    };
    EXPECT_TRUE(scheduler_->runUntilRealtime([&] { return focusedOn(*form.passwordElementID); }, 30s)) << "the fill's own focus move is reported";
    EXPECT_TRUE(scheduler_->runUntilRealtime([&] { return focusedOn(*form.usernameElementID); }, 30s)) << "the page's focus move is reported";
}

// Grouping and typing on pages that make it hard: each row is one page, with the form types
// its logical forms must get, in order.
TEST_F(AutoFillPageTest, LogicalFormsAndTheirTypesOnAwkwardPages) {
    // A page, the types of its forms in order, and one optional check of a field's role in the
    // first form. Comparing the whole list of types also fixes how many forms the fields were
    // grouped into.
    struct Case {
        const char* name;
        const char* page;
        std::vector<KRTAutoFillFormType> types;
        const char* check;  // a field name the first form must report, and as what ("username", "password" or
                            // "old"; "username:-": no user name)
    };
    using T = KRTAutoFillFormType;
    // Many rows come in pairs that differ in one detail, and the detail decides: help with a
    // forgotten password before or after the form's button, a hidden input with a name or with
    // "true", a claim of the current password with or without a validation pattern. When a rule
    // changes, the neighbouring row shows what must stay as it was.
    const Case cases[] = {
        {"an import form is never filled",
         "<title>Import</title></head><body><form id=account-import-form><input name=user placeholder=Username>"
         "<input name=pw type=password placeholder=Password><button>Sign in</button></form></body>",
         {T::NonAutoFillable}, ""},
        {"sign-in fields outside forms, then a newsletter field far below",
         "<title>Home</title></head><body><div><input name=user placeholder=Username style='display:block'>"
         "<input name=pw type=password placeholder=Password style='display:block;margin-top:20px'><button>Sign in</button></div>"
         "<div style='margin-top:300px'><input name=newsletter type=email placeholder='Your email for our newsletter'>"
         "<button>Subscribe</button></div></body>",
         {T::AutoFillableLogin, T::AutoFillableStandard}, "username:user"},
        {"a lone password field that is the current one",
         "<title>Settings</title></head><body><h2>Change password</h2><form action=/change>"
         "<label for=c>Current password</label><input id=c name=current type=password><button>Change</button></form></body>",
         {T::ChangePassword}, "old:current"},
        {"a lone e-mail field with a forgot-email link",
         "<title>Sign in to Example</title></head><body><form action=/next><label for=e>Email</label><input id=e name=email type=email>"
         "<a href=/forgot>Forgot email?</a><button>Next</button></form></body>",
         {T::AutoFillableLogin}, "username:email"},
        {"an ASP.NET page's one form holds a sign-in and a newsletter section",
         "<title>Portal</title></head><body><form id=aspnetForm action=/default.aspx>"
         "<input type=hidden name=__VIEWSTATE id=__VIEWSTATE value=x>"
         "<div><input id=ctl00_Login_user name=ctl00$Login$user placeholder=Username>"
         "<input id=ctl00_Login_pw name=ctl00$Login$pw type=password placeholder=Password>"
         "<input type=submit id=ctl00_Login_go value='Sign in'></div>"
         "<div style='margin-top:300px'><input id=ctl00_News_email name=ctl00$News$email type=email placeholder='Your email for our newsletter'>"
         "<input type=submit id=ctl00_News_go value=Subscribe></div></form></body>",
         {T::AutoFillableLogin, T::AutoFillableStandard}, "username:ctl00$Login$user"},
        {"an ASP.NET form's sections leave out a field the person cannot see",
         "<title>Portal</title></head><body><form id=aspnetForm action=/default.aspx>"
         "<input type=hidden name=__VIEWSTATE id=__VIEWSTATE value=x>"
         "<div><input id=ctl00_Login_user name=ctl00$Login$user placeholder=Username>"
         "<input id=ctl00_Login_pw name=ctl00$Login$pw type=password placeholder=Password>"
         "<input type=submit id=ctl00_Login_go value='Sign in'></div>"
         "<input id=ctl00_Trap_email name=ctl00$Trap$email type=email placeholder=Email style='visibility:hidden'></form></body>",
         {T::AutoFillableLogin}, "username:ctl00$Login$user"},
        {"a user name form directly above its password form",
         "<title>Welcome</title></head><body><form action=/login style='width:300px'><input name=user placeholder=Username></form>"
         "<form action=/login style='width:300px'><input name=pw type=password placeholder=Password><button>Sign in</button></form></body>",
         {T::AutoFillableLogin}, "username:user"},
        {"three password fields of three lengths, labelled as no new password and confirmation",
         "<title>Account</title></head><body><form action=/a><input name=a type=password maxlength=8>"
         "<input name=b type=password maxlength=12><input name=c type=password maxlength=20><button>Go</button></form></body>",
         {T::NonAutoFillable}, ""},
        {"the same after a user name field",
         "<title>Account</title></head><body><form action=/a><input name=user placeholder=Username><input name=a type=password maxlength=8>"
         "<input name=b type=password maxlength=12><input name=c type=password maxlength=20><button>Go</button></form></body>",
         {T::NonAutoFillable}, ""},
        {"a new password and its confirmation of differing lengths after the current one",
         "<title>Account</title></head><body><form action=/a><input name=user placeholder=Username>"
         "<input name=old type=password placeholder='Current password' maxlength=8><input name=new type=password placeholder='New password' maxlength=12>"
         "<input name=again type=password placeholder='Confirm password' maxlength=20><button>Go</button></form></body>",
         {T::ChangePassword}, "username:user"},
        {"a password step with the account's name in a hidden input",
         "<title>Sign in</title></head><body><form action=/login><input type=hidden name=username value=alice>"
         "<label>Password <input name=pw type=password></label><button>Sign in</button></form></body>",
         {T::AutoFillableLogin}, "username:username"},
        {"a hidden input that holds no name",
         "<title>Sign in</title></head><body><form action=/login><input type=hidden name=username value=true>"
         "<label>Password <input name=pw type=password></label><button>Sign in</button></form></body>",
         {T::AutoFillableLogin}, "username:-"},
        {"a password step that says nothing, with the account's e-mail hidden, is a new account",
         "<title>Step 2</title></head><body><form action=/next><input type=hidden name=user_email value=alice@example.com>"
         "<label>Password <input name=pw type=password></label><button>Continue</button></form></body>",
         {T::NewAccount}, "username:user_email"},
        {"a save button the person cannot see says nothing of a change",
         "<title>Account</title></head><body><form action=/a><input name=user placeholder=Username>"
         "<input name=pw type=password placeholder=Password><button>Go</button><button style='display:none'>Save</button></form></body>",
         {T::AutoFillableLogin}, "username:user"},
        {"a user name asked for to sign up is no sign-in step",
         "<title>Sign in</title></head><body><form action=/next><label>User name to sign up <input name=who></label>"
         "<button>Next</button></form></body>",
         {T::AutoFillableStandard}, ""},
        {"fields outside forms that touch, parted by the page's header",
         "<title>Shop</title></head><body><header><input name=q placeholder=Search style='display:block;margin:0'></header>"
         "<main><input name=user placeholder=Username style='display:block;margin:0'>"
         "<input name=pw type=password placeholder=Password style='display:block;margin:0'></main></body>",
         {T::AutoFillableStandard, T::AutoFillableLogin}, ""},
        {"a dialog's sign-in fields and a field after the dialog",
         "<title>Shop</title></head><body><div role=dialog><input name=user placeholder=Username>"
         "<input name=pw type=password placeholder=Password></div><input name=news type=email placeholder='Your email'></body>",
         {T::AutoFillableLogin, T::AutoFillableStandard}, "username:user"},
        {"a lone e-mail field outside forms with help further down in its own box",
         "<title>Welcome</title></head><body><div><div><label>Email <input name=email type=email></label></div>"
         "<ul><li><a href=/forgot>Forgot email?</a></li></ul><button>Next</button></div></body>",
         {T::AutoFillableLogin}, "username:email"},
        {"a lone e-mail field followed by a plain button offering help with a forgotten e-mail",
         "<title>Welcome</title></head><body><form action=/next><label>Email <input name=email type=email></label>"
         "<input type=button value='Forgot email?'><button>Next</button></form></body>",
         {T::AutoFillableLogin}, "username:email"},
        {"what a password must have, said only above the field, says nothing of it",
         "<title>Sign in</title></head><body><form action=/s><p>Your password must have at least 8 characters</p>"
         "<label>Password <input name=pw type=password></label><button>Continue</button></form></body>",
         {T::AutoFillableLogin}, ""},
        {"what a password must have, said only past the form's button, says nothing of it",
         "<title>Sign in</title></head><body><form action=/s><label>Password <input name=pw type=password></label>"
         "<button>Continue</button><p>Your password must have at least 8 characters</p></form></body>",
         {T::AutoFillableLogin}, ""},
        {"a password field labelled for a change after a user name",
         "<title>Account</title></head><body><form action=/a><input name=user placeholder=Username>"
         "<label>Change your password <input name=pw type=password></label><button>Go</button></form></body>",
         {T::ChangePassword}, "username:user"},
        {"a photo's tagging box is no sign-in step",
         "<title>Sign in</title></head><body><div class='photo-tagging'><form action=/tag><label>Username <input name=who></label>"
         "<button>Tag</button></form></div></body>",
         {T::AutoFillableStandard}, ""},
        {"a card's security code drawn as dots is no password",
         "<title>Checkout</title></head><body><form action=/pay><label>Card number <input name=card autocomplete=cc-number></label>"
         "<label>CVC <input name=cvc type=password maxlength=4 autocomplete=cc-csc></label><button>Pay</button></form></body>",
         {T::AutoFillableStandard}, "password:-"},
        {"a help link drawn in a picture after the field is no help for it",
         "<title>Welcome</title></head><body><form action=/next><label>Email <input name=email type=email></label>"
         "<svg width=200 height=30><a href=/forgot><text x=0 y=20>Forgot email?</text></a></svg><button>Next</button></form></body>",
         {T::AutoFillableStandard}, "username:-"},
        {"a help link within a picture's text right after the field is no help for it",
         "<title>Welcome</title></head><body><form action=/next><input name=email type=email placeholder=Email>"
         "<svg width=200 height=30><text x=0 y=20><a href=/forgot>Forgot email?</a></text></svg><button>Next</button></form></body>",
         {T::AutoFillableStandard}, "username:-"},
        {"a help link below a list after the form is no help for its field",
         "<title>Welcome</title></head><body><form action=/news><label>Email <input name=email type=email></label>"
         "<button>Subscribe</button></form><ul><li><a href=/forgot>Forgot email?</a></li></ul></body>",
         {T::AutoFillableStandard}, "username:-"},
        {"a help link after the form within the dialog that holds it",
         "<title>Welcome</title></head><body><div role=dialog><form action=/next><label>Email <input name=email type=email></label>"
         "<button>Next</button></form><p><a href=/forgot>Forgot email?</a></p></div></body>",
         {T::AutoFillableLogin}, "username:email"},
        {"a current-password claim on a field held to the page's pattern is not taken",
         "<title>Account</title></head><body><form action=/a><input name=user placeholder=Username>"
         "<input name=first type=password autocomplete=current-password data-val-regex-pattern='.{8,}'>"
         "<input name=second type=password autocomplete=new-password><button>Go</button></form></body>",
         {T::NewAccount}, "old:-"},
        {"a current-password claim on a plain field is taken",
         "<title>Account</title></head><body><form action=/a><input name=user placeholder=Username>"
         "<input name=first type=password autocomplete=current-password>"
         "<input name=second type=password autocomplete=new-password><button>Go</button></form></body>",
         {T::ChangePassword}, "password:second"},
        {"the page's one main heading, below the form, speaks for it when nothing near it does",
         "<title>Welcome</title></head><body><div><div><div><form action=/s><label>Password <input name=pw type=password></label>"
         "<button>Continue</button></form></div></div></div><h1>Sign in</h1></body>",
         {T::AutoFillableLogin}, "password:pw"},
        {"help with a forgotten password before the form's button says nothing of signing in with a lone confirmation field",
         "<title>Sign in</title></head><body><form action=/s><label>Confirm password <input name=pw type=password></label>"
         "<a href=/forgot>Forgot password?</a><button>Sign in</button></form></body>",
         {T::ChangePassword}, ""},
        {"the same help after the form's button speaks for signing in",
         "<title>Sign in</title></head><body><form action=/s><label>Confirm password <input name=pw type=password></label>"
         "<button>Sign in</button><a href=/forgot>Forgot password?</a></form></body>",
         {T::AutoFillableLogin}, ""},
        {"help with a forgotten password after the form's button outweighs its words of a change for a lone password field",
         "<title>Welcome</title></head><body><form action=/s><label>Password <input name=pw type=password></label>"
         "<a href=/terms>Terms</a><button>Continue</button><a href=/forgot>Forgot password?</a></form></body>",
         {T::AutoFillableLogin}, "password:pw"},
        {"a lone field claiming the current password, with nothing else said of it, is not filled",
         "<title>Step 2</title></head><body><form action=/next><input name=pw type=password autocomplete=current-password placeholder=Password>"
         "<button>Continue</button></form></body>",
         {T::NonAutoFillable}, ""},
        {"what a password must have, said after a lone confirmation field outside forms, speaks for a change",
         "<title>Account</title></head><body><div><label>Confirm password <input name=pw type=password></label>"
         "<p>Your password must have at least 8 characters</p><button>Enter your password to sign in</button></div></body>",
         {T::ChangePassword}, ""},
        {"an expiry year drawn as dots is no password, even beside a user name",
         "<title>Sign in</title></head><body><form action=/s><input name=user placeholder=Username>"
         "<input name=year type=password autocomplete=cc-exp-year><button>Sign in</button></form></body>",
         {T::AutoFillableStandard}, "password:-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHTTPServer server;
        server.setResponse("/", autoFillPageHTML(c.page));
        const FrameInfo main = open(server);
        auto records = forms(main);
        std::vector<T> types;
        // Gathers the types of every record, so a form too many or too few fails the comparison
        // just as a wrong type does.
        for (const auto& r : records) types.push_back(r.formType);
        EXPECT_EQ(types, c.types);
        const std::string check = c.check;
        // Without a check or without a form there is nothing more to look at; the missing form has
        // already failed the comparison of types.
        if (check.empty() || records.empty()) continue;
        // Splits "username:email" at the colon into the role and the field's name.
        const auto colon = check.find(':');
        const std::string role = check.substr(0, colon), field = check.substr(colon + 1);
        // Any word other than the first two stands for the old password, so a misspelled role in a
        // row would be read as "old".
        const auto& id = role == "username" ? records[0].usernameElementID
                         : role == "password" ? records[0].passwordElementID
                                              : records[0].oldPasswordElementID;
        // A dash demands that the form names no field for the role.
        if (field == "-") {
            EXPECT_FALSE(id) << role;
            continue;
        }
        // Adds a failure and goes on, where an ASSERT would end the test and leave the later pages
        // untried.
        if (!id) {
            ADD_FAILURE() << role;  // and on to the next case
            continue;
        }
        EXPECT_EQ(records[0].control(*id)->fieldName, field);
        // A row that names an old password is one whose form has a current password alone, so no
        // new password may be named beside it.
        if (role == "old") {
            EXPECT_FALSE(records[0].passwordElementID);
        }
    }
}

// What a control is taken to ask for, read from every source around it: the part of its name
// its neighbour does not share, a select's caption option, an ancestor's accessibility label,
// the framework's control name, the cell above it in a table, and the words of a placeholder
// only where they stand as words. Several sources vote; page text is read nearest first and
// only so far.
TEST_F(AutoFillPageTest, LabelMatchesOfControlsComeFromEverySourceAndAreChosenByVote) {
    // The fields of a form and the label words each control was matched by, written as one line of
    // "name=words" pairs.
    struct Case {
        const char* name;
        const char* form;
        const char* expected;  // each control's name and the label words it was matched by ("-": none)
    };
    // The word "City" stands before 100 and then 700 other characters, so more than 800 characters
    // lie between it and the field. It must be too far away to count as the field's label.
    const std::string longText = "<p>City " + std::string(100, 'y') + " " + std::string(700, 'x') + "</p><input name=f1>";
    const Case cases[] = {
        {"names sharing a prefix are read on the rest",
         "<input name=contact_phone_city><input name=contact_phone_state>", "contact_phone_city=city,contact_phone_state=state"},
        {"a name and a placeholder outvote an accessibility label",
         "<input name=city aria-label='Postal code' placeholder=Town>", "city=city"},
        {"a part name wins over the whole it belongs to", "<input name=name placeholder='First name'>", "name=first name"},
        {"a select's caption option",
         "<select name=s1><option value=''>- Country -</option><option value=no>Norway</option></select>"
         "<select name=s2><option value=''>Norway</option><option value=cl>Chile</option></select>",
         "s1=country,s2=-"},
        {"an ancestor's accessibility label, unless hidden from accessibility",
         "<div aria-label='Postal code'><span><input name=f1></span></div>"
         "<div aria-hidden=true aria-label='Postal code'><input name=f2></div>",
         "f1=postal code,f2=-"},
        {"a lone label beside the control", "<div><label>Town</label><input name=f1></div>", "f1=town"},
        {"the framework's control name", "<input name=f1 formcontrolname=lastName>", "f1=last name"},
        {"a word must end where a word ends, and may begin inside one",
         "<input name=f1 placeholder='Countryside retreat'><input name=f2 placeholder=Homecountry>", "f1=-,f2=country"},
        {"the cell above a control in a table",
         "<table><tr><td>City</td><td>Postal code</td></tr><tr><td><input name=f1></td><td><input name=f2></td></tr></table>",
         "f1=city,f2=postal code"},
        {"page text far before a control is not read", longText.c_str(), "f1=-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each control is asked for, also those without a label, since a control left out of the
        // record could not show that it matched nothing.
        auto records = formsOfPageWithEveryControl(std::string("<title>Details</title></head><body><form action=/details>") + c.form +
                                   "<button>Save</button></form></body>");
        ASSERT_EQ(records.size(), 1u);
        std::string got;
        for (const auto& control : records[0].controls) {
            // The key is missing when nothing matched, and a value that is not a string counts as
            // no match as well; both are written as a dash.
            const auto label = control.dictionary.find("AddressBookLabel");
            const bool matched = label != control.dictionary.end() && label->second.asString();
            got += (got.empty() ? "" : ",") + control.fieldName + "=" + (matched ? *label->second.asString() : "-");
        }
        EXPECT_EQ(got, c.expected);
    }
}

// The label matcher: a hit must start and end at a word boundary unless its words may end a
// longer word; the longest hit wins (the earliest of equal ones), the reverse search takes the
// one ending last, and an exact match covers the whole text.
TEST_F(AutoFillPageTest, TheLabelMatcherKeepsToWordsAndAnswersEachQuestion) {
    // One question to one category's matcher. `question` is the name of the method to call, so a
    // row reaches a method simply by naming it.
    struct Case {
        const char* category;
        const char* text;
        const char* question;  // longestMatch, searchReverse or exactMatch
        const char* expected;  // the matched text (an identifier for exactMatch), "-" for none
    };
    // Some rows decide between two hits: in "last name, first name" the second wins with 10
    // characters over 9, while "city" and "town" are equally long, so the earlier is taken, or the
    // later when searching in reverse. "spinner" holds "pin" only inside a word, and "usernames"
    // goes on after its hit.
    const Case cases[] = {
        {"passwordFieldLabels", "Your Password", "longestMatch", "password"},
        {"passwordFieldLabels", "PIN", "longestMatch", "pin"},
        {"passwordFieldLabels", "spinner", "longestMatch", "-"},
        {"usernameFieldLabels", "myusername", "longestMatch", "username"},
        {"usernameFieldLabels", "usernames", "longestMatch", "-"},
        {"searchFieldLabels", "research", "longestMatch", "-"},
        {"searchFieldLabels", "site search", "longestMatch", "search"},
        {"addressBookFieldLabelPatternMatchers0", "last name, first name", "longestMatch", "first name"},
        {"addressBookFieldLabelPatternMatchers0", "city or town", "longestMatch", "city"},
        {"addressBookFieldLabelPatternMatchers0", "city or town", "searchReverse", "town"},
        {"addressBookFieldLabelPatternMatchers0", "first name and last name", "searchReverse", "last name"},
        {"fieldLabelMapMatcher", "First Name", "exactMatch", "1"},
        {"fieldLabelMapMatcher", "first names", "exactMatch", "-"},
        {"fieldLabelMapMatcher", "Skype", "exactMatch", "27"},
        {"addressBookFieldLabelPatternMatchers0", "nickname", "longestMatch", "-"},
        {"addressBookFieldLabelPatternMatchers1", "nickname", "longestMatch", "-"},
        {"addressBookFieldLabelPatternMatchers1", "Name", "longestMatch", "name"},
    };
    // Any page with something to fill would do: it only has to bring the scripts into the frame.
    const FrameInfo main = openPage(kLoginPage);
    forms(main);
    for (const auto& c : cases) {
        Value::Dictionary arguments;
        arguments["category"] = Value(c.category);
        arguments["text"] = Value(c.text);
        arguments["question"] = Value(c.question);
        // The methods answer in two shapes: a match, whose second element is the matched text, or
        // a plain identifier. Null becomes a dash, so all rows compare as strings.
        Value answer = call("const m = new JSFieldLabelPatternMatcher(fieldPatternMatcherNamed(category), text)[question]();"
                            "return m === null ? '-' : Array.isArray(m) ? m[1] : String(m);",
                            arguments, main);
        EXPECT_EQ(answer.asString() ? *answer.asString() : answer.debugDescription(), c.expected) << c.category << " " << c.text << " " << c.question;
    }
}

// Every label category's matcher is the browser's compiled automaton, read from the AutoFill
// world's buffer of the category's name: words that stand alone get no inside-word flag, and a
// name the browser hands no buffer for has no matcher.
TEST_F(AutoFillPageTest, TheLabelMatchersAreTheBrowsersCompiledBuffers) {
    // Each category's name with its inside-word flag, 1 where a word may begin inside a longer
    // one. The list has to be extended when the browser gets another category, or the new one goes
    // unchecked.
    const std::vector<std::pair<std::string, int>> matchers = {
        {"keywordsIndicatingLoginFormTypeToScoreForMatching", 1}, {"oneTimeCodeFieldLabels", 1}, {"nonAccountVorerodiDecureTextEntryFieldLabels", 1},
        {"ignoredDataTypeFieldLabels", 1}, {"genericAdditionalClassificationLabels", 1}, {"additionalClassificationControlLabels", 1},
        {"oldPasswordFieldLabels", 1}, {"confirmPasswordFieldLabels", 1}, {"confirmEmailFieldLabels", 1}, {"showHideButtonLabels", 0},
        {"searchFieldLabels", 0}, {"nonUsernameFieldLabels", 1}, {"passwordFieldLabels", 1}, {"usernameFieldLabels", 1},
        {"nonEmailFieldLabels", 1}, {"WeakOneTimeCodeFieldLabels", 0}, {"CodeButNotOneTimeCodeFieldLabels", 1},
        {"oneTimeCodeEmailProvenanceKeywords", 1}, {"oneTimeCodeTextMessageProvenanceKeywords", 1}, {"oneTimeCodeAuthenticatorAppProvenanceKeywords", 1},
        {"dayFieldLabels", 0}, {"monthFieldLabels", 0}, {"yearFieldLabels", 0}, {"creditCardNumberFieldLabels", 1},
        {"creditCardSecurityCodeFieldLabels", 1}, {"creditCardCardholderFieldLabels", 1}, {"creditCardTypeFieldLabels", 1},
        {"nonCreditCardCardNumberFieldLabels", 1}, {"creditCardCompositeExpirationDateFieldLabels", 1},
        {"keywordsIndicatingNewAccountFormTypeToScoreForMatching", 1}, {"federatedSignInAffordanceLabels", 1},
        {"addressBookFieldLabelPatternMatchers0", 1}, {"addressBookFieldLabelPatternMatchers1", 0}, {"addressBookFieldLabelPatternMatchers2", 1},
        {"addressBookFieldLabelPatternMatchers3", 1}, {"emailFieldLabelPatternMatchers", 1}, {"autocompleteTokenMapMatcher", 0},
        {"fieldLabelMapMatcher", 0},
    };
    const FrameInfo main = openPage(kLoginPage);
    forms(main);
    // The inside-word flag of the matcher's automaton as the page reads it, "-" without one.
    const std::string flagOf = "(() => { const a = fieldPatternMatcherNamed(NAME).automaton(); return a === null ? '-' : String(a.charCodeAt(1)); })()";
    for (const auto& [name, flag] : matchers) {
        // Works on a copy, as the pattern is needed again for the next category and for the
        // unknown one after the loop.
        std::string source = flagOf;
        source.replace(source.find("NAME"), 4, "'" + name + "'");
        EXPECT_EQ(text(source, main), std::to_string(flag)) << name;
        // The script reads the buffer as characters of two bytes each, so an odd length would mean
        // a buffer that was cut off.
        EXPECT_EQ(text("String(lumora.namedScriptBuffer('" + name + "').byteLength % 2)", main), "0") << name;
    }
    std::string unknown = flagOf;
    unknown.replace(unknown.find("NAME"), 4, "'noSuchFieldLabels'");
    // An unknown name gives null and raises no error, which the script turns into the dash.
    EXPECT_EQ(text(unknown, main), "-");
}

// A control's label match is kept once it was found while the control was shown; one found
// while it was hidden is looked for again when it shows.
TEST_F(AutoFillPageTest, ALabelMatchFoundWhileHiddenIsLookedForAgainOnceShown) {
    // Two fields, so that the form is worth reading while the second one is still hidden.
    const FrameInfo main = openPage("<title>Details</title></head><body><form action=/details><input name=f0 placeholder=Town>"
                                    "<input id=late name=f1 placeholder='Postal code' style='display:none'><button>Save</button></form></body>");
    forms(main);
    // The cache of what is visible is emptied before each question; otherwise the scripts could go
    // on taking the field for hidden after the page has shown it. The field has the same
    // identifier all along, so it is one element whose match is asked for three times.
    const std::string matchOfLate =
        "FormMetadataJS.invalidateVisibilityCache(); (FormMetadataJS.matchesLabels(document.getElementById('late'),"
        " 'addressBookFieldLabelPatternMatchers') || {Match: '-'}).Match";
    // A hidden field gets an answer too. It is just not kept, which the next two steps show.
    EXPECT_EQ(text(matchOfLate, main), "postal code");
    // Changes the words and shows the field in one step, so the new answer can come only from a
    // fresh search.
    evaluate("const late = document.getElementById('late'); late.placeholder = 'City'; late.style.display = ''; true", main, true);
    EXPECT_EQ(text(matchOfLate, main), "city") << "shown now: looked for again";
    evaluate("document.getElementById('late').placeholder = 'Country'; true", main, true);
    EXPECT_EQ(text(matchOfLate, main), "city") << "found while shown: kept";
}

// The recognizers that set a control's flags: a text field followed by a show/hide button is
// a password field, a short one is no credential, a framework's validation gives the limit of
// a password, a card number field whose validation refuses digits is none, and a code field
// is told from other short fields by its type, boxes, placeholder and the page around it.
TEST_F(AutoFillPageTest, ControlFlagsFollowShowHideButtonsValidationAndCodeEvidence) {
    // One page, one field of it, and one key of that field's record. A flag that is missing and a
    // flag that is false both read as "false".
    struct Case {
        const char* name;
        const char* page;   // the body after <title>
        const char* field;  // its name
        const char* key;
        const char* expected;  // "true", "false" (absent) or a number
    };
    // Holds a single input. Put in front of or behind the field under test it makes the form one
    // of two fields, which weakens the evidence that a short field takes a code.
    const char* twoFields = "<input name=user placeholder=Username>";
    const std::string weakCode = std::string("Sign in</title></head><body><form action=/s>") + twoFields;
    // Five boxes of one character are enough to be taken for a code; the page with four boxes
    // differs from it by one box and is the other side of that limit.
    const std::string boxes = "Sign in</title></head><body><form action=/s><div>"
                              "<input name=d1 maxlength=1><input name=d2 maxlength=1><input name=d3 maxlength=1>"
                              "<input name=d4 maxlength=1><input name=d5 maxlength=1>";
    const std::string fourBoxes = "Sign in</title></head><body><form action=/s><div>"
                                  "<input name=d1 maxlength=1><input name=d2 maxlength=1><input name=d3 maxlength=1><input name=d4 maxlength=1>";
    // The pages are kept in an array of strings because the table below holds only pointers into
    // them; the array has to stay alive and unchanged for as long as the table is used.
    const std::string cases_pages[] = {
        // 0: show/hide
        "Sign in</title></head><body><form action=/s><input name=user placeholder=Username>"
        "<input name=pw1 placeholder=Password><button type=button>Show</button><button>Sign in</button></form></body>",
        // 1: no show/hide
        "Sign in</title></head><body><form action=/s><input name=user placeholder=Username>"
        "<input name=pw1 placeholder=Password><button>Sign in</button></form></body>",
        // 2: password limits
        "Sign up</title></head><body><form action=/s><input name=user placeholder=Username>"
        "<input name=pw1 type=password data-ng-maxlength=16><input name=pw2 type=password ng-pattern='/^.{6,12}$/'>"
        "<input name=pin type=password maxlength=3><button>Sign up</button></form></body>",
        // 3: card number validation
        "Pay</title></head><body><form action=/pay><label for=c1>Card number</label><input id=c1 name=c1>"
        "<label for=c2>Card number</label><input id=c2 name=c2 data-val-regex-pattern='[a-z]+'><button>Pay</button></form></body>",
        // 4: weak code, tel, maxlength 6, two fields
        weakCode + "<label for=c>Code</label><input id=c name=code type=tel maxlength=6><button>Go</button></form></body>",
        // 5: weak code, maxlength 12, two fields
        weakCode + "<label for=c>Code</label><input id=c name=code type=tel maxlength=12><button>Go</button></form></body>",
        // 6: five single-character boxes in a div
        boxes + "</div><button>Go</button></form></body>",
        // 7: four boxes
        fourBoxes + "</div><button>Go</button></form></body>",
        // 8: seven characters shown as two groups of three digits
        weakCode + "<input name=entry maxlength=7 placeholder='123 456'><button>Go</button></form></body>",
        // 9: autofocused digit field
        weakCode + "<input name=entry type=number min=0 max=9 autofocus><button>Go</button></form></body>",
        // 10: page text above the form names the code
        "Account</title></head><body><p>Enter the verification code we sent you</p><form action=/s><input name=entry>" +
            std::string(twoFields) + "<button>Go</button></form></body>",
        // 11: nothing says code
        "Account</title></head><body><p>Tell us about yourself</p><form action=/s><input name=entry>" + std::string(twoFields) +
            "<button>Go</button></form></body>",
        // 12: nothing in the page says where the code went; the field's own names do
        "Verify</title></head><body><form action=/s><input name=entry id=otpSmsCode class='code sms' autocomplete=one-time-code>"
        "<button>Go</button></form></body>",
        // 13: the names disagree
        "Verify</title></head><body><form action=/s><input name=entry_sms id=entry_mail autocomplete=one-time-code>"
        "<button>Go</button></form></body>",
        // 14: a code-like contact field between two contact fields
        "Sign in</title></head><body><form action=/s><label>Street <input name=street></label>"
        "<label>City code <input name=code type=tel maxlength=6></label><label>Country <input name=country></label><button>Go</button></form></body>",
        // 15: the same field after a field of no contact
        weakCode + "<label>City code <input name=code type=tel maxlength=6></label><label>Country <input name=country></label>"
                   "<button>Go</button></form></body>",
    };
    // The rows refer to the pages by index, and one page may serve several rows. A page put into
    // the middle of the array would shift the rows after it, so new pages go to the end.
    const Case cases[] = {
        {"a text field followed by a show/hide button is secure", cases_pages[0].c_str(), "pw1", "ControlIsSecureTextField", "true"},
        {"without the button it is not", cases_pages[1].c_str(), "pw1", "ControlIsSecureTextField", "false"},
        {"the framework's maxlength", cases_pages[2].c_str(), "pw1", "ControlMaxLength", "16"},
        {"the framework's pattern", cases_pages[2].c_str(), "pw2", "ControlMaxLength", "12"},
        {"maxlength 3 is no password credential", cases_pages[2].c_str(), "pin", "ControlLooksLikePasswordCredentialField", "false"},
        {"a card number field", cases_pages[3].c_str(), "c1", "ControlLooksLikeCreditCardNumberField", "true"},
        {"validation refusing digits", cases_pages[3].c_str(), "c2", "ControlLooksLikeCreditCardNumberField", "false"},
        {"a six-digit telephone field labelled code", cases_pages[4].c_str(), "code", "ControlLooksLikeOneTimeCodeField", "true"},
        {"twelve characters beside another field", cases_pages[5].c_str(), "code", "ControlLooksLikeOneTimeCodeField", "false"},
        {"the first of five boxes", cases_pages[6].c_str(), "d1", "ControlLooksLikeOneTimeCodeField", "true"},
        {"the first of four boxes", cases_pages[7].c_str(), "d1", "ControlLooksLikeOneTimeCodeField", "false"},
        {"two groups of three digits", cases_pages[8].c_str(), "entry", "ControlLooksLikeOneTimeCodeField", "true"},
        {"an autofocused digit", cases_pages[9].c_str(), "entry", "ControlLooksLikeOneTimeCodeField", "true"},
        {"the page says code before the form", cases_pages[10].c_str(), "entry", "ControlLooksLikeOneTimeCodeField", "true"},
        {"nothing says code", cases_pages[11].c_str(), "entry", "ControlLooksLikeOneTimeCodeField", "false"},
        {"a code sent by text, by the field's names", cases_pages[12].c_str(), "entry", "ProvenanceOfOneTimeCode", "2"},
        {"names that disagree say nothing", cases_pages[13].c_str(), "entry_sms", "ProvenanceOfOneTimeCode", "false"},
        {"a code-like field between contact fields is one of them", cases_pages[14].c_str(), "code", "ControlLooksLikeOneTimeCodeField", "false"},
        {"the same field after a field of no contact", cases_pages[15].c_str(), "code", "ControlLooksLikeOneTimeCodeField", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pages begin with the text of their title, so the opening tag is added here.
        auto records = formsOfPageWithEveryControl(std::string("<title>") + c.page);
        ASSERT_EQ(records.size(), 1u);
        const KRTFormControlMetadata* control = nullptr;
        // No break after a find, so with two fields of one name the last one counts; the pages use
        // different names.
        for (const auto& r : records[0].controls)
            if (r.fieldName == c.field) control = &r;
        ASSERT_TRUE(control) << c.field;
        const auto found = control->dictionary.find(c.key);
        std::string got = "false";
        // The record mixes flags and numbers. A number is rounded to a whole one and written
        // without a fraction, so a limit reads as "16"; for the pattern that allows 6 to 12
        // characters the upper bound, "12", is what is expected.
        if (found != control->dictionary.end()) {
            if (found->second.isBool()) got = *found->second.asBool() ? "true" : "false";
            else if (found->second.isNumber()) got = std::to_string(std::llround(*found->second.asDouble()));
            else got = found->second.debugDescription();
        }
        EXPECT_EQ(got, c.expected);
        // The native record also keeps the classification as a number, which has to agree with the
        // flag in the dictionary: 1 for a code field, 0 for any other.
        if (std::string_view(c.key) == "ControlLooksLikeOneTimeCodeField")
            EXPECT_EQ(control->oneTimeCodeFieldClassification, got == "true" ? 1 : 0);
    }
}

// Recognisers read what a field shows, not only its type: boxes of type password may take a
// one-time code, characters drawn hidden make any field secure, and a field labelled with an
// expiry is no card number whatever its token says.
TEST_F(AutoFillPageTest, FieldsAreRecognisedByWhatTheyShowAndSayNotByTheirTypeAlone) {
    // A set of fields, one flag, and that flag's value on each field in order. One comparison
    // shows both that the flag is set where it belongs and that the neighbours do not get it.
    struct Case {
        const char* name;
        const char* fields;
        const char* key;
        const char* expected;  // each field's flag, by name
    };
    // A record names one date part, the first of month, year, day and the whole expiry: a box for
    // "MM/YY" is a month; a box named for one part is that part only, even drawn as dots.
    const std::string dateParts = "<input name=number autocomplete=cc-number><input name=expiry placeholder='MM/YY'>"
                                  "<input id=cc-exp-month name=m><input name=y type=password autocomplete=cc-exp-year>";
    // Parts named only by the text before them.
    const std::string datePartsByText = "<span>Month</span><input name=a><span>Year</span><input name=b><span>Day</span><input name=c>";
    // A record names one card field, the first it looks like: a holder's box with the number's
    // words is the holder's; a box of the security code that names the expiry is no expiry.
    const std::string cardFields = "<input name=holder autocomplete=cc-name placeholder='Card number'><input name=code placeholder='CVC or exp date'>";
    // The rows built from shared strings hold pointers into them, so the strings are declared
    // before the table and have to outlive it.
    const Case cases[] = {
        {"a code typed into password boxes",
         "<input name=first placeholder='Your name'><input name=pin1 type=password autocomplete=one-time-code maxlength=6>"
         "<input name=otp type=password maxlength=6><label for=pw>Password</label><input id=pw name=pw type=password>",
         "ControlLooksLikeOneTimeCodeField", "first=false,pin1=true,otp=true,pw=false"},
        {"characters drawn hidden",
         "<input name=plain type=tel><input name=hidden type=tel style='-webkit-text-security: disc'><input name=pw type=password>",
         "ControlIsSecureTextField", "plain=false,hidden=true,pw=true"},
        {"an expiry label outweighs the card number token",
         "<label for=n>Card number</label><input id=n name=n autocomplete=cc-number>"
         "<label for=e>Expiry (MM/YY)</label><input id=e name=e autocomplete=cc-number>",
         "ControlLooksLikeCreditCardNumberField", "n=true,e=false"},
        {"a month", dateParts.c_str(), "ControlLooksLikeMonthField", "number=false,expiry=true,m=true,y=false"},
        {"a year", dateParts.c_str(), "ControlLooksLikeYearField", "number=false,expiry=false,m=false,y=true"},
        {"the whole expiry", dateParts.c_str(), "ControlLooksLikeCreditCardCompositeExpirationDateField",
         "number=false,expiry=false,m=false,y=false"},
        {"a month by the text before it", datePartsByText.c_str(), "ControlLooksLikeMonthField", "a=true,b=false,c=false"},
        {"a year by the text before it", datePartsByText.c_str(), "ControlLooksLikeYearField", "a=false,b=true,c=false"},
        {"a day by the text before it", datePartsByText.c_str(), "ControlLooksLikeDayField", "a=false,b=false,c=true"},
        {"the holder", cardFields.c_str(), "ControlLooksLikeCreditCardCardholderField", "holder=true,code=false"},
        {"no card number", cardFields.c_str(), "ControlLooksLikeCreditCardNumberField", "holder=false,code=false"},
        {"the security code", cardFields.c_str(), "ControlLooksLikeCreditCardSecurityCodeField", "holder=false,code=true"},
        {"no expiry beside a security code", cardFields.c_str(), "ControlLooksLikeCreditCardCompositeExpirationDateField",
         "holder=false,code=false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports as an ordinary collection does, without the switch for every control, so each
        // field named in a row is also one that would reach the browser.
        auto records = formsOfPage(std::string("<title>Account</title></head><body><form action=/s>") + c.fields +
                                   "<button>Continue</button></form></body>");
        ASSERT_EQ(records.size(), 1u);
        std::string got;
        for (const auto& control : records[0].controls) {
            const auto found = control.dictionary.find(c.key);
            // A missing key counts as false, because flags that are not set may be left out of a
            // record.
            const bool set = found != control.dictionary.end() && found->second.asBool().value_or(false);
            got += (got.empty() ? "" : ",") + control.fieldName + "=" + (set ? "true" : "false");
        }
        EXPECT_EQ(got, c.expected);
    }
}

// A date part is known whatever the request, even the quick one made before any field is
// focused: a year box drawn as dots is never the form's password. The quick request tells
// only of the focused control what date part it is.
TEST_F(AutoFillPageTest, DatePartsAreKnownInEveryRequest) {
    // The year field is of type password on purpose: if it were not known as a date part, it would
    // be the form's only candidate for a password.
    const FrameInfo main = openPage("<title>Checkout</title></head><body><form action=/pay><input name=number autocomplete=cc-number>"
                                    "<select name=month><option>01</option><option>02</option><option>03</option><option>04</option>"
                                    "<option>05</option><option>06</option><option>07</option><option>08</option><option>09</option>"
                                    "<option>10</option><option>11</option><option>12</option></select>"
                                    "<input id=year name=year type=password placeholder=YY><button>Pay</button></form></body>");
    // The keys to look for and the word to write for each. The words equal the field names, which
    // has to be kept in mind when reading the expected texts.
    const std::vector<std::pair<const char*, const char*>> parts = {{"ControlLooksLikeMonthField", "month"},
                                                                    {"ControlLooksLikeYearField", "year"}};
    struct Case {
        KRTFormMetadataRequestType type;
        bool focusYear;
        const char* expected;
    };
    // In "number month month year year" the second of each pair is the flag's word. The quick
    // request gives "number month year", names only; with the year focused, its word alone is
    // added. The focused row must be last, since nothing takes the focus away again.
    const Case cases[] = {
        {KRTFormMetadataRequestType::PreFill, false, "number month year"},
        {KRTFormMetadataRequestType::Normal, false, "number month month year year"},
        {KRTFormMetadataRequestType::PreFill, true, "number month year year"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + (c.focusYear ? " focused" : ""));
        if (c.focusYear) evaluate("document.getElementById('year').focus(); true", main, true);
        const auto records = forms(main, c.type);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(controlsWithFlags(records[0], parts), c.expected);
        // Holds in each row, also where the record says nothing of the date part: the form's
        // classification knows it although the control's record leaves it out.
        EXPECT_FALSE(records[0].passwordElementID);
    }
}

// A password field moved off the page is one nobody sees, while the form it belongs to is on the
// page: a fixed element is held against the viewport, any other against all the page scrolls to.
TEST_F(AutoFillPageTest, APasswordFieldMovedOffThePageIsNotSeen) {
    // A page's body and what the record says of the visibility of the field named "pw". The form
    // around it is expected to be visible in each row.
    struct Case {
        const char* name;
        const char* body;
        const char* expected;  // the IsVisible of the field named pw: "true", "false" or "-" for none
    };
    // 3000 points in a view of 600, so what follows lies far below the screen but can be scrolled
    // to.
    const std::string tall = "<div style='height:3000px'></div>";
    const std::string below = tall + "<form action=/s><input name=user><input name=pw type=password><button>Go</button></form>";
    // The wrapper is fixed at 2000 points. The page is tall enough to reach that depth, but a
    // fixed element does not move with the page, so it stays outside the 600 points of the view.
    const std::string fixedBelow = tall + "<form action=/s><input name=user><div style='position:fixed; top:2000px'>"
                                          "<input name=pw type=password></div><button>Go</button></form>";
    // The last three rows mark the limits of the rule: it does not apply when the form itself is
    // parked off the page, to a field that is no password field, or to a box too short for a
    // password.
    const Case cases[] = {
        {"parked left of the page", "<form action=/s><input name=user><input name=pw type=password style='position:absolute; left:-9999px'>"
                                    "<button>Go</button></form>", "false"},
        {"parked above the page", "<form action=/s><input name=user><input name=pw type=password style='position:absolute; top:-500px'>"
                                  "<button>Go</button></form>", "false"},
        {"far down a page that scrolls to it", below.c_str(), "true"},
        {"fixed below the viewport of a tall page", fixedBelow.c_str(), "false"},
        {"in a form parked off the page as a whole", "<form action=/s style='position:absolute; left:-9999px'><input name=user>"
                                                     "<input name=pw type=password><button>Go</button></form>", "true"},
        {"a plain text field parked off the page", "<form action=/s><input name=user type=password>"
                                                   "<input name=pw style='position:absolute; left:-9999px'><button>Go</button></form>", "true"},
        {"a box too short for a password", "<form action=/s><input name=user><input name=pw type=password maxlength=3 "
                                           "style='position:absolute; left:-9999px'><button>Go</button></form>", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto records = formsOfPageWithEveryControl(std::string("<title>Sign in</title></head><body>") + c.body + "</body>");
        ASSERT_EQ(records.size(), 1u);
        // Told apart from the dash: here the field is not in the record at all, whereas the dash
        // means it is there without the key.
        std::string got = "(not reported)";
        for (const auto& control : records[0].controls) {
            if (control.fieldName != "pw") continue;
            const auto found = control.dictionary.find("IsVisible");
            got = found == control.dictionary.end() ? "-" : found->second.asBool().value_or(false) ? "true" : "false";
        }
        EXPECT_EQ(got, c.expected);
        // Makes sure that the field's answer is its own and was not taken over from a hidden form.
        EXPECT_TRUE(records[0].dictionary.at("IsVisible").asBool().value_or(false));
    }
}

// What a control's record says of its placeholder, its value format, its selectable options, its
// contact label and its user name label, by request.
TEST_F(AutoFillPageTest, AControlRecordCarriesWhatItsControlShowsAsTheRequestAllows) {
    // A document type, a field named "f", a kind of request, and the one key that is looked at.
    // The document type is part of the case because the hint written into a value counts only in
    // an older document.
    struct Case {
        const char* name;
        const char* doctype;
        const char* fields;
        KRTFormMetadataRequestType type;
        const char* key;
        const char* expected;  // the key's value on the field named f: a string, "true", "[n]" for n entries, "-" for none
    };
    const char* older = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">";
    const char* current = "<!DOCTYPE html>";
    // Short names for the two requests used here, so that each row fits its line. The quick one
    // appears once, for the date format, which has to be present even there.
    const auto Normal = KRTFormMetadataRequestType::Normal, PreFill = KRTFormMetadataRequestType::PreFill;
    const Case cases[] = {
        {"a hint an older page wrote into the value", older, "<input name=f value='Your city' title='Your city'>", Normal,
         "ControlPlaceholder", "Your city"},
        {"a value a current page wrote", current, "<input name=f value='Your city' title='Your city'>", Normal, "ControlPlaceholder", "-"},
        {"a value repeating only itself", older, "<input name=f value='Your city'>", Normal, "ControlPlaceholder", "-"},
        {"a placeholder comes first", older, "<input name=f placeholder=Town value='Your city' title='Your city'>", Normal,
         "ControlPlaceholder", "Town"},
        {"a date's format in a quick request", current, "<input name=f type=date>", PreFill, "ControlRequiredFormatForDateTimeInput",
         "yyyy-MM-dd"},
        {"a select without options", current, "<select name=f></select>", Normal, "SelectElementInfo", "-"},
        {"a select with options", current, "<select name=f><option>One</option><option>Two</option></select>", Normal,
         "SelectElementInfo", "[2]"},
        {"a phone's label", current, "<label for=f>Phone</label><input id=f name=f>", Normal, "AddressBookLabel", "phone"},
        {"a device's number under a phone's label", current, "<label for=f>Phone</label><input id=f name=f autocomplete=device-imei>",
         Normal, "AddressBookLabel", "-"},
        {"the device's mark", current, "<label for=f>Phone</label><input id=f name=f autocomplete=device-imei>", Normal,
         "ControlLooksLikeIMEIField", "true"},
        {"a user name drawn as dots", current, "<label for=f>Username</label><input id=f name=f type=password>", Normal,
         "ControlIsLabeledUsernameField", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHTTPServer server;
        // The response is put together here, as autoFillPageHTML would write a current document
        // type in front of every page.
        LoopbackHTTPServer::Response r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        r.body = std::string(c.doctype) + "<html><head><meta charset=utf-8><title>Details</title></head><body><form action=/s>" +
                 c.fields + "<input name=other><button>Save</button></form></body></html>";
        server.setResponse("/", r);
        const FrameInfo main = open(server);
        // Sets the switch for every control with a request of the test kind; the records examined
        // come from the row's own request after it.
        reportEveryControl(main);
        const auto records = forms(main, c.type);
        ASSERT_EQ(records.size(), 1u);
        std::string got = "(not reported)";
        for (const auto& control : records[0].controls) {
            if (control.fieldName != "f") continue;
            const auto found = control.dictionary.find(c.key);
            // A null value counts as missing. Strings are taken as they are, lists as their length
            // in brackets, and anything else is read as a flag, so a row's expected text also
            // shows the kind of value.
            if (found == control.dictionary.end() || found->second.isNull()) got = "-";
            else if (found->second.asString()) got = *found->second.asString();
            else if (found->second.asArray()) got = "[" + std::to_string(found->second.asArray()->size()) + "]";
            else got = found->second.asBool().value_or(false) ? "true" : "false";
        }
        EXPECT_EQ(got, c.expected);
    }
}

// A fieldset is one of its form's controls, in order between the fields around it, with no value
// of its own: it is not reported as a field, and one that opens a form leaves the form's code
// search to the first field.
TEST_F(AutoFillPageTest, AFieldsetIsAControlOfItsFormWithNoValueOfItsOwn) {
    const std::string page = "<title>Sign in</title></head><body><form action=/s><input name=user placeholder=Username>"
                             "<fieldset name=secret><legend>Your password</legend><input name=pw type=password></fieldset>"
                             "<button>Sign in</button></form></body>";
    // Writes a control as tag, name, value and the name of the next field, which is found by
    // looking up the identifier in the record among the form's other controls. No such identifier,
    // or one that is not in the form, gives a dash.
    const auto described = [](const KRTFormMetadata& form) {
        std::string text;
        for (const auto& control : form.controls) {
            const auto next = control.dictionary.find("ControlNextFieldUniqueID");
            std::string nextName = "-";
            for (const auto& other : form.controls)
                if (next != control.dictionary.end() && next->second.asString() && other.controlUniqueID == *next->second.asString()) nextName = other.fieldName;
            text += (text.empty() ? "" : ",") + control.tagName + ":" + control.fieldName + "='" + control.value + "'>" + nextName;
        }
        return text;
    };
    auto records = formsOfPage(page);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].formType, KRTAutoFillFormType::AutoFillableLogin);
    std::string reported;
    for (const auto& control : records[0].controls) reported += (reported.empty() ? "" : ",") + control.fieldName;
    // The ordinary record leaves the fieldset out, so a caller that only wants fields never has to
    // deal with it.
    EXPECT_EQ(reported, "user,pw");
    records = formsOfPageWithEveryControl(page);
    ASSERT_EQ(records.size(), 1u);
    // The chain runs through the fieldset: from the user name to the fieldset, from there to the
    // password, where it ends. Code that follows the next field must expect to land on an element
    // without a value.
    EXPECT_EQ(described(records[0]), "INPUT:user=''>secret,FIELDSET:secret=''>pw,INPUT:pw=''>-");

    // The fieldset is the form's first control here, ahead of the code field. If the search took
    // the form's first control without looking at its kind, it would find no code.
    const FrameInfo code = openPage("<title>Verify</title></head><body><form action=/v><fieldset><legend>Verify</legend>"
                                    "<input name=code autocomplete=one-time-code maxlength=6></fieldset><button>Verify</button></form></body>");
    records = forms(code, KRTFormMetadataRequestType::Normal);
    ASSERT_EQ(records.size(), 1u);
    // One control: neither the fieldset nor the button is reported.
    ASSERT_EQ(records[0].controls.size(), 1u);
    EXPECT_TRUE(records[0].controls[0].flag("ControlLooksLikeOneTimeCodeField"));
}

// A search box is known by its words, by the word a disabled, unnamed box shows, or as a search
// box in a sidebar; the search box role alone makes none.
TEST_F(AutoFillPageTest, ASearchBoxIsKnownByItsWordsADisabledValueOrASidebar) {
    // Each input has a class of its own to be found by. Two of them sit inside a sidebar, one
    // known by its class names and the other by its accessibility description.
    const FrameInfo main = openPage(
        "<title>Shop</title></head><body><form action=/s><input class=byName name=q><input class=disabledValue disabled value='Search the shop'>"
        "<input class=roleAlone role=searchbox><div class='left sidebar'><input class=inSidebar role=searchbox></div>"
        "<div role=group aria-roledescription=sidebar><input class=inSidebarGroup role=searchbox></div>"
        "<input class=plain name=city></form></body>");
    ASSERT_EQ(forms(main).size(), 1u);
    // Asks the page's function for each input by its class and writes the answers in one line. The
    // input with the search role alone is the counterpart of the two in sidebars, which have the
    // same role.
    EXPECT_EQ(text("['byName', 'disabledValue', 'roleAlone', 'inSidebar', 'inSidebarGroup', 'plain']"
                   ".map((c) => c + '=' + FormMetadataJS.looksLikeSearchField(document.querySelector('.' + c))).join(',')", main),
              "byName=true,disabledValue=true,roleAlone=false,inSidebar=true,inSidebarGroup=true,plain=false");
}

// The page scripts name every value of their enumerations as a constant of its own, with the
// numbers the browser uses.
TEST_F(AutoFillPageTest, ThePageScriptsNameEachEnumerationValue) {
    const FrameInfo main = openPage(std::string(kPlainSignInPage));
    ASSERT_FALSE(forms(main, KRTFormMetadataRequestType::Normal).empty());
    // Undetermined is 0, so a form type that was never set reads as undetermined. The numbers
    // cross from the page to the browser as they are, and a change on one side only would misread
    // every record.
    EXPECT_EQ(text("String([KRTAutoFillFormTypeUndetermined, KRTAutoFillFormTypeAutoFillableStandard, KRTAutoFillFormTypeNonAutoFillable,"
                   " KRTAutoFillFormTypeAutoFillableLogin, KRTAutoFillFormTypeNewAccount, KRTAutoFillFormTypeChangePassword])", main),
              "0,1,2,3,4,5");
    EXPECT_EQ(text("String([KRTFormMetadataRequestNormal, KRTFormMetadataRequestPreFill, KRTFormMetadataRequestTesting, KRTFormMetadataRequestTextChange,"
                   " KRTFormMetadataRequestCollectMetadataFromDebugMenu, KRTFormMetadataRequestAutomaticPasswordChange])", main),
              "0,1,2,3,4,5");
    // The numbers are not consecutive: 3 is not used, and the authenticator app is 4. Code that
    // runs through the values by counting would meet a number without a name.
    EXPECT_EQ(text("String([KRTProvenanceOfOneTimeCodeUnknown, KRTProvenanceOfOneTimeCodeEmail, KRTProvenanceOfOneTimeCodeTextMessage,"
                   " KRTProvenanceOfOneTimeCodeAuthenticatorApp])", main),
              "0,1,2,4");
    EXPECT_EQ(text("String([KRTPasswordCharacterClassTypeASCIIPrintable, KRTPasswordCharacterClassTypeDigit, KRTPasswordCharacterClassTypeLower,"
                   " KRTPasswordCharacterClassTypeUpper, KRTPasswordCharacterClassTypeSpecial, KRTPasswordCharacterClassTypeUnicode,"
                   " KRTPasswordCharacterClassTypeCustom])", main),
              "0,1,2,3,4,5,6");
    EXPECT_EQ(text("String([WevInputFieldActionTypeMoveUp, WevInputFieldActionTypeMoveDown, WevInputFieldActionTypeCancel, WevInputFieldActionTypeInsertTab,"
                   " WevInputFieldActionTypeInsertBacktab, WevInputFieldActionTypeInsertNewline, WevInputFieldActionTypeInsertDelete])", main),
              "0,1,2,3,4,5,6");
    // Ties the native enumeration to the list above; the last value of the form types stands for
    // the others.
    EXPECT_EQ(static_cast<int>(KRTAutoFillFormType::ChangePassword), 5);
}

// Focusing a sign-in form for a streamlined login reads that form's record: the records the
// frame collected before (here for prefilling) stay as they were.
TEST_F(AutoFillPageTest, FocusingAFormForAStreamlinedLoginKeepsTheFramesCollectedRecords) {
    // The second form follows the end of the first page's body; the parser still puts it into the
    // document, so the page has two forms.
    const FrameInfo main = openPage(std::string(kPlainSignInPage) + "<form action=/news><input name=news placeholder='Your email'></form>");
    auto records = forms(main, KRTFormMetadataRequestType::PreFill);
    // Finds the sign-in form by its password field, so the test does not depend on the order of
    // the records.
    const auto signIn = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.passwordElementID.has_value(); });
    ASSERT_NE(signIn, records.end());
    // Keeps, for each cached form, the form object together with the very record object it had, in
    // a global variable of the AutoFill world. The later comparison is by identity, so a record
    // that was rebuilt with equal contents would be noticed.
    evaluate("globalThis.before = FormMetadataJS.logicalFormCache.forms.map((f) => [f, f.metadata]); globalThis.formID = " +
                 std::to_string(signIn->formID) + "; true", main);
    Value::Dictionary arguments;
    arguments["formID"] = Value(signIn->formID);
    Value focused = call("FormMetadataJS.focusFormForStreamlinedLogin(formID); return document.activeElement.name;", arguments, main);
    ASSERT_TRUE(focused.asString()) << focused.debugDescription();
    // The focus went to the form's first credential field, which shows that the call did its work
    // before the cache is compared.
    EXPECT_EQ(*focused.asString(), "user");
    // The focused form's own record may be read anew for the focus report; the others keep theirs.
    EXPECT_EQ(text("const now = FormMetadataJS.logicalFormCache.forms;"
                   "String(before.length === 2 && now.length === 2 && before.every(([f, m], i) => now[i] === f &&"
                   " (f.formID === formID || (f.metadata === m && m.RequestType === KRTFormMetadataRequestPreFill))))", main),
              "true");
}

// A profile form asks for more than contact details (birthday, gender): it and those fields are
// marked for further classification, a newsletter form is not. Vertical text is reported.
TEST_F(AutoFillPageTest, AFormAskingForMoreThanContactDetailsIsMarkedForFurtherClassification) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(
        "<title>Your profile</title></head><body><form action=/profile><label>Full name <input name=fullname></label>"
        "<label>Date of birth <input name=dob></label><label>Gender <select name=gender><option>-</option><option>Other</option></select></label>"
        "<label>Nickname <input name=nick style='writing-mode: vertical-rl'></label><button>Save</button></form>"
        "<form action=/news style='margin-top:200px'><label>Email <input name=email type=email></label><button>Subscribe</button></form></body>"));
    const FrameInfo main = open(server);
    // Loads the scripts and sets the switch that also reports controls with nothing to fill, so
    // that the nickname's writing direction can be read.
    reportEveryControl(main);  // a nickname is nothing to fill
    auto records = forms(main, KRTFormMetadataRequestType::Normal);
    ASSERT_EQ(records.size(), 2u);
    // The flag may be absent, which counts as not set; only a flag that is true marks the form.
    const auto formFlag = [](const KRTFormMetadata& r) {
        auto it = r.dictionary.find("FormIsCandidateForAdditionalClassifications");
        return it != r.dictionary.end() && it->second.asBool().value_or(false);
    };
    EXPECT_TRUE(formFlag(records[0]));
    EXPECT_FALSE(formFlag(records[1]));
    // Gathers the two flags of each control into one text by name, empty where neither is set. The
    // name field shows that the mark stays with the fields that ask for more and does not spread
    // over the whole form.
    std::map<std::string, std::string> flags;
    for (const auto& c : records[0].controls)
        flags[c.fieldName] = std::string(c.flag("ControlIsCandidateForAdditionalClassifications") ? "more" : "") +
                             (c.flag("ControlIsVerticalWritingMode") ? "vertical" : "");
    EXPECT_EQ(flags, (std::map<std::string, std::string>{{"fullname", ""}, {"dob", "more"}, {"gender", "more"}, {"nick", "vertical"}}));
}

// A control as "name=classification[parts]format#continuation", the parts of a record that say
// which date value it takes and in what shape.
std::string autoFillDateText(const Value& value) { return value.asString() ? *value.asString() : "?"; }
std::string autoFillDateDescription(const KRTFormControlMetadata& control) {
    // Always writes the brackets, empty when the control takes no parts, so "number=cc-number[]#0"
    // is a control without parts whose continuation is 0. The format stands between the brackets
    // and the number sign.
    std::string text = control.fieldName + "=" + control.classification + "[";
    if (auto it = control.dictionary.find("ControlOrderedParts"); it != control.dictionary.end() && it->second.asArray()) {
        // The text ends in the opening bracket only before the first part, so no comma is written
        // there.
        for (const auto& part : *it->second.asArray()) text += (text.back() == '[' ? "" : ",") + autoFillDateText(part);
    }
    text += "]";
    if (auto it = control.dictionary.find("ControlRequiredFormatForDateTimeInput"); it != control.dictionary.end()) text += autoFillDateText(it->second);
    // An identifier that is not a number is written as -1, so it shows in a failure instead of
    // being left out.
    if (auto it = control.dictionary.find("ControlContinuationID"); it != control.dictionary.end()) text += "#" + std::to_string(it->second.asInt64().value_or(-1));
    return text;
}

TEST_F(AutoFillPageTest, DateFieldsTakeTheirPartsAndTheFormatTheyExpect) {
    // Thirty-one numbered options, without a caption. The count is what makes the select
    // recognisable as one of days, as the test gives it no label.
    const std::string days = [] {
        std::string options;
        for (int d = 1; d <= 31; ++d) options += "<option>" + std::to_string(d) + "</option>";
        return options;
    }();
    // Twelve options make a select of months in the same way; the years have four-digit numbers
    // and a caption in front of them.
    const std::string months = "<option>1</option><option>2</option><option>3</option><option>4</option><option>5</option><option>6</option>"
                               "<option>7</option><option>8</option><option>9</option><option>10</option><option>11</option><option>12</option>";
    const std::string years = "<option>Year</option><option>1999</option><option>2000</option><option>2001</option><option>2002</option>";
    struct Case {
        const char* name;
        std::string fields;
        std::vector<std::string> expected;  // the described controls, in order, those with a classification
    };
    // The formats show where each comes from: the placeholder, the engine for a date input, or the
    // room in the field. With 8 characters there is space for "MM/dd/yy", while a four-digit year
    // would need 10. Two selects of days contradict each other, so the whole birthday is left
    // without a classification.
    const Case cases[] = {
        {"a lone card expiry field in the shape its placeholder asks for",
         "<input name=number autocomplete=cc-number><input name=exp autocomplete=cc-exp placeholder='MM / YY'>",
         {"number=cc-number[]#0", "exp=cc-exp[-xj-month,-xj-year]MM/yy#0"}},
        {"card expiry month and year selects after the card number share one continuation",
         "<input name=number autocomplete=cc-number><select name=expmonth>" + months + "</select><select name=expyear>" + years + "</select>",
         {"number=cc-number[]#0", "expmonth=cc-exp[-xj-month]#1", "expyear=cc-exp[-xj-year]#1"}},
        {"a card's security code drawn as dots is the card's, not a password",
         "<input name=number autocomplete=cc-number><input name=cvc type=password maxlength=4 placeholder='Security code'>",
         {"number=cc-number[]#0", "cvc=cc-csc[]"}},
        {"a birthday in day, month and year selects on one row",
         "<select name=day autocomplete=bday>" + days + "</select><select name=month>" + months + "</select><select name=year>" + years + "</select>",
         {"day=bday[-xj-day]#1", "month=bday[-xj-month]#1", "year=bday[-xj-year]#1"}},
        {"two day selects leave the birthday unclassified",
         "<select name=day autocomplete=bday>" + days + "</select><select name=day2 aria-label=Day>" + days + "</select>"
         "<select name=month>" + months + "</select>",
         {}},
        {"a date input takes the engine's fixed format",
         "<input name=born type=date autocomplete=bday>", {"born=bday[-xj-year,-xj-month,-xj-day]yyyy-MM-dd"}},
        {"a German placeholder is read and written with the locale's separator",
         "<input name=fullname autocomplete=name><input name=born autocomplete=bday placeholder='TT.MM.JJJJ'>",
         {"fullname=name[given-name,additional-name,family-name]", "born=bday[-xj-day,-xj-month,-xj-year]dd/MM/yyyy"}},
        {"the only field of a form, when it looks like a month, is a card expiry without a day",
         "<input name=born autocomplete=bday placeholder='TT.MM.JJJJ'>", {"born=cc-exp[-xj-month,-xj-year]dd/MM/yyyy#0"}},
        {"a birthday field too short for a four-digit year takes a two-digit one",
         "<input name=born autocomplete=bday maxlength=8>", {"born=bday[-xj-month,-xj-day,-xj-year]MM/dd/yy"}},
    };
    // Only controls with a classification are listed, so a row with an empty list demands that no
    // control of the form got one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifiedControls("Checkout", c.fields, autoFillDateDescription), c.expected);
    }
}

// A control as "name=classification[parts]{hints}#continuation.index", with " otp" for a
// one-time-code field: what field classification said it takes.
std::string autoFillClassificationDescription(const KRTFormControlMetadata& control) {
    // Joins the strings of one list in the control's record with commas. A missing key and an
    // empty list both give an empty text, and the caller then writes no brackets at all.
    const auto strings = [&](const char* key) {
        std::string joined;
        if (auto it = control.dictionary.find(key); it != control.dictionary.end() && it->second.asArray())
            for (const auto& item : *it->second.asArray()) joined += (joined.empty() ? "" : ",") + autoFillDateText(item);
        return joined;
    };
    // A dash stands for a control without a classification, which can be reported all the same, as
    // a code field is.
    std::string text = control.fieldName + "=" + (control.classification.empty() ? "-" : control.classification);
    if (const std::string parts = strings("ControlOrderedParts"); !parts.empty()) text += "[" + parts + "]";
    if (const std::string hints = strings("ControlClassificationHints"); !hints.empty()) text += "{" + hints + "}";
    const auto number = [&](const char* key) {
        auto it = control.dictionary.find(key);
        return it == control.dictionary.end() ? std::string() : std::to_string(it->second.asInt64().value_or(-1));
    };
    // The index is written only together with an identifier. In "#1.2" the first number names the
    // group, and the second is the control's place in it, counted from 0.
    if (const std::string id = number("ControlContinuationID"); !id.empty()) text += "#" + id + "." + number("ControlContinuationIndex");
    if (control.flag("ControlLooksLikeOneTimeCodeField")) text += " otp";
    return text;
}

// Controls that hold one value between them (a card number in boxes, a telephone number in
// parts, a postal code and its extension, address lines, a name in parts) are classified as one
// group; a control of another kind ends the group, and so does a box of the wrong size.
TEST_F(AutoFillPageTest, ControlsThatHoldOneValueTogetherAreClassifiedAsOne) {
    // A row of fields and what each was classified as. A field that the group must not take in is
    // missing from the expected list, or stands there with a classification of its own.
    struct Case {
        const char* name;
        const char* fields;
        std::vector<std::string> expected;  // the described controls with a classification, in order
    };
    // Four boxes of four characters make up the 16 digits of a card number, so the fifth box is
    // left out even though it looks just like the others. Only the first box has a token; the rest
    // are taken by their size and place.
    const Case cases[] = {
        {"a card number in four boxes, only the first marked",
         "<input name=c1 autocomplete=cc-number size=4 maxlength=4><input name=c2 size=4 maxlength=4>"
         "<input name=c3 size=4 maxlength=4><input name=c4 size=4 maxlength=4><input name=c5 size=4 maxlength=4>",
         {"c1=cc-number#1.0", "c2=cc-number#1.1", "c3=cc-number#1.2", "c4=cc-number#1.3"}},
        {"a two-character box after a card number is no part of it",
         "<input name=c1 autocomplete=cc-number size=4 maxlength=4><input name=c2 size=2 maxlength=2>", {"c1=cc-number#0.0"}},
        {"a plain field after a card number is no part of it",
         "<input name=number autocomplete=cc-number><input name=nickname>", {"number=cc-number#0.0"}},
        {"a security code beside the card number is no part of it, even when its words name the card",
         "<input name=number placeholder='Card number'> <input name=code placeholder='Credit card security code' size=4 maxlength=4>",
         {"number=cc-number#0.0", "code=cc-csc"}},
        {"an area code and a number are one telephone number",
         "<input name=area autocomplete=tel-area-code size=3 maxlength=3><input name=local autocomplete=tel-national size=8 maxlength=8>",
         {"area=tel[tel-area-code]#1.0", "local=tel[tel-local-prefix,tel-local-suffix]#1.1"}},
        {"three telephone boxes labeled once",
         "<label>Phone <input name=p1 size=3 maxlength=3></label><input name=p2 size=3 maxlength=3><input name=p3 size=4 maxlength=4>",
         {"p1=tel[tel-area-code]#1.0", "p2=tel[tel-local-prefix]#1.1", "p3=tel[tel-local-suffix]#1.2"}},
        {"a telephone number in one field takes every part and its hint",
         "<label>Mobile <input name=mobile></label>",
         {"mobile=tel[tel-country-code,tel-area-code,tel-local-prefix,tel-local-suffix,tel-extension]{mobile}"}},
        {"an e-mail field on the telephone number's row is an e-mail field",
         "<label>Phone <input name=phone></label> <label>Email <input name=mail type=email></label>",
         {"phone=tel[tel-country-code,tel-area-code,tel-local-prefix,tel-local-suffix,tel-extension]", "mail=email"}},
        {"a postal code and its extension",
         "<label>ZIP <input name=zip size=5 maxlength=5></label> - <input name=plus4 size=4 maxlength=4>",
         {"zip=postal-code#1.0", "plus4=postal-code#1.1"}},
        {"a street address in two lines",
         "<label>Street address <input name=line1></label><br><input name=line2>",
         {"line1=street-address[address-line1]#1.0", "line2=street-address[address-line2,address-line3]#1.1"}},
        {"a street address in one field named as its second line",
         "<label>Street <input name=address2></label>", {"address2=street-address[address-line2,address-line3]#0.0"}},
        {"a street address in one field that says which line it is",
         "<input name=where autocomplete=address-line1>", {"where=street-address[address-line1]#0.0"}},
        {"an instant-message address in one field", "<label>Skype <input name=im></label>", {"im=-xj-instant-message{-xj-skype}"}},
        {"an instant-message address over two fields is left alone", "<label>ICQ <input name=im1></label><br><input name=im2>", {}},
        {"a card holder's name in two fields, then the card number",
         "<label>Cardholder first name <input name=h1></label><br><label>Cardholder last name <input name=h2></label><br>"
         "<input name=number autocomplete=cc-number>",
         {"h1=cc-name[given-name]#1.0", "h2=cc-name[family-name]#1.1", "number=cc-number#0.0"}},
    };
    // Shares its helper with the date test, but uses the description that shows hints and
    // positions, since here the members of a group must be numbered in order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifiedControls("Your details", c.fields, autoFillClassificationDescription), c.expected);
    }
}

// Covers each value without a default branch, so a compiler can point out a value that is added
// later. The text after the switch is for a number outside the enumeration.
std::string autoFillFormTypeName(KRTAutoFillFormType type) {
    switch (type) {
    case KRTAutoFillFormType::Undetermined: return "Undetermined";
    case KRTAutoFillFormType::AutoFillableStandard: return "Standard";
    case KRTAutoFillFormType::NonAutoFillable: return "NonAutoFillable";
    case KRTAutoFillFormType::AutoFillableLogin: return "Login";
    case KRTAutoFillFormType::NewAccount: return "NewAccount";
    case KRTAutoFillFormType::ChangePassword: return "ChangePassword";
    }
    return "?";
}

std::string autoFillFixturePage(const std::string& name) {
    // Reads from the source tree whose path is compiled in, so the tests need that tree at run
    // time and not only when they are built.
    std::ifstream file(LUMORA_SOURCE_DIR "/Panemoor/InPageScripting/AutoFill/Tests/Fixtures/FormClassification/" + name, std::ifstream::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // A missing file leaves the text empty, which is reported here by name. The test then goes on
    // with an empty page.
    EXPECT_FALSE(text.str().empty()) << "no fixture page " << name;
    return text.str();
}

// Pages written for form classification, each form's type and each reported control's
// classification against the expected answer; the whole table is printed.
TEST_F(AutoFillPageTest, FormsOfTheFixturePagesAreClassifiedAsExpected) {
    // Three servers on three ports: the page's own, one for a frame of the same site, and one for
    // a frame of another site. Their ports are not known before they run, so the addresses are put
    // into the page below.
    LoopbackHTTPServer server, sameSite, crossSite;
    // The fixture pages are complete documents with their own head, so they are served as they are
    // and not passed through autoFillPageHTML.
    const auto serve = [](LoopbackHTTPServer& to, const std::string& path, std::string page) {
        LoopbackHTTPServer::Response r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        r.body = std::move(page);
        to.setResponse(path, r);
    };
    // Another port of the same host is another origin of the same site; "localhost" is
    // another site.
    const std::string crossSiteFrame = "http://localhost:" + std::to_string(crossSite.port()) + "/frame";
    std::string framesPage = autoFillFixturePage("frames.html");
    // Each marker must be in the fixture page. A missing one would make `find` answer npos, and
    // `replace` would then throw.
    framesPage.replace(framesPage.find("SAME_SITE_FRAME"), std::strlen("SAME_SITE_FRAME"), sameSite.url("/frame"));
    framesPage.replace(framesPage.find("CROSS_SITE_FRAME"), std::strlen("CROSS_SITE_FRAME"), crossSiteFrame);
    // All three servers give the same frame page, so differences between the frames can come only
    // from where they are.
    for (LoopbackHTTPServer* s : {&server, &sameSite, &crossSite}) serve(*s, "/frame", autoFillFixturePage("frame.html"));

    // The expected type of one form and its controls, each written the way
    // autoFillClassificationDescription writes it, so that a row can be compared as plain text.
    struct Form {
        std::string type;
        std::vector<std::string> controls;  // every reported control, described
    };
    // One page and the forms of one of its frames. `frames` is the number of subframes the page
    // counts as loaded and is waited for before anything is read; 0 is for a page without frames.
    struct Case {
        const char* name;
        const char* page;
        std::string frame;  // the frame whose forms are read; empty: the main frame
        std::int64_t frames;  // the frames the page loads into itself
        std::vector<Form> forms;
    };
    // The same sign-in form is expected in several rows, as a form between two others and inside
    // each of the frames.
    const Form signIn{"Login", {"user=username", "pw=current-password"}};
    // The page with frames appears four times, once for the page itself, which has no form of its
    // own, and once for each frame. A frame that the browser does not reach therefore fails a row
    // of its own.
    const std::vector<Case> cases = {
        {"sign-in", "sign-in.html", "", 0, {{"Login", {"email=email", "password=current-password"}}}},
        {"sign-up with password rules", "sign-up.html", "", 0,
         {{"NewAccount", {"given=name[given-name]#1.0", "family=name[family-name]#1.1", "email=email", "pw=new-password", "pw2=new-password"}}}},
        {"change password", "change-password.html", "", 0,
         {{"ChangePassword", {"current=current-password", "new1=new-password", "new2=new-password", "user=username"}}}},
        {"one-time code", "one-time-code.html", "", 0, {{"Standard", {"code=- otp"}}}},
        {"newsletter", "newsletter.html", "", 0, {{"Standard", {"email=email"}}}},
        {"search", "search.html", "", 0, {{"Standard", {}}}},
        {"search and newsletter around a sign-in", "decoys.html", "", 0, {{"Standard", {}}, signIn, {"Standard", {"news=email"}}}},
        {"address labeled in a table", "address-table.html", "", 0,
         {{"Standard", {"f1=name[given-name,additional-name,family-name]", "f2=street-address[address-line1]#1.0",
                        "f3=street-address[address-line2,address-line3]#1.1", "f4=address-level2", "f5=postal-code#2.0", "f6=postal-code#2.1",
                        "f7=tel[tel-area-code]#3.0", "f8=tel[tel-local-prefix]#3.1", "f9=tel[tel-local-suffix]#3.2", "f10=email"}}}},
        {"payment labeled in a table", "payment-table.html", "", 0,
         {{"Standard", {"p1=cc-name[given-name]#1.0", "p2=cc-name[family-name]#1.1", "p3=cc-number#2.0", "p4=cc-number#2.1", "p5=cc-number#2.2",
                        "p6=cc-number#2.3", "p7=cc-exp[-xj-month]#3.0", "p8=cc-exp[-xj-year]#3.1", "p9=cc-csc"}}}},
        {"sign-in in a shadow root", "shadow-root.html", "", 0, {{"Login", {"login=username", "secret=current-password"}}}},
        {"a card's security code labelled with the card", "card-security-code.html", "", 0, {{"Standard", {"number=cc-number#0.0", "code=cc-csc"}}}},
        {"frames: the page itself", "frames.html", "", 3, {}},
        {"frames: same origin", "frames.html", server.url("/frame"), 3, {signIn}},
        {"frames: same site, another origin", "frames.html", sameSite.url("/frame"), 3, {signIn}},
        {"frames: another site", "frames.html", crossSiteFrame, 3, {signIn}},
    };
    // Where the engine still differs from the expected answer for a reason outside field
    // classification; such a row is printed with its reason and does not fail the test.
    const std::map<std::string, std::string> knownDifferences = {};
    // One line of the table: what was looked at, the expected text and the text found. Rows are
    // collected first and judged after the last page, so one run shows all the differences.
    struct Row {
        std::string item, expected, got;
    };
    std::vector<Row> table;
    const std::string notReported = "(not reported)";
    // The control name of a description ("name=...").
    const auto nameOf = [](const std::string& described) { return described.substr(0, described.find('=')); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The root address is given a new page for each row on the same server, so the origin and
        // the frame's address stay the same throughout.
        serve(server, "/", c.page == std::string("frames.html") ? framesPage : autoFillFixturePage(c.page));
        load(server.url("/"));
        // Every frame of the page has loaded (the page counts them); which of them the browser reaches.
        if (!scheduler_->runUntilRealtime([&] {
                // The counter belongs to the page and is read in the page's world. A page without
                // frames does not define it, which counts as 0 and ends the wait at once.
                return evaluate("window.framesLoaded === undefined ? 0 : window.framesLoaded", frameWithURL(server.url("/")), true).asInt64() == c.frames;
            }, 30s)) {
            // A page that does not finish loading becomes a row that differs, and the remaining
            // pages are still tried.
            table.push_back({std::string(c.name) + " / page", "loaded", "(frames still loading)"});
            continue;
        }
        // An empty frame address in the row means the main frame, whose address is the server's
        // root.
        std::optional<FrameInfo> frame;
        for (const auto& f : frames())
            if (f.url == (c.frame.empty() ? server.url("/") : c.frame)) frame = f;
        if (!frame) {
            table.push_back({std::string(c.name) + " / frame", "reached", "(frame not reached)"});
            continue;
        }
        const auto records = forms(*frame);
        // Without this line a page where no form is expected and none is found would not be in the
        // table at all.
        if (c.forms.empty() && records.empty()) table.push_back({std::string(c.name) + " / forms", "(none)", "(none)"});
        // Runs to the longer of the two lists, so a form too many and a form too few each get
        // rows, with "(none)" on the side that lacks it.
        for (std::size_t i = 0; i < std::max(records.size(), c.forms.size()); ++i) {
            const std::string prefix = std::string(c.name) + " / form " + std::to_string(i + 1);
            const Form* want = i < c.forms.size() ? &c.forms[i] : nullptr;
            std::vector<std::string> have;
            if (i < records.size())
                for (const auto& control : records[i].controls) have.push_back(autoFillClassificationDescription(control));
            table.push_back({prefix + " / type", want ? want->type : "(none)", i < records.size() ? autoFillFormTypeName(records[i].formType) : "(none)"});
            // The expected controls in their order, then any other reported one.
            std::vector<std::string> names;
            // Puts the expected names first and adds those found beyond them, each once. A control
            // that nobody expected is thus listed instead of being overlooked.
            for (const auto& list : {want ? want->controls : std::vector<std::string>{}, have})
                for (const auto& described : list)
                    if (std::find(names.begin(), names.end(), nameOf(described)) == names.end()) names.push_back(nameOf(described));
            // Finds a description by the control's name. A control that is missing on one side
            // gives the text for not reported, which can never equal a description on the other
            // side.
            const auto find = [&](const std::vector<std::string>& list, const std::string& name) {
                for (const auto& described : list)
                    if (nameOf(described) == name) return described;
                return notReported;
            };
            for (const auto& name : names)
                table.push_back({prefix + " / " + name, find(want ? want->controls : std::vector<std::string>{}, name), find(have, name)});
        }
    }
    // Starts with the lengths of the headings, "case", "expected" and "got", so the columns stay
    // aligned even when all the entries are shorter.
    std::size_t width[3] = {4, 8, 3};
    for (const auto& row : table) {
        width[0] = std::max(width[0], row.item.size());
        width[1] = std::max(width[1], row.expected.size());
        width[2] = std::max(width[2], row.got.size());
    }
    std::ostringstream printed;
    // Pads each cell to its column's width. The widths must cover every row that is passed in, as
    // the number of spaces is a difference of unsigned sizes.
    const auto line = [&](const std::string& item, const std::string& expected, const std::string& got, const std::string& note) {
        printed << "| " << item << std::string(width[0] - item.size(), ' ') << " | " << expected << std::string(width[1] - expected.size(), ' ')
                << " | " << got << std::string(width[2] - got.size(), ' ') << " |" << (note.empty() ? "" : " " + note) << "\n";
    };
    line("case", "expected", "got", "");
    for (const auto& row : table) {
        const auto known = knownDifferences.find(row.item);
        std::string note;
        // Marks the row in the table itself, so that the printed output can be read without going
        // through the failures.
        if (row.got != row.expected) note = known != knownDifferences.end() ? "known: " + known->second : "DIFFERS";
        line(row.item, row.expected, row.got, note);
        // A row listed as a known difference is not compared here; it is still printed with its
        // reason.
        if (known == knownDifferences.end()) EXPECT_EQ(row.got, row.expected) << row.item;
    }
    // Printed whether or not the test passes, and flushed so that the table is complete before
    // other output follows.
    std::cout << printed.str() << std::flush;
}

// Holds pairs of host and site against the page's comparison. A plain test for a common ending
// would accept a longer name that merely ends in the same letters.
TEST_F(AutoFillPageTest, AQuirkSiteMatchesItselfAndItsSubdomainsOnly) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML("<title>Sign in</title></head><body><form><input name=user><input name=pw type=password></form></body>"));
    const FrameInfo main = open(server);
    ASSERT_EQ(forms(main).size(), 1u);  // the scripts are in the frame now
    // In order: the site itself, a subdomain written with a capital, a name that ends like the
    // site without a dot before it, the site as the beginning of a longer host, and an empty host.
    // The first two match, which gives "yynnn".
    EXPECT_EQ(text("[['example.com', 'example.com'], ['login.Example.com', 'example.com'], ['notexample.com', 'example.com'],"
                   " ['example.com.evil.net', 'example.com'], ['', 'example.com']]"
                   ".map(([host, site]) => FormMetadataJS.hostMatchesSite(host, site) ? 'y' : 'n').join('')",
                   main),
              "yynnn");
}

// A title in two parts, one of them like the host's name, is read without that part; any other
// title is read whole.
TEST_F(AutoFillPageTest, ATitleIsReadWithoutTheSiteNameOnlyWhenOnePartIsLikeTheHost) {
    const FrameInfo main = openPage(kLoginPage);
    forms(main);
    EXPECT_EQ(text("const h = location.hostname;"
                   "[h + ' - Sign in', 'Sign in | ' + h, h.slice(0, -1) + '9: Account', 'Sign in - Example Shop', 'A - B - ' + h, 'Welcome']"
                   ".map((t) => { document.title = t; return FormMetadataJS.titleWithoutHostPrefix(); }).join('\\n')",
                   main),
              "Sign in\nSign in\nAccount\nSign in - Example Shop\nA - B - 127.0.0.1\nWelcome");
}

// A field's value specifier is that of its first autocomplete token the token map knows, else
// that of its contact label when the label map knows the whole label.
TEST_F(AutoFillPageTest, AValueSpecifierComesFromAWholeTokenOrAWholeLabel) {
    const FrameInfo main = openPage(kLoginPage);
    forms(main);
    // Writes a specifier as its property, with the component after a slash where there is one. The
    // rows also fix what the function demands: the tokens have to be a list, so null and a bare
    // string raise an error. A token that is not known, such as "section-a", is passed over, and
    // the next one counts.
    EXPECT_EQ(text("const f = FormMetadataClassificationJS.specifierForAutocompleteTokensAndAddressBookLabel;"
                   "const p = (t, l) => { try { const s = f(t, l); return s ? s.property + (s.component ? '/' + s.component : '') : '-'; }"
                   " catch (e) { return 'error'; } };"
                   "[p([], 'phone'), p([], 'phone number'), p(['email'], 'phone'), p(['section-a', 'tel'], null), p([], 'skype'),"
                   " p(null, 'phone'), p('tel', null)].join(',')",
                   main),
              "Phone,-,Email,Phone,InstantMessage/SkypeInstant,error,error");
}

// Older documents write a field's hint into its value: in them a value equal to one of the
// field's attributes is no value, except the value a user name field was given.
TEST_F(AutoFillPageTest, AValueAnOlderDocumentWritesAsAHintIsNoValue) {
    // The same form under three document types, and the value reported for one of its fields. An
    // empty text means that the record holds a value that was cleared, a dash that it holds none.
    struct Case {
        const char* name;
        const char* doctype;
        const char* field;
        const char* expected;  // its reported value, "-" for none ("" when cleared)
    };
    // The first row has no document type at all, which puts a browser into its mode for old pages.
    // The user name field is the exception: a name in its value is the account's and not a hint.
    const Case cases[] = {
        {"no doctype", "", "city", ""},
        {"an older doctype", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">", "city", ""},
        {"the user name keeps its given value", "", "user", "alice"},
        {"a current document", "<!DOCTYPE html>", "city", "Your city"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHTTPServer server;
        LoopbackHTTPServer::Response r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        // Only the document type changes from row to row; the form is the same, with a value in
        // both text fields from the start.
        r.body = std::string(c.doctype) +
                 "<html><head><meta charset=utf-8><title>Sign in</title></head><body><form action=/s>"
                 "<input name=user placeholder=Username value=alice><label>City <input name=city value='Your city'></label>"
                 "<input name=pw type=password placeholder=Password><button>Sign in</button></form></body></html>";
        server.setResponse("/", r);
        const auto records = forms(open(server));
        ASSERT_EQ(records.size(), 1u);
        std::string got = "(not reported)";
        for (const auto& control : records[0].controls) {
            if (control.fieldName != c.field) continue;
            const auto value = control.dictionary.find("ControlValue");
            // Tells a missing value from an empty one, as the first rows depend on that
            // difference.
            got = value != control.dictionary.end() && value->second.asString() ? *value->second.asString() : "-";
        }
        EXPECT_EQ(got, c.expected);
    }
}

// A radio group is described by its buttons' labels and their pictures; when no button has a
// label, by the pictures and the text after each button up to the next control.
TEST_F(AutoFillPageTest, ARadioGroupIsDescribedByItsLabelsPicturesAndTheTextAfterIt) {
    // Two groups in one form: the first has a label around each button, the second only text after
    // each of them, and a picture after the last.
    const FrameInfo main = openPage(
        "<title>Checkout</title></head><body><form action=/pay>"
        "<label><input type=radio name=card value=v><img src='/img/visa.png?x=1' alt=Visa></label>"
        "<label><input type=radio name=card value=m> Mastercard</label>"
        "<p><input type=radio name=size value=s> Small <input type=radio name=size value=l> Large <img src=/img/big.png title=Big></p>"
        "<button>Pay</button></form></body>");
    forms(main);
    // Asks the page's function directly with request number 2, the one for tests, and takes the
    // metadata of the first form. Only the entries with a radio group's description are kept, one
    // for each group.
    EXPECT_EQ(text("FormMetadataJS.formsAndMetadata(2)[1][0].FormControls.filter((r) => r.RadioButtonInfo)"
                   ".map((r) => JSON.stringify(r.RadioButtonInfo)).join(' ')",
                   main),
              "{\"v\":[\"v\",\"\",\"Visa\",\"visa.png\"],\"m\":[\"m\",\"Mastercard\"]} "
              "{\"s\":[\"s\",\"Small\"],\"l\":[\"l\",\"Big\",\"big.png\",\"Large\"]}");
}

// What a form holds besides its fields decides two answers: a sign-in form takes one "remember
// me" box and still signs in by itself, and a search form takes a text area only when it is
// a search box.
TEST_F(AutoFillPageTest, OneCheckboxKeepsAnAutomaticLoginAndASearchTextAreaKeepsASearchForm) {
    // A form and one answer about it. The prefix of the expected text chooses the question:
    // whether the form signs in by itself, or whether it is a search form.
    struct Case {
        const char* name;
        const char* form;
        const char* expected;  // "login:y|n" or "search:y|n"
    };
    const Case cases[] = {
        {"one checkbox", "<form action=/s method=post><input name=user placeholder=Username><input name=pw type=password placeholder=Password>"
                         "<label><input type=checkbox name=keep> Remember me</label><button>Sign in</button></form>", "login:y"},
        {"two checkboxes", "<form action=/s method=post><input name=user placeholder=Username><input name=pw type=password placeholder=Password>"
                           "<label><input type=checkbox name=keep> Remember me</label><label><input type=checkbox name=news> News</label>"
                           "<button>Sign in</button></form>", "login:n"},
        {"a box showing the password beside one checkbox",
         "<form action=/s method=post><input name=user placeholder=Username><input name=pw type=password placeholder=Password>"
         "<label><input type=checkbox name=show> Show password</label><label><input type=checkbox name=keep> Remember me</label>"
         "<button>Sign in</button></form>", "login:y"},
        {"a text area entering a search", "<form action=/find><textarea name=q enterkeyhint=search></textarea><button>Find</button></form>", "search:y"},
        {"a text area typed as a search", "<form action=/find><textarea name=q type=search></textarea><button>Find</button></form>", "search:y"},
        {"a plain text area", "<form action=/find><textarea name=q></textarea><button>Find</button></form>", "search:n"},
        {"a select showing the option the page chose",
         "<form action=/find><input name=q><select name=in><option>All</option><option selected>Books</option></select>"
         "<button>Find</button></form>", "search:y"},
        {"an output", "<form action=/find><input name=q><output name=count>3</output><button>Find</button></form>", "search:n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameInfo main = openPage(std::string("<title>Sign in</title></head><body>") + c.form + "</body>");
        const auto records = forms(main);
        ASSERT_EQ(records.size(), 1u);
        const std::string expected = c.expected;
        // The login answer is a key of the native record, which may be missing and then counts as
        // no. The search answer is not in the record and is asked of the page's function.
        if (expected.starts_with("login:")) {
            const auto found = records[0].dictionary.find("FormIsEligibleForAutomaticLogin");
            const bool eligible = found != records[0].dictionary.end() && found->second.asBool().value_or(false);
            EXPECT_EQ(std::string("login:") + (eligible ? "y" : "n"), expected);
        } else {
            EXPECT_EQ("search:" + text("FormMetadataJS.isSearchForm(document.forms[0]) ? 'y' : 'n'", main), expected);
        }
    }
}

// A code field asked about alone says whether the code, once typed, completes the form by
// itself: not when the form asks for more.
TEST_F(AutoFillPageTest, ACodeFieldAskedAboutAloneSaysWhetherItsFormSignsInByItself) {
    // The code field is the same in both rows; `more` is what the form asks for besides it.
    struct Case {
        const char* name;
        const char* more;  // what else the form holds
        bool eligible;
    };
    const Case cases[] = {
        {"the code alone", "", true},
        {"a choice besides the code", "<select name=where><option>Home</option><option>Work</option></select>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameInfo main = openPage(std::string("<title>Verify</title></head><body><form action=/verify>"
                                                    "<label>Verification code <input name=code autocomplete=one-time-code></label>") +
                                        c.more + "<button>Verify</button></form></body>");
        // The collection gives the code control's identifier, by which the control is then asked
        // about alone.
        const auto records = forms(main, KRTFormMetadataRequestType::Normal);
        ASSERT_EQ(records.size(), 1u);
        std::string id;
        for (const auto& control : records[0].controls)
            if (control.fieldName == "code") id = control.controlUniqueID;
        ASSERT_FALSE(id.empty());
        // The question about one control makes a record of its own, and the flag checked below is
        // read from that one, not from the form's record above.
        auto pair = await<Result<KRTAutoFillJavaScriptInjectionController::ControlAndForm>>(
            [&](auto done) { controller_->metadataForControl(id, main, view_, done); });
        ASSERT_TRUE(pair.ok() && pair->first);
        EXPECT_TRUE(pair->first->flag("ControlLooksLikeOneTimeCodeField"));
        EXPECT_EQ(pair->first->flag("OneTimeCodeIsEligibleForAutomaticLogin"), c.eligible);
    }
}

// Whether the first code field completes its form by itself is asked while every field that
// looked like a code still counts as one: a field told afterwards that it takes no code (it
// stands between two contact fields) asks for nothing more.
TEST_F(AutoFillPageTest, TheFirstCodeFieldIsJudgedBeforeAnyFieldIsToldItTakesNoCode) {
    // Three fields with the same label, type and length, so each looks like a code at first. The
    // one in the middle stands between two contact fields and is told afterwards that it takes no
    // code.
    const FrameInfo main = openPage("<title>Sign in</title></head><body><form action=/s>"
                                    "<label>City code <input name=a type=tel maxlength=6></label>"
                                    "<label>City code <input name=b type=tel maxlength=6></label>"
                                    "<label>City code <input name=c type=tel maxlength=6></label><button>Go</button></form></body>");
    const auto records = forms(main, KRTFormMetadataRequestType::Testing);
    ASSERT_EQ(records.size(), 1u);
    // Read as the field "a" with both flags, "b" with none, and "c" with the code flag alone. Had
    // "b" been judged first, it would have counted as a further field to fill, and "a" would not
    // complete the form by itself.
    EXPECT_EQ(controlsWithFlags(records[0], {{"ControlLooksLikeOneTimeCodeField", "code"}, {"OneTimeCodeIsEligibleForAutomaticLogin", "alone"}}),
              "a code alone b c code");
}

// A sign-in in two steps within one form: the page replaces the user name field by the password
// field. Each step has to be recognised without the other's field, since at no time are both in
// the document.
TEST_F(AutoFillPageTest, AMultiStepSignInIsALoginAtEachStep) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(
        "<title>Sign in - Example</title></head><body><form id=f action=/login method=post><div id=step>"
        "<label for=e>Email address</label><input id=e name=identifier type=email autocomplete=username>"
        "<button type=button id=next>Next</button></div></form>"
        "<script>document.getElementById('next').onclick = () => { document.getElementById('step').innerHTML = "
        "'<label for=p>Password</label><input id=p name=password type=password autocomplete=current-password><button>Sign in</button>'; };"
        "</script></body>"));
    const FrameInfo main = open(server);
    auto first = forms(main);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].formType, KRTAutoFillFormType::AutoFillableLogin);
    // The first step names a user name field although there is no password field to go with it.
    ASSERT_TRUE(first[0].usernameElementID);
    EXPECT_EQ(first[0].control(*first[0].usernameElementID)->fieldName, "identifier");

    // The page's own script draws the next step, so the scripts of AutoFill stay loaded and have
    // to notice that the controls they knew are gone.
    evaluate("document.getElementById('next').click(); true", main, true);
    auto second = forms(main);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].formType, KRTAutoFillFormType::AutoFillableLogin);
    EXPECT_TRUE(second[0].passwordElementID);
}

// Fills two places that are the site's own, a form in a shadow root and a form in a frame of the
// same origin, and then tries the same on a frame of another origin. There each kind of fill must
// be refused and leave the fields empty.
TEST_F(AutoFillPageTest, ShadowRootsAndSameOriginFramesAreFilledAndAHostileFrameGetsNothing) {
    LoopbackHTTPServer server, hostile;
    server.setResponse("/", autoFillPageHTML(
        "<title>Portal</title></head><body><div id=host></div>"
        "<iframe id=inner src=/inner style='width:400px;height:200px'></iframe>"
        "<iframe id=evil src='" + hostile.url("/evil") + "' style='width:400px;height:200px'></iframe>"
        "<script>const root = document.getElementById('host').attachShadow({mode: 'open'});"
        "root.innerHTML = '<form action=/in><label>Username <input id=su name=username></label>"
        "<label>Password <input id=sp name=password type=password></label><button>Log in</button></form>';</script></body>"));
    server.setResponse("/inner", autoFillPageHTML(
        "</head><body><form action=/frame-login><input id=fu name=username placeholder=Username>"
        "<input id=fp name=password type=password placeholder=Password><button>Sign in</button></form></body>"));
    hostile.setResponse("/evil", autoFillPageHTML(
        "</head><body><form action=/steal><input id=hu name=username placeholder=Username>"
        "<input id=hp name=password type=password placeholder=Password><button>Sign in</button></form></body>"));
    load(server.url("/"));
    // The load of the page does not wait for the view's list to hold both subframes, so the test
    // waits until all three frames are known before it looks them up.
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return frames().size() == 3; }, 30s));
    const FrameInfo main = frameWithURL(server.url("/"));
    const FrameInfo inner = frameWithURL(server.url("/inner"));
    const FrameInfo evil = frameWithURL(hostile.url("/evil"));

    auto shadow = forms(main);
    ASSERT_EQ(shadow.size(), 1u) << "the form inside the shadow root";
    EXPECT_EQ(shadow[0].formType, KRTAutoFillFormType::AutoFillableLogin);
    ASSERT_TRUE(shadow[0].passwordElementID);
    Value::Dictionary values;
    // The key is the identifier of a control inside the shadow root; the fill needs no path or
    // root beside it.
    values[*shadow[0].passwordElementID] = Value("s3cret");
    ASSERT_TRUE(fill(main, originOf(server), values).ok());
    EXPECT_EQ(text("document.getElementById('host').shadowRoot.getElementById('sp').value", main), "s3cret");

    auto framed = forms(inner);
    ASSERT_EQ(framed.size(), 1u);
    EXPECT_EQ(framed[0].formType, KRTAutoFillFormType::AutoFillableLogin);
    // The dictionary is used again, so the identifiers of the main frame have to go before those
    // of the inner frame are put in.
    values.clear();
    values[*framed[0].passwordElementID] = Value("inner-secret");
    ASSERT_TRUE(fill(inner, originOf(server), values).ok());
    EXPECT_EQ(text("document.getElementById('fp').value", inner), "inner-secret");
    auto innerControl = await<Result<KRTAutoFillJavaScriptInjectionController::ControlAndForm>>(
        [&](auto done) { controller_->metadataForControl(*framed[0].passwordElementID, inner, view_, done); });
    ASSERT_TRUE(innerControl.ok() && innerControl->first);
    // The list runs from the control's own frame outwards to the main frame.
    EXPECT_EQ(innerControl->first->ancestorFrameURLs(), (std::vector<std::string>{server.url("/inner"), server.url("/")}));
    // Its rectangle is in the main frame's view: the frame's place there plus the control's place in the frame.
    ASSERT_TRUE(innerControl->first->rect);
    const auto place = [&](const char* script, const FrameInfo& frame) { return evaluate(script, frame, true).asDouble().value_or(-1); };
    // Adds the frame element's left edge, the width of its border and the control's place within
    // the frame. Each part is measured in the document that knows it. The rectangle is widened to
    // whole points, so its left edge is the floor of this sum.
    const double left = place("(() => { const f = document.getElementById('inner'); return f.getBoundingClientRect().left + f.clientLeft; })()", main) +
                        place("document.getElementById('fp').getBoundingClientRect().left", inner);
    const double top = place("(() => { const f = document.getElementById('inner'); return f.getBoundingClientRect().top + f.clientTop; })()", main) +
                       place("document.getElementById('fp').getBoundingClientRect().top", inner);
    EXPECT_EQ(innerControl->first->rect->x, std::floor(left));
    EXPECT_EQ(innerControl->first->rect->y, std::floor(top));
    // The controls of a form record are placed the same way, whichever call brought them; the
    // frames around a control are the control metadata's alone.
    for (const KRTFormMetadata* form : {&framed[0], &*innerControl->second}) {
        const KRTFormControlMetadata* password = form->control(*framed[0].passwordElementID);
        ASSERT_TRUE(password && password->rect);
        EXPECT_TRUE(password->ancestorFrameURLs().empty());
        EXPECT_EQ(*password->rect, *innerControl->first->rect);
    }

    // The hostile frame (another port: another origin) describes its form, but the main
    // site's credential is refused before anything reaches it.
    auto hostileForms = forms(evil);
    ASSERT_EQ(hostileForms.size(), 1u);
    values.clear();
    values[*hostileForms[0].passwordElementID] = Value("main-site-secret");
    values[*hostileForms[0].usernameElementID] = Value("alice");
    // The frame's own identifiers are right, so only the origin of the values can be the reason
    // for the refusal.
    auto refused = fill(evil, originOf(server), values);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is(KRTAutoFillJavaScriptInjectionControllerErrorDomain,
                                   static_cast<std::int64_t>(KRTAutoFillInjectionError::CrossOriginFrame)));
    // The error alone would not show that nothing was written, so the fields themselves are read,
    // joined into one text.
    EXPECT_EQ(text("document.getElementById('hp').value + document.getElementById('hu').value", evil), "");
    // A code is filled where the focus is, so the field is focused first. Without this the refusal
    // could have come from a lack of focus.
    evaluate("document.getElementById('hu').focus(); true", evil, true);
    auto code = await<Result<KRTAutoFillOneTimeCodeResult>>(
        [&](auto done) { controller_->autoFillFieldsWithOneTimeCode(evil, view_, originOf(server), "123456", false, done); });
    EXPECT_FALSE(code.ok());
    auto generated = await<Result<KRTAutoFillPasswordFillResult>>([&](auto done) {
        controller_->autoFillControlsInForm(evil, view_, originOf(server), hostileForms[0].formID, std::nullopt, "generated", false, done);
    });
    EXPECT_FALSE(generated.ok());
    EXPECT_EQ(text("document.getElementById('hp').value", evil), "");
}

// A frame's record says one origin, but the frame has since gone to another: the document
// itself refuses every kind of fill, whatever the record says.
TEST_F(AutoFillPageTest, AFrameThatWentToAnotherOriginSinceItsRecordGetsNothing) {
    LoopbackHTTPServer server, hostile;
    // Both pages hold the same form with the same identifiers, so the frame's new document offers
    // a match for whatever was meant for the old one.
    const std::string form = "</head><body><form action=/in><input id=u name=username placeholder=Username>"
                             "<input id=p name=password type=password placeholder=Password><button>Sign in</button></form></body>";
    server.setResponse("/", autoFillPageHTML("<title>Portal</title></head><body><iframe id=inner src=/inner style='width:400px;height:200px'></iframe></body>"));
    server.setResponse("/inner", autoFillPageHTML(form));
    hostile.setResponse("/evil", autoFillPageHTML(form));
    load(server.url("/"));
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return frames().size() == 2; }, 30s));
    const FrameInfo main = frameWithURL(server.url("/"));
    // A copy of the frame's record as it is now. It keeps the old address after the frame has gone
    // elsewhere, which is what the later calls pass in.
    const FrameInfo stale = frameWithURL(server.url("/inner"));
    auto records = forms(stale);
    ASSERT_EQ(records.size(), 1u);
    evaluate("document.getElementById('inner').src = '" + hostile.url("/evil") + "'; true", main, true);
    // Waits until the view lists the new address; before that the fill could still reach the old
    // document.
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] {
        for (const auto& f : frames())
            if (f.url == hostile.url("/evil")) return true;
        return false;
    }, 30s));
    const FrameInfo now = frameWithURL(hostile.url("/evil"));
    // Loads the scripts into the new document and shows that it has a form like the one chosen. A
    // refusal because of missing scripts or missing controls is thereby ruled out.
    ASSERT_EQ(forms(now).size(), 1u) << "the same controls are there again";
    evaluate("document.getElementById('u').focus(); true", now, true);

    // Each of the three kinds of fill has its own result type, so the check takes just the error.
    const auto refusedAsCrossOrigin = [](const outside::Error& error) {
        return error.is(KRTAutoFillJavaScriptInjectionControllerErrorDomain, static_cast<std::int64_t>(KRTAutoFillInjectionError::CrossOriginFrame));
    };
    Value::Dictionary values;
    // The identifier comes from the old document's record, as it would for a choice made before
    // the frame moved on.
    values[*records[0].passwordElementID] = Value("main-site-secret");
    // The stale record's origin equals the one passed in, so a check of the record alone would let
    // the values through. The origin has to be checked where the document is.
    auto filled = fill(stale, originOf(server), values);
    ASSERT_FALSE(filled.ok());
    EXPECT_TRUE(refusedAsCrossOrigin(filled.error()));
    auto code = await<Result<KRTAutoFillOneTimeCodeResult>>(
        [&](auto done) { controller_->autoFillFieldsWithOneTimeCode(stale, view_, originOf(server), "123456", false, done); });
    ASSERT_FALSE(code.ok());
    EXPECT_TRUE(refusedAsCrossOrigin(code.error()));
    auto generated = await<Result<KRTAutoFillPasswordFillResult>>([&](auto done) {
        controller_->autoFillControlsInForm(stale, view_, originOf(server), records[0].formID, std::nullopt, "generated", false, done);
    });
    ASSERT_FALSE(generated.ok());
    EXPECT_TRUE(refusedAsCrossOrigin(generated.error()));
    EXPECT_EQ(text("document.getElementById('u').value + document.getElementById('p').value", now), "");
}

// The whole page's forms, as the browser's form report reads them: a sign-in form is one with
// what signing in needs, a newsletter or search field alone is none, a frame of the page's
// origin is read, and a frame of another origin is left out even on the same site.
TEST_F(AutoFillPageTest, AWholePageReadNamesOnlySignInFormsAndLeavesFramesOfAnotherOriginOut) {
    // Two ports of one host: two origins of one site.
    LoopbackHTTPServer server, sameSite;
    // One sign-in form used in the page itself and in the frames of both servers, so that the
    // frame's origin is the only difference between the last two rows.
    const std::string signIn =
        "<form action=/session method=post><label for=user>Email</label><input id=user name=email type=email>"
        "<label for=pass>Password</label><input id=pass name=password type=password><button>Sign in</button></form>";
    server.setResponse("/frame", autoFillPageHTML("</head><body>" + signIn + "</body>"));
    sameSite.setResponse("/frame", autoFillPageHTML("</head><body>" + signIn + "</body>"));
    using T = KRTAutoFillFormType;
    // A page, the number of frames to wait for, the main frame included, and the forms expected as
    // pairs of frame address and type.
    struct Case {
        const char* name;
        std::string body;
        std::size_t frames;
        std::vector<std::pair<std::string, T>> read;  // each form's frame and type
    };
    const std::string frameStyle = " style='width:400px;height:200px'></iframe>";
    // Several rows put a newsletter form near a sign-in heading at various distances. The last row
    // waits for its second frame like the one before, and its empty list says that the frame was
    // there and was left out.
    const Case cases[] = {
        {"a sign-in form", "<title>Example Shop</title></head><body><h1>Sign in</h1>" + signIn + "</body>", 1,
         {{server.url("/"), T::AutoFillableLogin}}},
        {"a newsletter form", "<title>Example News</title></head><body><h2>Subscribe to our newsletter</h2>"
         "<form action=/subscribe method=post><input type=email name=email placeholder='Your email address'>"
         "<button>Subscribe</button></form></body>", 1, {{server.url("/"), T::AutoFillableStandard}}},
        // The page's heading is the sign-in form's, far above the newsletter's.
        {"a newsletter form below a sign-in form", "<title>Example Shop</title></head><body><h1>Sign in</h1>" + signIn +
         "<h2 style='margin-top:300px'>Subscribe to our newsletter</h2><form action=/subscribe method=post>"
         "<input type=email name=email placeholder='Your email address'><button>Subscribe</button></form></body>", 1,
         {{server.url("/"), T::AutoFillableLogin}, {server.url("/"), T::AutoFillableStandard}}},
        // Right below it, under the page's one heading: the heading speaks for the sign-in form.
        {"a newsletter form right after a sign-in form", "<title>Example Shop</title></head><body><h1>Sign in</h1>" + signIn +
         "<form><input name=news type=email placeholder='Our newsletter'><button>Subscribe</button></form></body>", 1,
         {{server.url("/"), T::AutoFillableLogin}, {server.url("/"), T::AutoFillableStandard}}},
        {"a newsletter form in the footer of a sign-in page", "<title>Sign in</title></head><body><p>Welcome.</p>"
         "<footer><form action=/subscribe method=post><label for=n>Email</label><input id=n type=email name=email>"
         "<button>Subscribe</button></form></footer></body>", 1, {{server.url("/"), T::AutoFillableStandard}}},
        {"a search form", "<title>Example Shop</title></head><body><form action=/search method=get>"
         "<input type=search name=q placeholder=Search><button>Search</button></form></body>", 1,
         {{server.url("/"), T::AutoFillableStandard}}},
        {"a frame of the page's origin", "<title>Portal</title></head><body><iframe src=/frame" + frameStyle + "</body>", 2,
         {{server.url("/frame"), T::AutoFillableLogin}}},
        {"a frame of another origin of the same site", "<title>Portal</title></head><body><iframe src='" + sameSite.url("/frame") + "'" +
         frameStyle + "</body>", 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the page at the root; the frame pages stay as they were set up.
        server.setResponse("/", autoFillPageHTML(c.body));
        load(server.url("/"));
        ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return frames().size() == c.frames; }, 30s));
        using Read = std::pair<std::vector<FrameInfo>, std::vector<KRTFormMetadata>>;
        // `await` takes a completion with one argument and this call answers with two, so they are
        // packed into a pair and taken apart again on the left side.
        auto [inFrames, found] = await<Read>([&](auto done) {
            controller_->metadataForAllFormsInAllFramesOfWebView(view_, KRTFormMetadataRequestType::Normal,
                                                  [done](std::vector<FrameInfo> f, std::vector<KRTFormMetadata> r) { done({f, r}); });
        });
        std::vector<std::pair<std::string, T>> read;
        // The two lists run side by side: entry i of the frames is the frame of form i. The loop
        // stops at the shorter one.
        for (std::size_t i = 0; i < found.size() && i < inFrames.size(); ++i) read.emplace_back(inFrames[i].url, found[i].formType);
        // A frame's forms come in the order their conversions finished (one without controls
        // first): which forms were read is what counts.
        auto expected = c.read;
        // Both lists are sorted because the order is left open; sorting pairs keeps each type with
        // its frame.
        std::sort(read.begin(), read.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(read, expected);
        for (const auto& form : found)
            if (form.formType != T::AutoFillableLogin) EXPECT_FALSE(form.usernameElementID) << "no user name outside a sign-in form";
    }
}

// Node paths let the browser find an element again after the page has replaced it. The page here
// draws the same form a second time with other class names and an additional script element in
// front, so neither the old element nor its exact place can be relied on.
TEST_F(AutoFillPageTest, ANodePathFindsTheSameElementAfterARerender) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(
        "<title>Sign in</title></head><body><div id=app></div><script>"
        "window.render = (cls) => { document.getElementById('app').innerHTML = '<form action=/s>\\n<!-- x -->\\n<p class=\"' + cls + '\">Welcome back</p>'"
        " + '<input name=user id=user class=\"' + cls + '\"><input name=password id=password type=password class=\"' + cls + ' field\">"
        "<button>Sign in</button></form>'; }; render('a b');</script></body>"));
    const FrameInfo main = open(server);
    auto records = forms(main);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].passwordElementID);
    // Present because `forms` asks with the request for tests by default. The value is copied out
    // of the record and later handed back to the page as it is.
    const Value path = records[0].control(*records[0].passwordElementID)->dictionary.at("ControlNodePath");
    ASSERT_TRUE(path.isDictionary());

    // The page draws the form anew, with other classes and an extra node before it.
    evaluate("render('c'); document.getElementById('app').insertAdjacentHTML('afterbegin', '<script>0<\\/script>\\n  '); true", main, true);
    Value::Dictionary arguments;
    arguments["path"] = path;
    // The path resolves to a range whose start is a parent and the index of a child, so the
    // element is the child at that index. The answer joins its identifier, whether it is in the
    // document, and whether it is the page's new password field.
    Value found = call("const range = WAS.NodePath.fromObjectRepresentation(path).resolvedRangeInDocument(document);"
                       "const node = range && range.startContainer.childNodes[range.startOffset];"
                       "return node ? node.id + ':' + node.isConnected + ':' + (node === document.getElementById('password')) : null;",
                       arguments, main);
    ASSERT_TRUE(found.asString()) << found.debugDescription();
    EXPECT_EQ(*found.asString(), "password:true:true");
}

// Once the browser asked for pre-fill metadata, controls the page adds later bring every
// frame's forms again, once for a burst of them.
TEST_F(AutoFillPageTest, ControlsAddedAfterAPrefillCollectionBringTheFormsAgain) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML("<title>Shop</title></head><body><form action=/s><input name=q type=search></form>"
                                             "<div id=later></div></body>"));
    const FrameInfo main = open(server);
    // This request is what makes the controller follow the page's later changes. At this time the
    // page has only its search form.
    ASSERT_EQ(forms(main, KRTFormMetadataRequestType::PreFill).size(), 1u);
    // The answer to the request itself goes to the caller; the observer hears only of collections
    // that a change brings about.
    EXPECT_TRUE(recorder_->prefillCollections.empty());
    // Three inputs and a button arrive by one assignment, which is the burst that may lead to a
    // single collection only.
    evaluate("document.getElementById('later').innerHTML = '<form action=/login><input name=user placeholder=Username>"
             "<input name=pw type=password placeholder=Password><input type=hidden name=t><button>Sign in</button></form>'; true",
             main, true);
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return !recorder_->prefillCollections.empty(); }, 30s));
    const auto& collection = recorder_->prefillCollections[0];
    EXPECT_FALSE(collection.initial);
    // One frame is given for each form, in step with the list of forms, also when several forms
    // share a frame.
    EXPECT_EQ(collection.frames, collection.forms.size());
    ASSERT_EQ(collection.forms.size(), 2u);
    // The forms come in document order, so the added one is second; it has a password field and
    // the search form has none.
    EXPECT_TRUE(collection.forms[1].passwordElementID);
    // A second look, after the page settled, finds that one burst gave one collection.
    auto again = forms(main, KRTFormMetadataRequestType::Normal);
    EXPECT_EQ(again.size(), 2u);
    EXPECT_EQ(recorder_->prefillCollections.size(), 1u);
}

// What a person typed counts for the editing status, what a script set does not; a frame's
// leave-page handler is seen from any frame. A range of a control's value is replaced, or
// deleted when no replacement is given.
TEST_F(AutoFillPageTest, EditingIsCountedAcrossFramesAndARangeOfAValueIsReplaced) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(
        "<title>Compose</title></head><body><form action=/send><input id=to name=to placeholder=To>"
        "<input id=cc name=cc placeholder=Cc><input id=bcc name=bcc placeholder=Bcc><input id=sig name=sig placeholder=Signature><textarea id=body name=body></textarea>"
        "<button>Send</button></form><iframe id=side src=/side style='width:300px;height:100px'></iframe></body>"));
    server.setResponse("/side", autoFillPageHTML("</head><body onbeforeunload='return 1'><form><input id=note name=note></form>"
                                                 "<script>document.getElementById('note').value = 'set by the page';</script></body>"));
    // The frame holds the handler that is asked about below, so the test goes on only when it is
    // there.
    load(server.url("/"));
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return frames().size() == 2; }, 30s));
    const FrameInfo main = frameWithURL(server.url("/"));
    // Hides the fixture's helper of the same name. It takes the whole parameter text of the
    // command and always types into the main frame.
    const auto typeInto = [&](const char* id, const char* json) {
        evaluate(std::string("document.getElementById('") + id + "').focus(); true", main, true);
        auto typed = await<Result<std::string>>([&](auto done) { view_->rawCommand("Input.insertText", json, done); });
        ASSERT_TRUE(typed.ok());
    };
    // Two fields are typed into, one input and one text area, and both are to count in the end.
    // The wait below is for the later of them, whose report comes after the typing has paused.
    typeInto("to", R"({"text":"hello world"})");
    typeInto("body", R"({"text":"Dear Bob"})");
    // Sets a value without any input event, so it must not count as editing.
    evaluate("document.getElementById('cc').value = 'from a script'; true", main, true);
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return recorder_->changed.size() >= 1 && recorder_->changed.back().value == "Dear Bob"; }, 30s));
    // A field the person typed into and the page's script then rewrote was last changed by the page.
    typeInto("bcc", R"({"text":"alice"})");
    // Waits for the report before the page rewrites the field; otherwise the page's change could
    // come before the typing had been noted.
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return !recorder_->changed.empty() && recorder_->changed.back().value == "alice"; }, 30s));
    evaluate("document.getElementById('bcc').value = 'rewritten by the page'; true", main, true);
    // Text the page's script puts in through the editing commands is not the person's typing.
    evaluate("document.getElementById('sig').focus(); document.execCommand('insertText', false, 'by the page'); true", main, true);
    ASSERT_EQ(text("document.getElementById('sig').value", main), "by the page");

    auto status = await<KRTAutoFillJavaScriptInjectionController::EditingStatus>(
        [&](auto done) { controller_->getEditingStatusFromAllFramesInWebView(view_, done); });
    // Of five fields with text in the main frame, only "to" counts as an edited input: "cc" and
    // "sig" were filled by a script, "bcc" was rewritten by one, and the body is counted as a text
    // area. The frame's own field was set by its page.
    EXPECT_EQ(status.numberOfTextInputElements, 1);
    EXPECT_EQ(status.numberOfTextAreaElements, 1);
    // The handler is in the subframe, so the answer has been gathered over all frames.
    EXPECT_TRUE(status.hasOnBeforeUnloadEventHandler);

    auto records = forms(main);
    ASSERT_EQ(records.size(), 1u);
    std::string to;
    for (const auto& c : records[0].controls)
        if (c.fieldName == "to") to = c.controlUniqueID;
    ASSERT_FALSE(to.empty());
    using ControlAndForm = KRTAutoFillJavaScriptInjectionController::ControlAndForm;
    // The numbers are a start and a length: 5 characters from 0 are "hello". The answer carries
    // the control and its form as they are after the change.
    auto replaced = await<Result<ControlAndForm>>(
        [&](auto done) { controller_->replaceRange(0, 5, to, std::string("HELLO"), main, view_, done); });
    ASSERT_TRUE(replaced.ok() && replaced->first && replaced->second);
    EXPECT_EQ(replaced->first->value, "HELLO world");
    EXPECT_EQ(replaced->second->formID, records[0].formID);
    // Starts at 5 and takes 6 characters, the space and "world", out of the 11. Without a
    // replacement the range is deleted, which leaves "HELLO".
    auto deleted = await<Result<ControlAndForm>>([&](auto done) { controller_->replaceRange(5, 6, to, std::nullopt, main, view_, done); });
    ASSERT_TRUE(deleted.ok() && deleted->first);
    EXPECT_EQ(text("document.getElementById('to').value", main), "HELLO");
    // AutoFill's own change is not the person's: the field no longer counts.
    status = await<KRTAutoFillJavaScriptInjectionController::EditingStatus>([&](auto done) { controller_->getEditingStatusFromAllFramesInWebView(view_, done); });
    EXPECT_EQ(status.numberOfTextInputElements, 0);
    // No control has this identifier. A change that could not be made is an error, unlike the
    // marks on a missing control, which are passed over silently.
    auto gone = await<Result<ControlAndForm>>([&](auto done) { controller_->replaceRange(0, 1, "ControlID-9999", std::string("x"), main, view_, done); });
    ASSERT_FALSE(gone.ok());
    EXPECT_TRUE(gone.error().is(KRTAutoFillJavaScriptInjectionControllerErrorDomain, static_cast<std::int64_t>(KRTAutoFillInjectionError::NoResult)));
}

// A field's autofilled mark ends with the person's edit, not with text the page's script
// puts in through the editing commands.
TEST_F(AutoFillPageTest, TheAutoFilledMarkEndsWithThePersonsEditNotThePages) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(kPlainSignInPage));
    const FrameInfo main = open(server);
    // Sets the engine's mark directly in the AutoFill world, without a fill, so the test is about
    // the mark alone.
    evaluate("lumora.setAutoFilled(document.getElementById('u'), true, false); true", main);
    // The page's own insertion changes the value, which the check below confirms; the mark has to
    // outlast it.
    evaluate("const u = document.getElementById('u'); u.focus(); document.execCommand('insertText', false, 'page'); true", main, true);
    ASSERT_EQ(text("document.getElementById('u').value", main), "page");
    EXPECT_EQ(evaluate("lumora.autoFilledState(document.getElementById('u'))", main), Value("filled"));
    // The field still has the focus from the page's script, so the trusted text goes into it
    // without another focus.
    auto typed = await<Result<std::string>>([&](auto done) { view_->rawCommand("Input.insertText", R"({"text":"x"})", done); });
    ASSERT_TRUE(typed.ok());
    // The mark ends some time after the input was sent, so the state is asked for again until it
    // is null.
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return evaluate("lumora.autoFilledState(document.getElementById('u'))", main).isNull(); }, 30s))
        << "the person's edit did not end the mark";
}

// The hooks AutoFill's tests use: the scripts are loaded into any frame, a select's best
// option is found for synonyms, and a form collected without classification is classified.
// The page can also focus a sign-in form's first field.
TEST_F(AutoFillPageTest, TheTestHooksPickASelectOptionAndClassifyAForm) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML("<title>Sign in</title></head><body><form action=/s><input name=user placeholder=Username>"
                                             "<input name=pw type=password placeholder=Password><button>Sign in</button></form></body>"));
    const FrameInfo main = open(server);
    // The options are handed over as a list of pairs of index and label, the shape that the hook
    // expects from a select.
    Value::Array options;
    for (auto [index, label] : {std::pair{0, "Choose"}, {1, "Jan."}, {2, "February"}, {3, "Febrile"}}) {
        Value::Array option;
        option.emplace_back(std::int64_t{index});
        option.emplace_back(label);
        options.emplace_back(std::move(option));
    }
    // Answers the index of the best option, or nothing when no label fits any of the synonyms.
    const auto best = [&](std::vector<std::string> synonyms) {
        return await<std::optional<std::int64_t>>([&](auto done) {
            controller_->test_findBestIndexToFillSelectControl(Value(options), synonyms, view_, main, done);
        });
    };
    // "feb" begins both "February" and "Febrile"; the second synonym names the month in full and
    // decides for index 2. "jan" finds "Jan." in spite of the capital and the full stop. No option
    // fits "march", so the answer is empty and not some default index.
    EXPECT_EQ(best({"feb", "february"}), 2);
    EXPECT_EQ(best({"jan"}), 1);
    EXPECT_EQ(best({"march"}), std::nullopt);

    // The quick request leaves the classification of the controls empty, which is the state that
    // the hook below starts from.
    auto unclassified = forms(main, KRTFormMetadataRequestType::PreFill);
    ASSERT_EQ(unclassified.size(), 1u);
    ASSERT_TRUE(unclassified[0].passwordElementID);
    EXPECT_EQ(unclassified[0].control(*unclassified[0].passwordElementID)->classification, "");
    // Takes the record collected before and answers a classified one for the same form; the
    // identifiers are the same, so the control can be looked up by the old one.
    auto classified = await<std::optional<KRTFormMetadata>>(
        [&](auto done) { controller_->test_classifyFormMetadata(unclassified[0], view_, main, done); });
    ASSERT_TRUE(classified);
    EXPECT_EQ(classified->control(*unclassified[0].passwordElementID)->classification, "current-password");

    // A sign-in form is focused at its first sign-in field.
    Value::Dictionary arguments;
    arguments["formID"] = Value(unclassified[0].formID);
    Value focused = call("FormMetadataJS.focusFormForStreamlinedLogin(formID); return document.activeElement.name;", arguments, main);
    // The script answers the name of the element that has the focus afterwards, which is the user
    // name field, the first of the two.
    ASSERT_TRUE(focused.asString()) << focused.debugDescription();
    EXPECT_EQ(*focused.asString(), "user");
}

// One table of rules texts through the page's parser and the native one; both must agree on
// well-formed texts. Malformed texts: the page keeps "allowed: ascii-printable", the native
// parser refuses the text.
TEST_F(AutoFillPageTest, PasswordRulesReadInThePageAgreeWithTheNativeParser) {
    LoopbackHTTPServer server;
    const FrameInfo main = openWithScripts(server);
    // A text of rules and whether it is well formed. Only for the well-formed ones do both parsers
    // have to agree in everything.
    struct Case {
        const char* rules;
        bool wellFormed;
    };
    // The third row names both lengths twice with different numbers, and the fourth has a hyphen
    // inside a class. In such rows two parsers could easily choose differently, so they are
    // compared with each other and not with fixed answers.
    const Case cases[] = {
        {"required: upper; required: digit; allowed: lower; minlength: 8;", true},
        {"required: lower, upper; required: digit; allowed: [-_];", true},
        {"minlength: 20; maxlength: 12; max-consecutive: 3; minlength: 10; maxlength: 30;", true},
        {"allowed: [abc]; required: [-x]", true},
        {"allowed: upper, lower, digit, [ !\"#$%&'()*+,./:;<=>?@[\\^_`{|}~]];", true},
        {"required: unicode; allowed: digit;", true},
        {"REQUIRED: upper;", false},
        {"minlength 8;", false},
        {"allowed: purple;", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        Value::Dictionary arguments;
        arguments["text"] = Value(c.rules);
        // `text` is passed as an argument, since several rows hold quotation marks and backslashes
        // that a script's source would have to escape.
        Value page = call("return new PasswordRuleSet(parsePasswordRules(text, false)).record();", arguments, main);
        ASSERT_TRUE(page.isDictionary()) << page.debugDescription();
        auto native = parsePasswordRules(c.rules);
        // On a malformed text the two differ by design, so the row ends here and the comparison
        // below is not reached.
        if (!c.wellFormed) {
            EXPECT_FALSE(native.ok());
            EXPECT_EQ(page.find("allowedRule")->find("standardCharacter")->asInt64(), 1) << "ascii-printable";
            EXPECT_TRUE(page.find("requiredRules")->isNull());
            continue;
        }
        ASSERT_TRUE(native.ok()) << native.error().debugDescription();
        // Writes a rule as its standard class and its custom characters, "class/characters", so
        // that the page's record and the native structure can be compared as the same text.
        const auto rule = [](const Value& v) {
            return std::to_string(*v.find("standardCharacter")->asInt64()) + "/" + *v.find("customCharacters")->asString();
        };
        const auto nativeRule = [](const outside::marrowin::PasswordRule& r) {
            return std::to_string(r.standardCharacter) + "/" + r.customCharacters;
        };
        ASSERT_TRUE(native->allowedRule);
        EXPECT_EQ(rule(*page.find("allowedRule")), nativeRule(*native->allowedRule));
        // Both lists keep the order of the text, so the order of the required rules is compared
        // too.
        std::vector<std::string> pageRequired, nativeRequired;
        if (const Value::Array* list = page.find("requiredRules")->asArray())
            for (const Value& r : *list) pageRequired.push_back(rule(r));
        for (const auto& r : native->requiredRules) nativeRequired.push_back(nativeRule(r));
        EXPECT_EQ(pageRequired, nativeRequired);
        // A missing key and a null both mean that there is no such rule, which matches the empty
        // optional of the native parser.
        const auto number = [](const Value* v) { return v && !v->isNull() ? v->asInt64() : std::nullopt; };
        EXPECT_EQ(number(page.find("maxConsecutiveRule")), native->maxConsecutiveRule);
        EXPECT_EQ(number(page.find("maxLengthRule")), native->maxLengthRule);
        // Here an absent minimum and a minimum of 0 count as equal, so each side is given 0 when
        // it has none.
        EXPECT_EQ(number(page.find("minLengthRule")).value_or(0), native->minLengthRule.value_or(0));
    }
}

// A password field's pattern gives rules only when every part of it is understood: a range
// other than the three whole ones, anywhere in a class, gives none.
TEST_F(AutoFillPageTest, APatternBecomesPasswordRulesOnlyWhenEveryRangeIsUnderstood) {
    LoopbackHTTPServer server;
    const FrameInfo main = openWithScripts(server);
    // A pattern and the rules it turns into, or a null pointer where it must give none.
    struct Case {
        const char* pattern;
        const char* rules;  // nullptr: none
    };
    // In the fourth row the three lookaheads become the required classes, the letters and digits
    // of the long class are already covered by them, its three marks become allowed characters,
    // and the braces give 8 and 20. In the refused rows a range such as "B-Y" or "a-f" is only
    // part of a class, and rules made from it would permit too much.
    const Case cases[] = {
        {R"(\d+)", "required: digit;"},
        {R"(^[A-Z]*$)", "required: upper;"},
        {R"(.{6,12})", "minlength: 6; maxlength: 12;"},
        {R"(^(?=.*[a-z])(?=.*[A-Z])(?=.*\d)[a-zA-Z0-9!@#]{8,20}$)",
         "required: lower; required: upper; required: digit; allowed: [!@#]; minlength: 8; maxlength: 20;"},
        {R"((?=.*[!@#])[a-zA-Z0-9!@#]{8,})", "required: [!@#]; allowed: lower, upper, digit; minlength: 8;"},
        {R"([a-z0-9_-]{3,16})", "allowed: lower, digit, [-_]; minlength: 3; maxlength: 16;"},
        {R"([a\-z]{4,})", "allowed: [-]; minlength: 4;"},
        {R"([a-zB-Y]{8,})", nullptr},
        {R"([B-Ya-z]{8,})", nullptr},
        {R"([a-zA-Z0-9B-Y]{8,})", nullptr},
        {R"((?=.*[a-zB-Y]).{8,})", nullptr},
        {R"((?=.*[0-9a-f])[a-z0-9]{8,})", nullptr},
        {R"((?=.*[a-z|0-9]).{6,})", nullptr},
        {R"((?=.*\s).{8,})", nullptr},
        {R"([0-9a-f]{6})", nullptr},
        {R"((a|b)+)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        Value::Dictionary arguments;
        arguments["pattern"] = Value(c.pattern);
        Value rules = call("return PatternRegexpToPasswordRulesConverter.convert(pattern);", arguments, main);
        // Refusal is null and not an empty text, so a caller can tell that the pattern was not
        // understood from a pattern that asks for nothing.
        if (!c.rules) {
            EXPECT_TRUE(rules.isNull()) << rules.debugDescription();
            continue;
        }
        // Goes on with the next pattern after a failure, where an assertion would end the loop.
        if (!rules.asString()) {
            ADD_FAILURE() << rules.debugDescription();
            continue;
        }
        EXPECT_EQ(*rules.asString(), c.rules);
    }
}

// Long texts are still compared: after a re-render that swapped two paragraphs and changed a
// few characters of one, its path finds it by its text, not the other by its old place.
TEST_F(AutoFillPageTest, ANodePathTellsLongTextsApart) {
    LoopbackHTTPServer server;
    // The empty box is where the script below draws its paragraphs; the form beside it only brings
    // the scripts in.
    const FrameInfo main = openWithScripts(server, "<div id=app></div>");
    // Two lengths, so that texts of a moderate and of a great length are both told apart.
    for (const std::int64_t length : {600, 20000}) {
        SCOPED_TRACE(length);
        Value::Dictionary arguments;
        arguments["length"] = Value(length);
        // The path is taken from the second paragraph, all "b". After the change the first
        // paragraph is "b" with ten "c" at its end, and the second is all "a". The found
        // paragraph's first and last letters are therefore "bc"; taking the old place would give
        // "aa".
        Value found = call("const app = document.getElementById('app');"
                           "app.innerHTML = '<p>' + 'a'.repeat(length) + '</p><p>' + 'b'.repeat(length) + '</p>';"
                           "const path = WAS.NodePath.fromNode(app.children[1]).objectRepresentation;"
                           "app.innerHTML = '<p>' + 'b'.repeat(length - 10) + 'c'.repeat(10) + '</p><p>' + 'a'.repeat(length) + '</p>';"
                           "const range = WAS.NodePath.fromObjectRepresentation(path).resolvedRangeInDocument(document);"
                           "const node = range && range.startContainer.childNodes[range.startOffset];"
                           "return node ? node.textContent.slice(0, 1) + node.textContent.slice(-1) : null;",
                           arguments, main);
        ASSERT_TRUE(found.asString()) << found.debugDescription();
        EXPECT_EQ(*found.asString(), "bc");
    }
}

// A control inside a shadow root inside a frame of the page's origin: its path passes through
// the frame element, the frame's document, the shadow host and its shadow root, and resolves
// from the page's document back to the same control, with nothing remembered. Where no child
// fits a component at all, resolution fails rather than taking whatever is there.
TEST_F(AutoFillPageTest, ANodePathCrossesAFrameAndAShadowRootAndFailsWhereNothingFits) {
    LoopbackHTTPServer server;
    server.setResponse("/inner", autoFillPageHTML(
        "<title>Inner</title></head><body><p>Card</p><div id=host></div><script>"
        "const root = document.getElementById('host').attachShadow({mode: 'open'});"
        "root.innerHTML = '<span>Number</span><label>Card number <input id=number name=number></label>';</script></body>"));
    // The page with the frame and the scripts are loaded first; the frame itself may still be
    // loading when the script below starts.
    const FrameInfo main = openWithScripts(server, "<p>Checkout</p><iframe id=inner src=/inner style='width:400px;height:200px'></iframe>");
    // The script waits for the frame by itself, up to 200 times 50 milliseconds. It then turns the
    // path into text and back, so that no object of the page can survive in it, and resolves it
    // from the main document. The second half takes the path of an empty paragraph and replaces
    // the paragraph by bare text, for which the answer has to be null.
    Value found = call(
        "const frame = document.getElementById('inner');"
        "for (let i = 0; i < 200 && !(frame.contentDocument && frame.contentDocument.getElementById('host') &&"
        "    frame.contentDocument.getElementById('host').shadowRoot); ++i) await new Promise((r) => setTimeout(r, 50));"
        "const input = frame.contentDocument.getElementById('host').shadowRoot.getElementById('number');"
        "const path = WAS.NodePath.fromNode(input).objectRepresentation;"
        "const types = path.pathComponents.map((c) => c.type).join(',');"
        "const range = WAS.NodePath.fromObjectRepresentation(JSON.parse(JSON.stringify(path))).resolvedRangeInDocument(document);"
        "const node = range && range.startContainer.childNodes[range.startOffset];"
        // The frame's empty paragraph is gone: the one text left scores nothing as a paragraph.
        "const inner = frame.contentDocument;"
        "inner.body.innerHTML = '<p></p>';"
        "const pPath = WAS.NodePath.fromNode(inner.body.firstChild).objectRepresentation;"
        "inner.body.innerHTML = 'Just text';"
        "const gone = WAS.NodePath.fromObjectRepresentation(pPath).resolvedRangeInDocument(document);"
        "return types + '|' + (node === input) + '|' + (gone === null);",
        {}, main);
    ASSERT_TRUE(found.asString()) << found.debugDescription();
    // Document, html, body, the frame element, its document, html, body, the host, its shadow
    // root, the label, the input.
    EXPECT_EQ(*found.asString(), "9,1,1,1,9,1,1,1,11,1,1|true|true");
}

// Saved accounts of a real store reach a sign-in form of a real page through the filler.
class SavedAccountFillPageTest : public AutoFillPageTest {
protected:
    // Adds an account store in a temporary directory and the filler that joins it with the
    // controller. The base fixture goes first, since the filler needs its controller.
    void SetUp() override {
        AutoFillPageTest::SetUp();
        // A skip in the base function leaves only that function, so it has to be asked about here;
        // otherwise a store would be opened for a test that does not run.
        if (IsSkipped()) return;
        KRTSavedAccountStore::Options options;
        options.directory = directory_.path();
        // A period of zero, so that no timer for changes from outside stands in the scheduler's
        // queue while the tests run.
        options.externalChangePollInterval = std::chrono::nanoseconds(0);
        auto store = KRTSavedAccountStore::makeWithOptions(options);
        ASSERT_TRUE(store) << store.error().debugDescription();
        store_ = *store;
        filler_ = std::make_unique<KRTAutoFillSavedAccountFiller>(controller_, store_, nullptr);
    }
    // The filler goes first, as it holds the store and the controller. The base fixture then takes
    // down the rest and runs what is still queued.
    void TearDown() override {
        filler_.reset();
        store_.reset();
        AutoFillPageTest::TearDown();
    }
    void saveAccount(const std::string& user, const std::string& password, const std::string& site) {
        // Waits until the account has been saved, so that the store's matches include it in the
        // next step. The site is given as a whole address, port included, as the user might have
        // typed it.
        auto saved = await<Result<KRTSavedAccountPtr>>([&](auto done) {
            store_->saveLogin({.user = user, .password = password, .userTypedSite = site}, done);
        });
        ASSERT_TRUE(saved.ok()) << saved.error().debugDescription();
    }
    // The filler looks through all frames of the view, so forms in frames of another origin are
    // found as well; whether they may be filled is decided later.
    std::vector<KRTAutoFillSavedAccountFiller::SignInForm> signInForms() {
        return await<std::vector<KRTAutoFillSavedAccountFiller::SignInForm>>([&](auto done) { filler_->signInForms(view_, done); });
    }
    // Finds the form by the frame's identifier and not by its address, and returns the first one
    // there. Without a form in the frame it adds a failure and gives an empty target.
    KRTAutoFillSavedAccountFiller::SignInForm signInFormIn(const FrameInfo& frame) {
        for (auto& form : signInForms())
            if (form.frame.frameID == frame.frameID) return form;
        ADD_FAILURE() << "no sign-in form in " << frame.url;
        return {};
    }
    // Chooses one account among the matches by its user name, as the person would from a list. A
    // null account is returned after the failure has been added.
    KRTSavedAccountPtr accountOf(const std::vector<KRTSavedAccountMatch>& matches, const std::string& user) {
        for (const auto& m : matches)
            if (m.savedAccount->user() == user) return m.savedAccount;
        ADD_FAILURE() << "no match for " << user;
        return nullptr;
    }
    // Passes a target that was read earlier. The tests change the page between the reading and
    // this call, so the filler must check the target again at the time of the fill.
    Result<KRTAutoFillFillResult> fillAccount(const KRTAutoFillSavedAccountFiller::SignInForm& target, const KRTSavedAccountPtr& account) {
        return await<Result<KRTAutoFillFillResult>>([&](auto done) { filler_->fill(view_, target, account, done); });
    }
    // True only for a failure with exactly this code of the controller's domain; a fill that
    // succeeded or failed for another reason gives false.
    static bool failedWith(const Result<KRTAutoFillFillResult>& result, KRTAutoFillInjectionError code) {
        return !result.ok() && result.error().is(KRTAutoFillJavaScriptInjectionControllerErrorDomain, static_cast<std::int64_t>(code));
    }
    // What the page's own scripts read from its fields.
    std::string pageValues(const char* ids, const FrameInfo& frame) {
        // `ids` is a list of identifiers parted by spaces, and the values come back parted by
        // bars: "user pass" gives "|" when both are empty. It reads in the page's world, so it
        // shows what the page could have got hold of.
        Value v = evaluate(std::string("['") + ids + "'].flatMap((s) => s.split(' ')).map((id) => document.getElementById(id).value).join('|')", frame, true);
        return v.asString() ? *v.asString() : "<not a string>";
    }

    // Declared before the store that keeps its files there, so it is destroyed after it.
    outside::testing::TemporaryDirectory directory_;
    // Hides the base fixture's static store_, which holds the website data and is still the one
    // used inside the base functions. In this class the plain name means the accounts.
    std::shared_ptr<KRTSavedAccountStore> store_;
    std::unique_ptr<KRTAutoFillSavedAccountFiller> filler_;
};

// The same form is served by the page, by frames and by other origins, with the same identifiers
// everywhere, so that only the frame tells one copy from another.
const char* kSignInForm =
    "<form id=login action=/session method=post><label for=user>Email</label><input id=user name=email type=email>"
    "<label for=pass>Password</label><input id=pass name=password type=password><button>Sign in</button></form>";

// Two accounts for one site, and a page with the sign-in form, a newsletter form that also has a
// field named "email", and a frame of another origin with a copy of the sign-in form. Only the
// first of the three may receive anything.
TEST_F(SavedAccountFillPageTest, AChosenAccountFillsTheSignInFormOnlyAndNeverADecoyOrAFrameOfAnotherOrigin) {
    LoopbackHTTPServer server, other;
    server.setResponse("/", autoFillPageHTML(
        std::string("<title>Example Shop</title></head><body><h1>Sign in</h1>") + kSignInForm +
        "<form id=news action=/subscribe><label for=news-email>Get our newsletter</label>"
        "<input id=news-email name=email type=email placeholder='Your email'><button>Subscribe</button></form>"
        "<iframe src='" + other.url("/widget") + "' style='width:400px;height:200px'></iframe></body>"));
    other.setResponse("/widget", autoFillPageHTML(std::string("</head><body>") + kSignInForm + "</body>"));
    // The accounts are saved before the page is loaded, under the address of the page's own
    // server, whose port is part of it.
    saveAccount("alice@example.com", "Alice-Pw-1", server.url("/"));
    saveAccount("bob@example.com", "Bob-Pw-2", server.url("/"));
    load(server.url("/"));
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return frames().size() == 2; }, 30s));
    const FrameInfo main = frameWithURL(server.url("/"));
    const FrameInfo widget = frameWithURL(other.url("/widget"));

    // The newsletter form has no password field: only the two sign-in forms are offered.
    auto found = signInForms();
    ASSERT_EQ(found.size(), 2u);
    // The main frame's form comes first and the frame's second. Both are listed, since listing a
    // form gives nothing away.
    EXPECT_EQ(found[0].frame.frameID, main.frameID);
    EXPECT_EQ(found[1].frame.frameID, widget.frameID);

    auto matches = filler_->matchesForFrame(main);
    std::vector<std::string> users;
    for (const auto& m : matches) users.push_back(*m.savedAccount->user());
    // Sorted, because the test does not say in which order the accounts are offered.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"alice@example.com", "bob@example.com"}));
    // Answers the origin for which the account may be used in the frame, or nothing. The main
    // frame gets its own origin, the widget none.
    ASSERT_EQ(KRTAutoFillSavedAccountFiller::credentialOriginForFrame(*matches[0].savedAccount, main), originOf(server));
    EXPECT_FALSE(KRTAutoFillSavedAccountFiller::credentialOriginForFrame(*matches[0].savedAccount, widget)) << "another port is another origin";

    // The second account is chosen, so a filler that simply took the first match would put the
    // wrong name in.
    auto filled = fillAccount(found[0], accountOf(matches, "bob@example.com"));
    ASSERT_TRUE(filled.ok()) << filled.error().debugDescription();
    EXPECT_EQ(pageValues("user pass", main), "bob@example.com|Bob-Pw-2");
    EXPECT_EQ(pageValues("news-email", main), "") << "the decoy newsletter form gets nothing";
    EXPECT_EQ(pageValues("user pass", widget), "|") << "the frame of another origin gets nothing";

    // An account of the main site is not offered for the frame on the other port (same host,
    // another origin), and handed to it anyway it fills nothing.
    EXPECT_TRUE(filler_->matchesForFrame(widget).empty());
    // Passes an account that the frame was never offered, to show that the fill itself checks the
    // origin and does not rely on the list of offers.
    auto refused = fillAccount(found[1], accountOf(matches, "alice@example.com"));
    EXPECT_TRUE(failedWith(refused, KRTAutoFillInjectionError::CrossOriginFrame));
    EXPECT_EQ(pageValues("user pass", widget), "|");
}

// The page hides a field after the person chose an account: nothing is filled, not even
// the field still shown.
TEST_F(SavedAccountFillPageTest, AFieldHiddenOrMovedOffThePageGetsNothing) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML(std::string("<title>Sign in</title></head><body>") + kSignInForm + "</body>"));
    saveAccount("alice@example.com", "Alice-Pw-1", server.url("/"));
    // A way to hide a field or its surroundings, as a script of the page that runs between the
    // choice and the fill.
    struct Case {
        const char* name;
        const char* change;
    };
    // Hiding only the user name field must stop the password too, and the last row hides the form
    // around both. "One pixel" takes away padding and border as well, which would otherwise keep
    // the box larger than its set size.
    const Case cases[] = {
        {"off the page", "document.getElementById('pass').style.cssText = 'position:absolute; left:-10000px'"},
        {"transparent", "document.getElementById('pass').style.opacity = '0'"},
        {"invisible", "document.getElementById('pass').style.visibility = 'hidden'"},
        {"not displayed", "document.getElementById('pass').style.display = 'none'"},
        {"one pixel", "document.getElementById('pass').style.cssText = 'width:1px; height:1px; padding:0; border:0'"},
        {"user name field hidden", "document.getElementById('user').style.cssText = 'position:fixed; top:-500px'"},
        {"inside a hidden parent", "document.getElementById('login').style.visibility = 'hidden'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh page, since the change of the one before is still in the old
        // document.
        load(server.url("/"));
        const FrameInfo main = frameWithURL(server.url("/"));
        // The target is read while both fields are shown; the page changes only after that.
        auto target = signInFormIn(main);
        evaluate(std::string(c.change) + "; true", main, true);
        auto refused = fillAccount(target, accountOf(filler_->matchesForFrame(main), "alice@example.com"));
        EXPECT_TRUE(failedWith(refused, KRTAutoFillInjectionError::ControlNotShown));
        // Both fields are empty, so the check came before the first value was typed, and not
        // between the two fields.
        EXPECT_EQ(pageValues("user pass", main), "|");
    }
}

// The frame of the chosen form shows another document by the time of the fill (same origin,
// same frame): it gets nothing. So does a frame element the page hid.
TEST_F(SavedAccountFillPageTest, AFrameThatChangedOrWasHiddenAfterTheChoiceGetsNothing) {
    LoopbackHTTPServer server;
    server.setResponse("/", autoFillPageHTML("<title>Portal</title></head><body>"
                                             "<iframe id=inner src=/inner style='width:400px;height:200px'></iframe></body>"));
    // The inner and the other page are the same text at two addresses of one server. Neither the
    // origin nor the form can tell them apart, only the document.
    server.setResponse("/inner", autoFillPageHTML(std::string("</head><body>") + kSignInForm + "</body>"));
    server.setResponse("/other", autoFillPageHTML(std::string("</head><body>") + kSignInForm + "</body>"));
    saveAccount("alice@example.com", "Alice-Pw-1", server.url("/"));
    load(server.url("/"));
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] { return frames().size() == 2; }, 30s));
    const FrameInfo main = frameWithURL(server.url("/"));
    const FrameInfo inner = frameWithURL(server.url("/inner"));
    // The account is looked up once and used for all the attempts below, as the frame's origin
    // stays the same.
    auto account = accountOf(filler_->matchesForFrame(inner), "alice@example.com");

    auto target = signInFormIn(inner);
    evaluate("document.getElementById('inner').src = '/other'; true", main, true);
    ASSERT_TRUE(scheduler_->runUntilRealtime([&] {
        for (const auto& f : frames())
            if (f.url == server.url("/other")) return true;
        return false;
    }, 30s));
    const FrameInfo replaced = frameWithURL(server.url("/other"));
    // The frame keeps its identifier when it goes to another page, so the identifier alone would
    // let the old choice through.
    EXPECT_EQ(replaced.frameID, inner.frameID);
    // Refused for the changed document, although the origin, the frame and the form are all as
    // they were chosen.
    EXPECT_TRUE(failedWith(fillAccount(target, account), KRTAutoFillInjectionError::FrameChanged));
    EXPECT_EQ(pageValues("user pass", replaced), "|");
    // Where the engine does not tell documents apart, the new document itself refuses: it
    // does not carry the mark of the one chosen.
    auto unidentified = target;
    // Works on a copy of the target, from which only the document's identifier is taken, so the
    // browser has nothing to compare and the question passes on to the page.
    unidentified.frame.documentIdentifier.reset();
    EXPECT_TRUE(failedWith(fillAccount(unidentified, account), KRTAutoFillInjectionError::FrameChanged));
    EXPECT_EQ(pageValues("user pass", replaced), "|");

    // The same document, chosen afresh, but its frame element is then shrunk out of sight.
    target = signInFormIn(replaced);
    // The fields inside the frame do not change at all; their frame element in the parent page is
    // what has no size. The check has to look beyond the frame's own document.
    evaluate("document.getElementById('inner').style.cssText = 'width:0; height:0; border:0'; true", main, true);
    EXPECT_TRUE(failedWith(fillAccount(target, account), KRTAutoFillInjectionError::ControlNotShown));
    EXPECT_EQ(pageValues("user pass", replaced), "|");

    // Shown again, the same choice fills.
    evaluate("document.getElementById('inner').style.cssText = 'width:400px; height:200px'; true", main, true);
    // The same target is used without being read again: a refusal because of a hidden frame does
    // not use up the choice, as long as the document is the same.
    auto filled = fillAccount(target, account);
    ASSERT_TRUE(filled.ok()) << filled.error().debugDescription();
    EXPECT_EQ(pageValues("user pass", replaced), "alice@example.com|Alice-Pw-1");
}

}  // namespace
