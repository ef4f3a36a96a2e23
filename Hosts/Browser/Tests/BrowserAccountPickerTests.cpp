// The AutoFill pocket of the browser host in the real engine with a window (run under Xvfb):
// a sign-in page served on 127.0.0.1 with a decoy newsletter form, a frame of another origin
// and a frame of its own origin, two accounts saved in a real password store. A click into the
// user name field opens the account picker in a real Qt window with both accounts; choosing
// one fills the page's sign-in fields (read back by the page's own script), and nothing else;
// the page's scripts never see the password before the choice; the frame of another origin and
// a frame whose document the page replaced while the picker was open get nothing.
//
// Submitting a form with a new or changed password offers the save-password dialog in its
// window; saving there keeps the account for the form's own frame, read back from the store's
// files.
//
// With a passkey request of the browser running, the authentication agent's passkeys for the
// site are listed in their own section; choosing one hands it to the agent and fills nothing.
//
// LUMORA_PICKER_SCREENSHOT=FILE.png saves a picture of the picker's window, and
// LUMORA_SAVE_DIALOG_SCREENSHOT=FILE.png one of the save-password dialog's and
// LUMORA_STRONG_PASSWORD_SCREENSHOT=FILE.png one of the strong password panel's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

#include "Hosts/Browser/BrowserAccountPicker.h"
#include "Hosts/Browser/BrowserPasswordSaver.h"
#include "Hosts/Browser/BrowserStrongPasswordOffer.h"
#include "Hosts/Browser/Tests/EnginePageDriver.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Tests/Support/ScriptedAuthenticator.h"
#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/BrowserPanels/VXAutoFillUsernameConfirmationDialog.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Passkeys/KRTKeystileAgentProxy.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/KRTUserScriptProvider.h"

namespace {

using namespace std::chrono_literals;
using lumora::browser::BrowserAccountPicker;
using lumora::browser::BrowserPasswordSaver;
using lumora::browser::BrowserStrongPasswordOffer;
using outside::Result;
using outside::Value;
using outside::testing::LoopbackHTTPServer;
using namespace outside::webengine;

LoopbackHTTPServer::Response html(std::string body) {
    LoopbackHTTPServer::Response r;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.body = "<!DOCTYPE html><html><head><meta charset=utf-8>" + std::move(body) + "</html>";
    return r;
}

const char* kSignInForm =
    "<form id=login action=/session method=post><label for=user>Email</label><input id=user name=email type=email>"
    "<label for=pass>Password</label><input id=pass name=password type=password><button id=go>Sign in</button></form>";

// The page's own script that has its sign-in form post into a hidden frame of the page: the
// submission goes (a cancelled one is not told of), and the page stays for what follows.
const char* kPostIntoAFrame =
    "if (!document.querySelector('iframe[name=sink]')) { const sink = document.createElement('iframe'); sink.name = 'sink'; "
    "sink.hidden = true; document.body.append(sink); } document.getElementById('login').target = 'sink';";

// The page's own script: what its fields hold, as the page reads them.
const char* kPageProbe =
    "<p id=out></p><script>const show = () => { document.getElementById('out').textContent = 'user=[' + "
    "document.getElementById('user').value + '] password=[' + document.getElementById('pass').value + ']'; };"
    "document.addEventListener('input', show); show();</script>";

// The names of the fields AutoFill told of a focus in, in order, and the submissions it told of.
struct FocusRecorder : KRTAutoFillFocusObserver {
    void textFieldFocusedWithFrameInfo(const FrameInfo&, const KRTFormMetadata&, const KRTFormControlMetadata& control) override {
        names.push_back(control.fieldName);
    }
    void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&) override {}
    void formSubmitted(const KRTFormMetadata&, const FrameInfo&) override { ++submissions; }
    std::vector<std::string> names;
    int submissions = 0;
};

class BrowserAccountPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = lumora::browser::testing::engineWindowsUnavailable()) GTEST_SKIP() << *why;
        scheduler_ = std::make_unique<outside::dispatch::TestScheduler>();
        // The lock screen's check of the user's password: a user without one sees the picker
        // at once, unless the test gives the user a password.
        authenticator_ = std::make_shared<ScriptedAuthenticator>();
        authenticator_->available = userHasPassword();
        outside::auth::LocalAuthenticator::setDefaultFactory([authenticator = authenticator_] { return authenticator; });

        // A store of the test's own, nothing polled.
        auto store = KRTSavedAccountStore::makeWithOptions({.directory = directory_.path(), .externalChangePollInterval = 0ns});
        ASSERT_TRUE(store) << store.error().debugDescription();
        store_ = *store;

        controller_ = lumora::browser::testing::makeAutoFillController();
        view_ = lumora::browser::testing::makeAutoFillPage(*controller_);
        page_.emplace(*scheduler_, view_);

        picker_ = BrowserAccountPicker::make(controller_, store_, nullptr);
        saver_ = BrowserPasswordSaver::make(store_);
        offer_ = BrowserStrongPasswordOffer::make(controller_, nullptr);
        stores_.emplace(picker_->dependencies());
        // As in the host, the window the app opens at start is another one.
        host_ = std::make_unique<outside::ui::AppHost>(
            "lumora-browser-test", std::vector<outside::ui::Scene>{outside::ui::Scene::WindowGroup("Extensions", "extensions", [] {
                                                                        return outside::ui::Text("Extensions");
                                                                    }),
                                                                    picker_->scene(), saver_->scene(), offer_->scene()});
        windows_ = std::make_unique<outside::ui::qt::Application>(*host_);
        picker_->setWindows(host_.get(), windows_.get());
        saver_->setWindows(host_.get(), windows_.get());
        saver_->onReport = [this](const std::string& line) { reports_.push_back(line); };
        saver_->onFinished = [this](bool saved) { saves_.push_back(saved); };
        offer_->setWindows(host_.get(), windows_.get());
        offer_->attach(view_);
        offer_->onReport = [this](const std::string& line) { reports_.push_back(line); };
        offer_->onPasswordFilled = [this](const std::string& origin, const std::string& password) {
            saver_->noteGeneratedPassword(origin, password);
        };
        offer_->onFilled = [this](const Result<KRTAutoFillFillResult>& result) {
            strongFills_.push_back(result.ok() ? std::nullopt : std::optional<std::int64_t>(result.error().code));
        };
        picker_->attach(view_);
        picker_->onReport = [this](const std::string& line) { reports_.push_back(line); };
        picker_->onFilled = [this](const KRTSavedAccountPtr& account, const Result<KRTAutoFillFillResult>& result) {
            fills_.push_back({account->user().value_or(""), result.ok() ? std::nullopt : std::optional<std::int64_t>(result.error().code)});
        };
        controller_->addFocusObserver(picker_, view_);
        controller_->addFocusObserver(focused_, view_);
        controller_->addFocusObserver(saver_, view_);
        controller_->addFocusObserver(offer_, view_);
    }
    void TearDown() override {
        if (picker_) picker_->setWindows(nullptr, nullptr);
        picker_.reset();
        if (saver_) saver_->setWindows(nullptr, nullptr);
        saver_.reset();
        if (offer_) offer_->setWindows(nullptr, nullptr);
        offer_.reset();
        windows_.reset();
        host_.reset();
        stores_.reset();
        page_.reset();
        if (view_) view_->close();
        view_.reset();
        controller_.reset();
        if (scheduler_) scheduler_->runUntilIdle();
        scheduler_.reset();
        outside::auth::LocalAuthenticator::setDefaultFactory(nullptr);
    }
    virtual bool userHasPassword() const { return false; }

    // Runs the main queue and the windows' events until `done` holds (30 s at most).
    bool runUntil(const std::function<bool()>& done) { return page_->runUntil(done); }
    // The completion's value once `start` has called it; a "timed out" error after 30 s.
    template <typename T>
    T await(const std::function<void(std::function<void(T)>)>& start) {
        return page_->await<T>(start);
    }
    void saveAccount(const std::string& user, const std::string& password, const std::string& site) {
        auto saved = await<Result<KRTSavedAccountPtr>>([&](auto done) {
            store_->saveLogin({.user = user, .password = password, .userTypedSite = site}, done);
        });
        ASSERT_TRUE(saved.ok()) << saved.error().debugDescription();
    }
    void load(const std::string& url) {
        auto status = await<outside::Status>([&](auto done) { view_->load(url, done); });
        ASSERT_TRUE(status.ok()) << status.error().localizedDescription();
        controller_->didCommitLoadForMainFrame(*view_);
        page_->keepPageFocused();
    }
    std::vector<FrameInfo> frames() { return page_->frames(); }
    FrameInfo frameWithURL(const std::string& url) {
        const auto all = frames();
        const auto found = std::find_if(all.begin(), all.end(), [&](const FrameInfo& frame) { return frame.url == url; });
        if (found == all.end()) ADD_FAILURE() << "no frame at " << url;
        return found == all.end() ? FrameInfo{} : *found;
    }
    // A script in the page's own world of a frame.
    Value pageEvaluate(const std::string& source, const FrameInfo& frame) { return page_->evaluate(source, frame); }
    std::string pageText(const std::string& source, const FrameInfo& frame) { return page_->text(source, frame); }
    std::string fieldValues(const char* ids, const FrameInfo& frame) {
        return pageText(std::string("'") + ids + "'.split(' ').map((id) => document.getElementById(id).value).join('|')", frame);
    }
    void readForms(const FrameInfo& frame) {
        auto forms = await<Result<std::vector<KRTFormMetadata>>>(
            [&](auto done) { controller_->metadataForFormInFrame(frame, view_, KRTFormMetadataRequestType::Normal, done); });
        ASSERT_TRUE(forms.ok()) << forms.error().debugDescription();
    }
    // A person's click into the element: a mouse press and release at its middle.
    void click(const std::string& elementID, const FrameInfo& frame) { page_->click(elementID, frame); }
    outside::ui::Inspector* windowOf(const std::string& sceneID) { return lumora::browser::testing::windowOf(*host_, sceneID); }
    outside::ui::Inspector* pickerWindow() { return windowOf(BrowserAccountPicker::kSceneID); }
    // The page's script fills the form's fields and the person clicks its button; waits until
    // AutoFill has told of the submission and the saver has decided. AutoFill has read the
    // frame's forms before (as the person's focus in a field would have it do): the engine
    // tells of the submission with the record AutoFill's scripts leave in the form then.
    void submit(const std::string& user, const std::string& password, const FrameInfo& frame) {
        readForms(frame);
        pageEvaluate("document.getElementById('user').value = '" + user + "'; document.getElementById('pass').value = '" + password +
                         "'; " + kPostIntoAFrame + " true",
                     frame);
        const int before = focused_->submissions;
        click("go", frame);
        ASSERT_TRUE(runUntil([&] { return focused_->submissions > before; })) << "no submission in " << frame.url;
        scheduler_->runUntilIdle();
    }
    // The accounts in the store's files, as a second process reads them: "user password site".
    std::vector<std::string> storedAccounts() {
        auto reader = KRTSavedAccountStore::makeWithOptions({.directory = directory_.path(), .externalChangePollInterval = 0ns});
        EXPECT_TRUE(reader);
        std::vector<std::string> lines;
        if (!reader) return lines;
        for (const auto& account : (*reader)->savedAccounts()) {
            std::string line = account->user().value_or("") + " " + account->password().value_or("");
            for (const auto& site : account->siteURLStrings()) line += " " + site;
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // Clicks the field and waits for the picker for that frame.
    outside::ui::Inspector* openPickerFrom(const std::string& elementID, const FrameInfo& frame) {
        click(elementID, frame);
        EXPECT_TRUE(runUntil([&] { return pickerWindow() && picker_->target() && picker_->target()->frame.frameID == frame.frameID; }))
            << "no picker for " << frame.url;
        return pickerWindow();
    }
    // Chooses the row of the user in the open picker with its confirmation button, and waits
    // for the fill to end.
    void choose(outside::ui::Inspector& window, const std::string& user) {
        const std::size_t before = fills_.size();
        auto row = window.byText(user);
        ASSERT_TRUE(row.exists()) << window.dump();
        ASSERT_TRUE(row.select());
        ASSERT_TRUE(window.byId("ChooseAccountButton").press());
        ASSERT_TRUE(runUntil([&] { return fills_.size() > before; }));
    }

    // The picker's window tells why the fill was refused; its OK closes it.
    void dismissRefusal(const std::string& why) {
        ASSERT_TRUE(runUntil([&] { return pickerWindow() && pickerWindow()->byId("AutoFillRefusalText").exists(); })) << "no refusal shown";
        auto* window = pickerWindow();
        EXPECT_TRUE(window->byText(why).exists()) << window->dump();
        ASSERT_TRUE(window->byId("AutoFillRefusalOKButton").press());
        ASSERT_TRUE(runUntil([&] { return pickerWindow() == nullptr; }));
    }

    struct Fill {
        std::string user;
        std::optional<std::int64_t> error;
    };
    // What the window shows, once it has been drawn, saved as LUMORA_PICKER_SCREENSHOT with
    // `suffix` (nothing without that variable).
    void screenshot(outside::ui::Inspector& window, const std::string& suffix) {
        const char* path = std::getenv("LUMORA_PICKER_SCREENSHOT");
        if (!path) return;
        auto* shown = windows_->windowShowing(window);
        ASSERT_TRUE(shown && runUntil([&] { return shown->isVisible(); }));
        shown->raise();  // over the page's window, with what it presents
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        EXPECT_TRUE(shown->screen()->grabWindow(0).save(QString::fromStdString(std::string(path) + suffix)));
    }
    // The window alone, once it has been drawn, saved where the environment variable `variable`
    // names (nothing without it).
    void windowPicture(outside::ui::Inspector& window, const char* variable) {
        const char* path = std::getenv(variable);
        if (!path) return;
        auto* shown = windows_->windowShowing(window);
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(runUntil([&] { return shown->isVisible(); }));
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        EXPECT_TRUE(shown->screen()->grabWindow(shown->winId()).save(QString::fromStdString(path)));
    }
    std::string pageSees(const FrameInfo& frame) { return pageText("document.getElementById('out').textContent", frame); }
    // The sign-in page with its probe on `server`, Alice's account saved for it, loaded: its frame.
    FrameInfo loadSignInPageWithAlice(LoopbackHTTPServer& server, const std::string& password = "Alice-Pick-Pw-1") {
        server.setResponse("/", html(std::string("<title>Example Shop</title></head><body>") + kSignInForm + kPageProbe + "</body>"));
        saveAccount("alice@example.com", password, server.url("/"));
        load(server.url("/"));
        return frameWithURL(server.url("/"));
    }

    std::shared_ptr<ScriptedAuthenticator> authenticator_;
    outside::testing::TemporaryDirectory directory_;
    std::unique_ptr<outside::dispatch::TestScheduler> scheduler_;
    std::shared_ptr<KRTSavedAccountStore> store_;
    std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller_;
    std::shared_ptr<WebView> view_;
    std::optional<lumora::browser::testing::EnginePageDriver> page_;
    std::shared_ptr<BrowserAccountPicker> picker_;
    std::shared_ptr<BrowserPasswordSaver> saver_;
    std::shared_ptr<BrowserStrongPasswordOffer> offer_;
    std::vector<std::optional<std::int64_t>> strongFills_;
    std::vector<bool> saves_;
    std::optional<VXDependencyStoreProxy::Scope> stores_;
    std::unique_ptr<outside::ui::AppHost> host_;
    std::unique_ptr<outside::ui::qt::Application> windows_;
    std::shared_ptr<FocusRecorder> focused_ = std::make_shared<FocusRecorder>();
    std::vector<std::string> reports_;
    std::vector<Fill> fills_;
};

constexpr auto kFrameChanged = static_cast<std::int64_t>(KRTAutoFillInjectionError::FrameChanged);

TEST_F(BrowserAccountPickerTest, FocusShowsTheSitesAccountsAndTheChoiceFillsThatFormOnly) {
    LoopbackHTTPServer server, other;
    server.setResponse("/", html(std::string("<title>Example Shop</title></head><body><h1>Sign in</h1>") + kSignInForm +
                                 "<form id=news action=/subscribe><label for=news-email>Get our newsletter</label>"
                                 "<input id=news-email name=email type=email><button>Subscribe</button></form>" +
                                 kPageProbe + "<iframe id=widget src='" + other.url("/widget") +
                                 "' style='width:420px;height:160px'></iframe>"
                                 "<iframe id=inner src=/inner style='width:420px;height:160px'></iframe></body>"));
    other.setResponse("/widget", html(std::string("</head><body>") + kSignInForm + "</body>"));
    server.setResponse("/inner", html(std::string("</head><body>") + kSignInForm + "</body>"));
    server.setResponse("/replaced", html(std::string("</head><body>") + kSignInForm + "</body>"));
    saveAccount("alice@example.com", "Alice-Pick-Pw-1", server.url("/"));
    saveAccount("bob@example.com", "Bob-Pick-Pw-2", server.url("/"));
    // The page's host on another scheme, and on another scheme and port: other services.
    std::string https = server.url("/"), otherHTTPS = other.url("/");
    https.replace(0, 4, "https");
    otherHTTPS.replace(0, 4, "https");
    saveAccount("carol@example.com", "Carol-Pick-Pw-3", https);
    saveAccount("dave@example.com", "Dave-Pick-Pw-4", otherHTTPS);
    load(server.url("/"));
    ASSERT_TRUE(runUntil([&] { return frames().size() == 3; }));
    const FrameInfo main = frameWithURL(server.url("/"));
    const FrameInfo widget = frameWithURL(other.url("/widget"));
    const FrameInfo inner = frameWithURL(server.url("/inner"));

    // The newsletter form has no password field: focusing it opens nothing (once AutoFill has
    // told of the focus, the picker has decided).
    click("news-email", main);
    ASSERT_TRUE(runUntil([&] { return focused_->names.size() == 1; }));
    EXPECT_EQ(focused_->names[0], "email");
    scheduler_->runUntilIdle();
    EXPECT_EQ(pickerWindow(), nullptr) << "the decoy opened the picker";

    // The user name field opens the picker with both accounts, in a window.
    auto* window = openPickerFrom("user", main);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->byText("alice@example.com").exists()) << window->dump();
    EXPECT_TRUE(window->byText("bob@example.com").exists()) << window->dump();
    EXPECT_FALSE(window->byText("carol@example.com").exists()) << window->dump();
    EXPECT_FALSE(window->byText("dave@example.com").exists()) << window->dump();
    EXPECT_TRUE(window->byText("Choose a password").exists());
    EXPECT_EQ(picker_->model()->listedItems.get().size(), 2u);
    // The site's own accounts are suggested first, each row titled by its user name: the
    // site's name alone would title both alike.
    EXPECT_EQ(picker_->model()->accountsWithVorerodidMatchingHintStrings.get().size(), 2u);
    const std::string firstTitle = window->byId("AccountPickerRow").text();
    EXPECT_TRUE(firstTitle == "alice@example.com" || firstTitle == "bob@example.com") << window->dump();
    auto* shown = windows_->windowShowing(*window);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(runUntil([&] { return shown->isVisible(); }));
    if (const char* path = std::getenv("LUMORA_PICKER_SCREENSHOT")) {
        // What the X server shows of the window, once it has been drawn.
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        QPixmap picture = shown->screen()->grabWindow(shown->winId());
        EXPECT_TRUE(picture.save(QString::fromStdString(path)));
    }
    // Before the choice the page's own scripts see nothing of either account.
    EXPECT_EQ(pageText("document.getElementById('out').textContent", main), "user=[] password=[]");
    EXPECT_EQ(pageText("String(document.documentElement.outerHTML.includes('Pick-Pw') || "
                       "[...document.querySelectorAll('input')].some((i) => i.value !== ''))", main),
              "false");

    choose(*window, "bob@example.com");
    ASSERT_FALSE(fills_.back().error) << "refused: " << *fills_.back().error;
    EXPECT_EQ(pageText("document.getElementById('out').textContent", main), "user=[bob@example.com] password=[Bob-Pick-Pw-2]");
    EXPECT_EQ(fieldValues("news-email", main), "") << "the decoy newsletter form gets nothing";
    EXPECT_EQ(fieldValues("user pass", widget), "|") << "the frame of another origin gets nothing";
    EXPECT_EQ(fieldValues("user pass", inner), "|") << "another form gets nothing";
    EXPECT_EQ(pickerWindow(), nullptr) << "the picker closes with the choice";
    for (const auto& line : reports_) EXPECT_EQ(line.find("Pick-Pw"), std::string::npos) << line;

    // The frame of another origin (another port of the same host) is another service: the
    // host's accounts are not offered there, as none of them would fill it.
    click("user", widget);
    ASSERT_TRUE(runUntil([&] {
        return std::find(reports_.begin(), reports_.end(), "AutoFill: no saved account for " + widget.url) != reports_.end();
    }));
    EXPECT_EQ(pickerWindow(), nullptr);
    EXPECT_EQ(fieldValues("user pass", widget), "|");

    // The page replaces the frame's document while the picker is open: the choice fills
    // nothing, in the old document or the new one.
    window = openPickerFrom("pass", inner);
    ASSERT_NE(window, nullptr);
    pageEvaluate("document.getElementById('inner').src = '/replaced'; true", main);
    ASSERT_TRUE(runUntil([&] {
        for (const auto& f : frames())
            if (f.url == server.url("/replaced")) return true;
        return false;
    }));
    choose(*window, "alice@example.com");
    EXPECT_EQ(fills_.back().error, kFrameChanged);
    EXPECT_EQ(fieldValues("user pass", frameWithURL(server.url("/replaced"))), "|");
    // The window tells why, until the person closes it.
    dismissRefusal("The saved account “alice@example.com” was not filled: the page changed the form's frame.");
    EXPECT_EQ(pageText("document.getElementById('out').textContent", main), "user=[bob@example.com] password=[Bob-Pick-Pw-2]");
}

// Cancelling the picker fills nothing and closes its window; a field the page moves off the
// page while the picker is open gets nothing; a site without saved accounts opens no picker.
TEST_F(BrowserAccountPickerTest, CancelFillsNothingAndASiteWithoutAccountsOpensNoPicker) {
    LoopbackHTTPServer server, empty;
    server.setResponse("/", html(std::string("<title>Sign in</title></head><body>") + kSignInForm + kPageProbe + "</body>"));
    empty.setResponse("/", html(std::string("<title>Other</title></head><body>") + kSignInForm + "</body>"));
    saveAccount("alice@example.com", "Alice-Pick-Pw-1", server.url("/"));
    load(server.url("/"));
    const FrameInfo main = frameWithURL(server.url("/"));
    auto* window = openPickerFrom("pass", main);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->byId("AccountPickerCancelButton").press());
    ASSERT_TRUE(runUntil([&] { return pickerWindow() == nullptr; }));
    EXPECT_TRUE(fills_.empty());
    EXPECT_EQ(pageText("document.getElementById('out').textContent", main), "user=[] password=[]");

    // The page tells of the field's blur only once the picker is gone, then the window gives
    // the field its focus back: that is no person's new focus, and the picker stays closed.
    const auto told = [&](const std::string& part) {
        return std::count_if(reports_.begin(), reports_.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    const auto shownBefore = told("the account picker shows");
    ASSERT_EQ(pageText("const p = document.getElementById('pass'); p.blur(); p.focus(); 'back'", main), "back");
    ASSERT_TRUE(runUntil([&] { return told("focus came back") > 0 || told("the account picker shows") > shownBefore; }));
    scheduler_->runUntilIdle();
    EXPECT_EQ(pickerWindow(), nullptr) << "the cancelled picker opened again when the window gave the field its focus back";
    // The focused field, which the picker could fill, shows the AutoFill button the engine
    // draws at the field's end; the person presses it: the picker opens again, and is
    // cancelled again.
    const auto focusedButton = [&](const FrameInfo& frame) {
        auto focused = await<Result<KRTAutoFillJavaScriptInjectionController::ControlAndForm>>(
            [&](auto done) { controller_->metadataForFocusedElement(frame, view_, done); });
        return focused.ok() && focused->first ? focused->first->buttonType : std::int64_t{-1};
    };
    std::int64_t button = focusedButton(main);
    for (int asked = 0; asked < 50 && button != static_cast<std::int64_t>(KRTAutoFillButtonType::Credentials); ++asked) button = focusedButton(main);
    ASSERT_EQ(button, static_cast<std::int64_t>(KRTAutoFillButtonType::Credentials)) << "the focused sign-in field shows no AutoFill button";
    const std::string x = pageText("(() => { const r = document.getElementById('pass').getBoundingClientRect();"
                                   "return String(r.right - 4 - Math.max(12, Math.min(r.height - 4, 24)) / 2); })()", main);
    const std::string y = pageText("(() => { const r = document.getElementById('pass').getBoundingClientRect(); return String(r.top + r.height / 2); })()", main);
    int pressed = 0;
    for (const char* type : {"mousePressed", "mouseReleased"})
        view_->rawCommand("Input.dispatchMouseEvent",
                          std::string(R"({"type":")") + type + R"(","x":)" + x + R"(,"y":)" + y + R"(,"button":"left","clickCount":1})",
                          [&](Result<std::string> r) { pressed += r.ok(); });
    ASSERT_TRUE(runUntil([&] { return pressed == 2 && pickerWindow() != nullptr; })) << "the AutoFill button opened no picker";
    ASSERT_TRUE(pickerWindow()->byId("AccountPickerCancelButton").press());
    ASSERT_TRUE(runUntil([&] { return pickerWindow() == nullptr; }));
    EXPECT_TRUE(fills_.empty());

    window = openPickerFrom("user", main);
    ASSERT_NE(window, nullptr);
    pageEvaluate("document.getElementById('pass').style.cssText = 'position:absolute; left:-10000px'; true", main);
    choose(*window, "alice@example.com");
    EXPECT_EQ(fills_.back().error, static_cast<std::int64_t>(KRTAutoFillInjectionError::ControlNotShown));
    EXPECT_EQ(fieldValues("user pass", main), "|");
    dismissRefusal("The saved account “alice@example.com” was not filled: a field of the form is hidden or off the page.");

    // A stranger's page: the store has nothing for it (the other server listens on
    // 127.0.0.1 too, so it is reached by the name "localhost").
    std::string url = empty.url("/");
    url.replace(url.find("127.0.0.1"), 9, "localhost");
    load(url);
    const FrameInfo stranger = frameWithURL(url);
    click("user", stranger);
    ASSERT_TRUE(runUntil([&] {
        for (const auto& line : reports_)
            if (line.find("no saved account for") != std::string::npos) return true;
        return false;
    }));
    EXPECT_EQ(pickerWindow(), nullptr);
    EXPECT_EQ(focusedButton(stranger), static_cast<std::int64_t>(KRTAutoFillButtonType::None)) << "a field with nothing to fill shows the button";
}


// A new account typed into a sign-in form is offered for saving and saved for the form's own
// frame; the same password again offers nothing; a changed one updates that account; declining
// saves nothing; a form left without a user name gets the site's best user name proposed.
TEST_F(BrowserAccountPickerTest, SubmittingANewOrChangedPasswordOffersToSaveIt) {
    LoopbackHTTPServer server, other;
    server.setResponse("/", html(std::string("<title>Example Shop</title></head><body>") + kSignInForm + "<iframe id=widget src='" +
                                 other.url("/widget") + "' style='width:420px;height:160px'></iframe></body>"));
    other.setResponse("/widget", html(std::string("</head><body>") + kSignInForm + "</body>"));
    load(server.url("/"));
    ASSERT_TRUE(runUntil([&] { return frames().size() == 2; }));
    const FrameInfo main = frameWithURL(server.url("/"));
    const FrameInfo widget = frameWithURL(other.url("/widget"));
    const std::string site = server.url("/").substr(0, server.url("/").size() - 1);
    const std::string widgetSite = other.url("/").substr(0, other.url("/").size() - 1);
    auto saveWindow = [&] { return windowOf(BrowserPasswordSaver::kSceneID); };

    submit("ada@example.com", "New-Pw-1", main);
    auto* window = saveWindow();
    ASSERT_NE(window, nullptr) << "no offer to save";
    ASSERT_TRUE(saver_->dialog());
    EXPECT_TRUE(window->byText("Save Password?").exists()) << window->dump();
    EXPECT_EQ(saver_->dialog()->usernameText.get(), "ada@example.com");
    // The password shows as bullets only, one a character: not even its first character.
    std::string masked;
    for (int i = 0; i < 8; ++i) masked += "\u2022";
    EXPECT_TRUE(window->byText(masked).exists()) << window->dump();
    EXPECT_EQ(window->dump().find("N\u2022"), std::string::npos) << window->dump();
    {
        // The dialog's window cannot be resized.
        auto* shown = windows_->windowShowing(*window);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->minimumSize(), shown->maximumSize());
    }
    windowPicture(*window, "LUMORA_SAVE_DIALOG_SCREENSHOT");
    ASSERT_TRUE(window->byId("SavePasswordButton").press());
    ASSERT_TRUE(runUntil([&] { return saves_.size() == 1; }));
    EXPECT_TRUE(saves_[0]);
    EXPECT_EQ(saveWindow(), nullptr) << "the dialog closes with the save";
    EXPECT_EQ(storedAccounts(), (std::vector<std::string>{"ada@example.com New-Pw-1 " + site}));

    // The password the store holds: nothing to offer.
    submit("ada@example.com", "New-Pw-1", main);
    EXPECT_EQ(saveWindow(), nullptr);
    EXPECT_FALSE(saver_->dialog());

    // A changed password updates the account.
    submit("ada@example.com", "Changed-Pw-2", main);
    window = saveWindow();
    ASSERT_NE(window, nullptr) << "no offer to update";
    ASSERT_TRUE(window->byId("SavePasswordButton").press());
    ASSERT_TRUE(runUntil([&] { return saves_.size() == 2; }));
    EXPECT_EQ(storedAccounts(), (std::vector<std::string>{"ada@example.com Changed-Pw-2 " + site}));

    // Declined: nothing saved.
    submit("bob@example.com", "Bob-Pw-3", main);
    window = saveWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->byId("NotNowButton").press());
    ASSERT_TRUE(runUntil([&] { return saves_.size() == 3; }));
    EXPECT_FALSE(saves_[2]);
    EXPECT_EQ(storedAccounts().size(), 1u);

    // A form in a frame of another origin is saved for that frame's site, not the page's.
    submit("eve@example.com", "Widget-Pw-4", widget);
    window = saveWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->byId("SavePasswordButton").press());
    ASSERT_TRUE(runUntil([&] { return saves_.size() == 4; }));
    EXPECT_EQ(storedAccounts(), (std::vector<std::string>{"ada@example.com Changed-Pw-2 " + site, "eve@example.com Widget-Pw-4 " + widgetSite}));

    // The user name left empty: the dialog proposes the user name last saved with a password
    // for the form's site (the account keeps no relay address here).
    submit("", "Unnamed-Pw-5", main);
    ASSERT_TRUE(runUntil([&] { return saveWindow() != nullptr; }));
    ASSERT_TRUE(saver_->dialog());
    EXPECT_EQ(saver_->dialog()->usernameText.get(), "ada@example.com");
    ASSERT_TRUE(saveWindow()->byId("NotNowButton").press());
    ASSERT_TRUE(runUntil([&] { return saves_.size() == 5; }));
    for (const auto& line : reports_) EXPECT_EQ(line.find("-Pw-"), std::string::npos) << line;
}

// The new password field of a sign-up form offers a strong password that follows the page's
// rules; "Continue" fills it into the password and confirmation fields; submitting it offers
// the dialog for a generated password, which saves it. A field moved off the page while the
// panel is open gets nothing.
TEST_F(BrowserAccountPickerTest, SignUpFormOffersAStrongPasswordMadeToThePagesRules) {
    LoopbackHTTPServer server;
    const std::string form =
        "<form id=login action=/join method=post><label for=user>Email</label><input id=user name=email type=email autocomplete=username>"
        "<label for=pass>New password</label><input id=pass name=password type=password autocomplete=new-password maxlength=14 "
        "passwordrules='required: digit; allowed: [abcdef]; max-consecutive: 2;'>"
        "<label for=confirm>Confirm password</label><input id=confirm name=confirm type=password autocomplete=new-password "
        "passwordrules='minlength: 12;'><button id=go>Create account</button></form>";
    server.setResponse("/", html("<title>Join</title></head><body><h1>Create your account</h1>" + form + "</body>"));
    load(server.url("/"));
    const FrameInfo main = frameWithURL(server.url("/"));
    auto panelWindow = [&] { return windowOf(BrowserStrongPasswordOffer::kSceneID); };

    click("pass", main);
    ASSERT_TRUE(runUntil([&] { return panelWindow() && offer_->offeredPassword(); })) << "no strong password offered";
    auto* window = panelWindow();
    EXPECT_TRUE(window->byText("Strong Password").exists()) << window->dump();
    windowPicture(*window, "LUMORA_STRONG_PASSWORD_SCREENSHOT");
    ASSERT_TRUE(window->byId("StrongPasswordContinueButton").press());
    ASSERT_TRUE(runUntil([&] { return strongFills_.size() == 1; }));
    ASSERT_FALSE(strongFills_[0]) << "refused: " << *strongFills_[0];
    EXPECT_EQ(panelWindow(), nullptr);

    // What the page received honours its rules: only the characters they allow (a to f and
    // digits), a digit, 12 to 14 characters (the confirmation field's minimum, the field's
    // limit), no character three times in a row.
    const std::string password = pageText("document.getElementById('pass').value", main);
    EXPECT_EQ(pageText("document.getElementById('confirm').value", main), password);
    EXPECT_GE(password.size(), 12u) << password.size();
    EXPECT_LE(password.size(), 14u);
    for (std::size_t i = 0; i < password.size(); ++i) {
        const char c = password[i];
        EXPECT_TRUE((c >= 'a' && c <= 'f') || (c >= '0' && c <= '9')) << "character " << i << " is outside the rules";
        if (i >= 2) EXPECT_FALSE(password[i - 2] == c && password[i - 1] == c) << "three in a row at " << i;
    }
    EXPECT_TRUE(std::any_of(password.begin(), password.end(), [](char c) { return c >= '0' && c <= '9'; }));

    // Submitted: the dialog for a generated password, and Save keeps it.
    pageEvaluate(std::string("document.getElementById('user').value = 'ada@example.com'; ") + kPostIntoAFrame + " true", main);
    const int before = focused_->submissions;
    click("go", main);
    ASSERT_TRUE(runUntil([&] { return focused_->submissions > before && windowOf(BrowserPasswordSaver::kSceneID); }));
    ASSERT_TRUE(saver_->dialog());
    EXPECT_TRUE(saver_->dialog()->isGeneratedPassword());
    ASSERT_TRUE(windowOf(BrowserPasswordSaver::kSceneID)->byId("SavePasswordButton").press());
    ASSERT_TRUE(runUntil([&] { return saves_.size() == 1; }));
    const std::string site = server.url("/").substr(0, server.url("/").size() - 1);
    EXPECT_EQ(storedAccounts(), (std::vector<std::string>{"ada@example.com " + password + " " + site}));

    // A new page: the panel opens, the page moves the field off the page, and Continue fills
    // nothing.
    load(server.url("/"));
    const FrameInfo again = frameWithURL(server.url("/"));
    click("pass", again);
    ASSERT_TRUE(runUntil([&] { return panelWindow() && offer_->offeredPassword(); }));
    pageEvaluate("document.getElementById('confirm').style.cssText = 'position:absolute; left:-10000px'; true", again);
    ASSERT_TRUE(panelWindow()->byId("StrongPasswordContinueButton").press());
    ASSERT_TRUE(runUntil([&] { return strongFills_.size() == 2; }));
    EXPECT_EQ(strongFills_[1], static_cast<std::int64_t>(KRTAutoFillInjectionError::ControlNotShown));
    EXPECT_EQ(fieldValues("pass confirm", again), "|");
    for (const auto& line : reports_) EXPECT_EQ(line.find(password), std::string::npos) << line;
}


// The agent in the test's hands: what it offers the browser, and the passkey it was given.
class ScriptedPasskeyAgent : public KRTKeystileAgentProxy {
public:
    void getPasskeysForRunningAssertionWithApplicationIdentifier(const std::string& applicationIdentifier, const std::optional<std::string>&,
                                                                PasskeysCompletion completion) override {
        askedBy.push_back(applicationIdentifier);
        completion(offer, std::nullopt);
    }
    void userSelectedAutoFillPasskey(const KRTAutoFillPasskey& passkey, const std::shared_ptr<const outside::SecureCoding>&,
                                     const std::shared_ptr<KRTSavedAccountContext>&, std::function<void()> completion) override {
        picked.push_back(passkey);
        completion();
    }
    std::vector<KRTAutoFillPasskey> offer;
    std::vector<std::string> askedBy;
    std::vector<KRTAutoFillPasskey> picked;
};

TEST_F(BrowserAccountPickerTest, ThePickerListsTheSitesPasskeysAndAChosenOneGoesToTheAgent) {
    auto agent = std::make_shared<ScriptedPasskeyAgent>();
    KRTKeystileAgentProxy::setShared(agent);
    KRTSetMainBundleApplicationIdentifier("com.zantic.Lumora");
    LoopbackHTTPServer server;
    server.setResponse("/", html(std::string("<title>Example Shop</title></head><body>") + kSignInForm + kPageProbe + "</body>"));
    saveAccount("alice@example.com", "Alice-Pick-Pw-1", server.url("/"));
    auto passkey = await<Result<KRTSavedAccountPtr>>([&](auto done) {
        store_->_saveUser({.user = "carol@example.com",
                           .credentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{5, 6, 7}),
                           .relyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"127.0.0.1"},
                           .userHandle = "carol-handle",
                           .privateKey = outside::Data{1, 2, 3, 4}},
                          [done](KRTSavedAccountPtr saved) { done(Result<KRTSavedAccountPtr>(std::move(saved))); });
    });
    ASSERT_TRUE(passkey.ok() && *passkey);
    KRTAutoFillPasskey offered;
    offered.username = "carol@example.com";
    offered.relyingPartyIdentifier = "127.0.0.1";
    offered.identifier.credentialID = "BQYH";  // the passkey's identifier, in the agent's words
    agent->offer = {offered};
    load(server.url("/"));
    const FrameInfo main = frameWithURL(server.url("/"));

    auto* window = openPickerFrom("user", main);
    ASSERT_NE(window, nullptr) << ::testing::PrintToString(reports_);
    ASSERT_TRUE(runUntil([&] { return window->update(), window->byText("Passkeys").exists(); })) << window->dump();
    ASSERT_FALSE(agent->askedBy.empty());
    EXPECT_EQ(agent->askedBy.front(), "com.zantic.Lumora");
    EXPECT_TRUE(window->byText("Choose an account").exists()) << "the prompt names passkeys as well";
    EXPECT_TRUE(window->byText("alice@example.com").exists()) << window->dump();
    if (const char* path = std::getenv("LUMORA_PICKER_SCREENSHOT")) {
        auto* shown = windows_->windowShowing(*window);
        ASSERT_TRUE(shown && runUntil([&] { return shown->isVisible(); }));
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        QPixmap picture = shown->screen()->grabWindow(shown->winId());
        EXPECT_TRUE(picture.save(QString::fromStdString(std::string(path) + ".passkeys.png")));
    }

    // Chosen with the confirmation button, as a person who selected the passkey's row would.
    auto sections = window->byId("AccountPickerList").allByKind(outside::ui::Kind::section);
    ASSERT_FALSE(sections.empty());
    auto row = sections[0].byText("carol@example.com");
    ASSERT_TRUE(row.exists()) << window->dump();
    ASSERT_TRUE(row.select());
    ASSERT_TRUE(window->byId("ChooseAccountButton").press());
    ASSERT_TRUE(runUntil([&] { return pickerWindow() == nullptr; }));
    ASSERT_EQ(agent->picked.size(), 1u);
    EXPECT_EQ(agent->picked[0].identifier.credentialID, "BQYH");
    EXPECT_TRUE(fills_.empty()) << "a passkey is never filled into the form";
    EXPECT_NE(std::find(reports_.begin(), reports_.end(), "AutoFill: the chosen passkey went to the passkey request of " + main.url),
              reports_.end());
    EXPECT_EQ(pageText("document.getElementById('out').textContent", main), "user=[] password=[]");
    KRTKeystileAgentProxy::setShared(nullptr);
    KRTSetMainBundleApplicationIdentifier(std::nullopt);
}

// The roads of the picker beyond the site's rows: the new-password sheet, another site's
// account found by searching, and the past passwords of the recently used account.
using BrowserAccountPickerRoads = BrowserAccountPickerTest;

// "New Password…" opens the new-password sheet for the frame's origin; the account saved there
// is filled into the form at once.
TEST_F(BrowserAccountPickerRoads, ANewPasswordMadeInThePickerIsSavedForTheFrameAndFilled) {
    LoopbackHTTPServer server;
    const FrameInfo main = loadSignInPageWithAlice(server);
    const std::string site = server.url("/").substr(0, server.url("/").size() - 1);

    auto* window = openPickerFrom("user", main);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->byId("AccountPickerAddButton").press());
    ASSERT_TRUE(runUntil([&] { return window->update(), window->byId("AccountPickerAddAccountSheet").exists(); })) << window->dump();
    EXPECT_EQ(window->byId("WebsiteTextField").byId("VXTextFieldInput").fieldValue(), site) << window->dump();
    ASSERT_TRUE(window->byId("UserNameTextField").byId("VXTextFieldInput").type("zoe@example.com"));
    // The password field takes typing once the person goes into it (it shows bullets until then).
    ASSERT_TRUE(window->byId("PasswordTextField").byId("VXTextFieldInput").focus());
    ASSERT_TRUE(window->byId("PasswordTextField").byId("VXTextFieldInput").type("Zoe-New-Pw-5-long"));
    screenshot(*window, ".new-password.png");
    ASSERT_TRUE(window->byId("SaveButton").press());
    ASSERT_TRUE(runUntil([&] { return !fills_.empty(); })) << window->dump();
    EXPECT_EQ(fills_[0].user, "zoe@example.com");
    ASSERT_FALSE(fills_[0].error) << "refused: " << *fills_[0].error;
    EXPECT_EQ(pageSees(main), "user=[zoe@example.com] password=[Zoe-New-Pw-5-long]");
    EXPECT_EQ(pickerWindow(), nullptr);
    EXPECT_EQ(storedAccounts(), (std::vector<std::string>{"alice@example.com Alice-Pick-Pw-1 " + site, "zoe@example.com Zoe-New-Pw-5-long " + site}));
    for (const auto& line : reports_) EXPECT_EQ(line.find("-Pw-"), std::string::npos) << line;
}

// Searching lists every saved account; one of another site asks whether to use it once (it is
// filled, the site not added) or to add the site (filled, and from then on listed and filled
// on this site without asking).
TEST_F(BrowserAccountPickerRoads, AnAccountOfAnotherSiteFoundBySearchIsUsedOnceOrGetsTheSite) {
    LoopbackHTTPServer server;
    const FrameInfo main = loadSignInPageWithAlice(server);
    saveAccount("olga@other.example", "Olga-Other-Pw-6", "https://other.example");
    const std::string site = server.url("/").substr(0, server.url("/").size() - 1);
    auto olgasSites = [&] {
        for (const auto& account : store_->savedAccounts())
            if (account->user() == std::optional<std::string>("olga@other.example")) return account->additionalSites();
        return std::vector<std::string>{"no account"};
    };
    // Opens the picker, finds Olga's account by searching and chooses it: the prompt asks.
    auto chooseOlga = [&](const FrameInfo& frame) -> outside::ui::Inspector* {
        auto* window = openPickerFrom("user", frame);
        if (!window) return nullptr;
        EXPECT_FALSE(window->byText("olga@other.example").exists()) << "listed without a search";
        EXPECT_TRUE(window->byId("VXSearchField").type("olga"));
        EXPECT_TRUE(runUntil([&] { return window->update(), window->byText("olga@other.example").exists(); })) << window->dump();
        EXPECT_TRUE(window->byText("olga@other.example").select());
        EXPECT_TRUE(window->byId("ChooseAccountButton").press());
        EXPECT_TRUE(runUntil([&] { return window->update(), window->alert().exists(); })) << window->dump();
        return window;
    };

    auto* window = chooseOlga(main);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->alertTitle(), "Use the password for “other.example” with “" + site + "”?");
    screenshot(*window, ".add-site.png");
    EXPECT_TRUE(fills_.empty()) << "filled before the answer";
    ASSERT_TRUE(window->byId("AddSitePromptUseOnce").press());
    ASSERT_TRUE(runUntil([&] { return fills_.size() == 1; }));
    ASSERT_FALSE(fills_[0].error) << "refused: " << *fills_[0].error;
    EXPECT_EQ(pageSees(main), "user=[olga@other.example] password=[Olga-Other-Pw-6]");
    EXPECT_TRUE(olgasSites().empty()) << "used once, and the site was added";

    load(server.url("/"));
    const FrameInfo again = frameWithURL(server.url("/"));
    window = chooseOlga(again);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->byId("AddSitePromptAdd").text(), "Use & Add Website");
    ASSERT_TRUE(window->byId("AddSitePromptAdd").press());
    ASSERT_TRUE(runUntil([&] { return fills_.size() == 2; }));
    ASSERT_FALSE(fills_[1].error) << "refused: " << *fills_[1].error;
    EXPECT_EQ(pageSees(again), "user=[olga@other.example] password=[Olga-Other-Pw-6]");
    EXPECT_EQ(olgasSites(), (std::vector<std::string>{"127.0.0.1"}));

    // From now on the site lists her account among its own and fills it without asking.
    load(server.url("/"));
    const FrameInfo third = frameWithURL(server.url("/"));
    window = openPickerFrom("user", third);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->byText("olga@other.example").exists()) << window->dump();
    choose(*window, "olga@other.example");  // no prompt: the fill came
    ASSERT_EQ(fills_.size(), 3u);
    ASSERT_FALSE(fills_[2].error) << "refused: " << *fills_[2].error;
    EXPECT_EQ(pageSees(third), "user=[olga@other.example] password=[Olga-Other-Pw-6]");
    for (const auto& line : reports_) EXPECT_EQ(line.find("-Pw-"), std::string::npos) << line;
}

// Each search goes over the saved accounts as they are when it starts: clearing it lists the
// site's own accounts again, and an account saved while the picker is open is found once the
// search is typed again.
TEST_F(BrowserAccountPickerRoads, ASearchTypedAgainFindsAnAccountSavedMeanwhile) {
    LoopbackHTTPServer server;
    const FrameInfo main = loadSignInPageWithAlice(server);
    saveAccount("olga@other.example", "Olga-Other-Pw-6", "https://other.example");
    auto* window = openPickerFrom("user", main);
    ASSERT_NE(window, nullptr);
    const auto model = picker_->model();
    ASSERT_TRUE(model);
    auto shows = [&](const std::string& user) { return window->update(), window->byText(user).exists(); };
    model->searchText.set("o");
    ASSERT_TRUE(runUntil([&] { return shows("olga@other.example"); })) << window->dump();
    EXPECT_FALSE(shows("oskar@third.example"));

    model->searchText.set("");
    ASSERT_TRUE(runUntil([&] { return !shows("olga@other.example"); })) << window->dump();
    EXPECT_TRUE(shows("alice@example.com")) << window->dump();
    saveAccount("oskar@third.example", "Oskar-Third-Pw-8", "https://third.example");
    scheduler_->runUntilIdle();
    EXPECT_FALSE(shows("oskar@third.example")) << "listed without a search";

    model->searchText.set("o");
    ASSERT_TRUE(runUntil([&] { return shows("oskar@third.example"); })) << window->dump();
    EXPECT_TRUE(shows("olga@other.example")) << window->dump();
    EXPECT_TRUE(shows("alice@example.com")) << window->dump();
}

// The site's most recently used account heads the picker with its latest history entries;
// choosing one fills that account with the password the entry records.
TEST_F(BrowserAccountPickerRoads, APastPasswordOfTheRecentlyUsedAccountIsFilled) {
    LoopbackHTTPServer server;
    const FrameInfo main = loadSignInPageWithAlice(server, "Alice-Now-Pw-7");
    KRTSavedAccountPtr alice;
    for (const auto& account : store_->savedAccounts()) alice = account;
    ASSERT_TRUE(alice);
    const KRTSavedAccountPasswordHistoryItem past{outside::Date::now(), "Alice-Old-Pw-0", KRTSavedAccountSidecarHistoryItemTypePasswordChanged};
    auto added = await<Result<KRTSavedAccountPtr>>([&](auto done) {
        store_->addAccountHistoryItem(past, alice, [done](KRTSavedAccountPtr saved) { done(Result<KRTSavedAccountPtr>(std::move(saved))); });
    });
    ASSERT_TRUE(added.ok() && *added);

    auto* window = openPickerFrom("user", main);
    ASSERT_NE(window, nullptr);
    auto sections = window->byId("AccountPickerList").allByKind(outside::ui::Kind::section);
    ASSERT_FALSE(sections.empty());
    EXPECT_TRUE(sections[0].byText("Recently Used Account").exists()) << window->dump();
    auto entry = sections[0].byText("Today");
    ASSERT_TRUE(entry.exists()) << window->dump();
    screenshot(*window, ".history.png");
    ASSERT_TRUE(entry.select());
    ASSERT_TRUE(window->byId("ChooseAccountButton").press());
    ASSERT_TRUE(runUntil([&] { return !fills_.empty(); }));
    ASSERT_FALSE(fills_[0].error) << "refused: " << *fills_[0].error;
    EXPECT_EQ(pageSees(main), "user=[alice@example.com] password=[Alice-Old-Pw-0]");
    EXPECT_EQ(pickerWindow(), nullptr);
    for (const auto& line : reports_) EXPECT_EQ(line.find("-Pw-"), std::string::npos) << line;
}

// A user with a password: the picker waits behind the lock screen until that password is
// given; cancelling there fills nothing; the closed window locks again at once.
class BrowserAccountPickerLock : public BrowserAccountPickerTest {
protected:
    bool userHasPassword() const override { return true; }
};

TEST_F(BrowserAccountPickerLock, ThePickerShowsOnlyOnceTheUsersPasswordUnlocksIt) {
    LoopbackHTTPServer server;
    const FrameInfo main = loadSignInPageWithAlice(server);
    const auto& lock = picker_->lockPolicyEnforcer();
    ASSERT_TRUE(lock->isLocked.get());

    auto* window = openPickerFrom("user", main);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->byId("lockedTitle").text(), "Tallykeep Is Locked") << window->dump();
    EXPECT_FALSE(window->byText("alice@example.com").exists()) << "an account shows behind the lock";
    EXPECT_TRUE(window->byId("AccountPickerUnlockButton").exists()) << window->dump();
    screenshot(*window, ".locked.png");
    ASSERT_TRUE(window->byId("AccountPickerLockedCancelButton").press());
    ASSERT_TRUE(runUntil([&] { return pickerWindow() == nullptr; }));
    EXPECT_TRUE(fills_.empty());
    EXPECT_TRUE(authenticator_->passwords.empty());

    window = openPickerFrom("pass", main);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->byId("lockedPassword").type("wrong"));
    ASSERT_TRUE(window->byId("AccountPickerUnlockButton").press());
    ASSERT_TRUE(runUntil([&] { return window->update(), window->byId("lockedFeedback").exists(); })) << window->dump();
    EXPECT_TRUE(lock->isLocked.get());
    EXPECT_FALSE(window->byText("alice@example.com").exists());
    ASSERT_TRUE(window->byId("lockedPassword").type(authenticator_->correctPassword));
    ASSERT_TRUE(window->byId("AccountPickerUnlockButton").press());
    ASSERT_TRUE(runUntil([&] { return window->update(), window->byText("alice@example.com").exists(); })) << window->dump();
    EXPECT_FALSE(lock->isLocked.get());
    EXPECT_EQ(authenticator_->passwords, (std::vector<std::string>{"wrong", "correct horse"}));
    choose(*window, "alice@example.com");
    ASSERT_FALSE(fills_.back().error);
    EXPECT_EQ(pageSees(main), "user=[alice@example.com] password=[Alice-Pick-Pw-1]");
    ASSERT_TRUE(runUntil([&] { return pickerWindow() == nullptr; }));
    EXPECT_TRUE(lock->isLocked.get()) << "the picker's window closed and the lock stayed open";
}

// A frame's origin as the offer and the saver compare it: its security origin, or its address
// when the document has an opaque one; web pages only.
TEST(BrowserFrameOriginTest, WebPagesOnlyWithoutTheDefaultPort) {
    struct Case {
        std::string url, securityOrigin;
        std::optional<std::string> origin;
    } cases[] = {
        {"https://Login.Example.com/a?b", "", "https://login.example.com"},
        {"https://login.example.com:443/", "", "https://login.example.com"},
        {"http://127.0.0.1:8080/form", "", "http://127.0.0.1:8080"},
        {"https://inner.example/", "https://outer.example:8443", "https://outer.example:8443"},
        {"https://shown.example/", "null", "https://shown.example"},
        {"file:///home/a/form.html", "", std::nullopt},
        {"about:blank", "", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.securityOrigin);
        EXPECT_EQ(BrowserStrongPasswordOffer::originOfFrame(FrameInfo{.url = c.url, .securityOrigin = c.securityOrigin}), c.origin);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
