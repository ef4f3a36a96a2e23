// The whole road of a saved password into a page, in one run of the real engine with windows
// (under Xvfb), as a person meets it: two accounts saved with `lumora-passwords add` into the
// password store of this run's home; a sign-in page served on 127.0.0.1 beside a decoy
// newsletter form and a frame of another origin. The newsletter field opens nothing; a click
// into the email field opens the account picker in a Qt window, whose picture OCR reads both
// accounts from; choosing one fills the page's two sign-in fields (read back by the page's own
// script) and nothing else; the frame of another origin gets nothing even when chosen for.
// The person changes the password and signs in: the page sends it to the site, the
// save-password dialog opens (its picture read by OCR too), Save updates the account, and
// `lumora-passwords show` prints the new password while the other account keeps its own. Each
// time a panel's window took the page's focus and gave it back, no picker opens again.
//
// The host's pieces are wired as lumora-browser wires them: the store opened for saving on the
// default password store, the picker and the saver observing the AutoFill page scripts.
// Usage: LumoraBrowserAutoFillRoadTests [gtest options] PATH/TO/lumora-passwords
// LUMORA_PICKER_SCREENSHOT=FILE.png and LUMORA_SAVE_DIALOG_SCREENSHOT=FILE.png keep the two
// pictures OCR read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

#include "Hosts/Browser/BrowserAccountPicker.h"
#include "Hosts/Browser/BrowserPasswordSaver.h"
#include "Hosts/Browser/Tests/EnginePageDriver.h"
#include "Hosts/Browser/Tests/WindowText.h"
#include "Lockwell/BrowserPanels/VXAutoFillUsernameConfirmationDialog.h"
#include "Lockwell/Tests/Support/ScriptedAuthenticator.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/TextRecognizer.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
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
using lumora::browser::testing::readsWord;
using lumora::browser::testing::readWindow;
using outside::Result;
using outside::Value;
using outside::testing::LoopbackHTTPServer;
using namespace outside::webengine;

std::string passwordsProgram;

// A child's standard output and exit status; `input` goes to its standard input.
struct ChildRun {
    int status = -1;
    std::string output;
};
ChildRun runPasswords(const std::string& arguments, const std::string& input = "") {
    // The input goes through a file of this run's home; the arguments are the test's own
    // words, the program's path is quoted.
    const std::string inputFile = std::string(std::getenv("HOME")) + "/passwords-input";
    if (FILE* f = std::fopen(inputFile.c_str(), "w")) {
        std::fputs(input.c_str(), f);
        std::fclose(f);
    }
    ChildRun run;
    FILE* p = ::popen(("'" + passwordsProgram + "' " + arguments + " <'" + inputFile + "'").c_str(), "r");
    if (!p) return run;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) run.output.append(buffer, n);
    const int status = ::pclose(p);
    std::remove(inputFile.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// How many focuses and blurs of text fields AutoFill told of.
struct FocusCounter : KRTAutoFillFocusObserver {
    void textFieldFocusedWithFrameInfo(const FrameInfo&, const KRTFormMetadata&, const KRTFormControlMetadata&) override { ++focuses; }
    void textFieldBlurredWithFrameInfo(const FrameInfo&, const KRTFormMetadata&, const KRTFormControlMetadata&) override { ++blurs; }
    void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&) override {}
    int focuses = 0, blurs = 0;
};

class BrowserAutoFillRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = lumora::browser::testing::engineWindowsUnavailable()) GTEST_SKIP() << *why;
        ASSERT_FALSE(passwordsProgram.empty()) << "usage: LumoraBrowserAutoFillRoadTests PATH/TO/lumora-passwords";
        scheduler_ = std::make_unique<outside::dispatch::TestScheduler>();
    }
    void TearDown() override {
        if (picker_) picker_->setWindows(nullptr, nullptr);
        picker_.reset();
        if (saver_) saver_->setWindows(nullptr, nullptr);
        saver_.reset();
        windows_.reset();
        host_.reset();
        stores_.reset();
        page_.reset();
        if (view_) view_->close();
        view_.reset();
        controller_.reset();
        store_.reset();
        if (scheduler_) scheduler_->runUntilIdle();
        scheduler_.reset();
        outside::auth::LocalAuthenticator::setDefaultFactory(nullptr);
    }

    // The browser's pieces over the password store `lumora-passwords` keeps (opened, as the
    // host opens it to save passwords, once the accounts are in it).
    void openBrowser() {
        KRTSavedAccountStore::Options options;
        options.externalChangePollInterval = 0ns;
        auto store = KRTSavedAccountStore::makeWithOptions(options);
        ASSERT_TRUE(store) << store.error().debugDescription();
        store_ = *store;
        controller_ = lumora::browser::testing::makeAutoFillController();
        view_ = lumora::browser::testing::makeAutoFillPage(*controller_);
        page_.emplace(*scheduler_, view_);
        // A user without a password: the picker's lock screen never stands in front of it (the
        // lock screen has its own test beside the picker's).
        outside::auth::LocalAuthenticator::setDefaultFactory([] {
            auto withoutPassword = std::make_shared<ScriptedAuthenticator>();
            withoutPassword->available = false;
            return withoutPassword;
        });
        picker_ = BrowserAccountPicker::make(controller_, store_, nullptr);
        saver_ = BrowserPasswordSaver::make(store_);
        stores_.emplace(picker_->dependencies());
        host_ = std::make_unique<outside::ui::AppHost>(
            "lumora-browser-road", std::vector<outside::ui::Scene>{outside::ui::Scene::WindowGroup("Extensions", "extensions", [] {
                                                                        return outside::ui::Text("Extensions");
                                                                    }),
                                                                    picker_->scene(), saver_->scene()});
        windows_ = std::make_unique<outside::ui::qt::Application>(*host_);
        picker_->setWindows(host_.get(), windows_.get());
        saver_->setWindows(host_.get(), windows_.get());
        picker_->attach(view_);
        picker_->onReport = [this](const std::string& line) { reports_.push_back(line); };
        saver_->onReport = [this](const std::string& line) { reports_.push_back(line); };
        picker_->onFilled = [this](const KRTSavedAccountPtr& account, const Result<KRTAutoFillFillResult>& result) {
            fills_.push_back({account->user().value_or(""), result.ok() ? std::nullopt : std::optional<std::int64_t>(result.error().code)});
        };
        saver_->onFinished = [this](bool saved) { saves_.push_back(saved); };
        controller_->addFocusObserver(picker_, view_);
        controller_->addFocusObserver(saver_, view_);
        controller_->addFocusObserver(focusEvents_, view_);
    }

    bool runUntil(const std::function<bool()>& done) { return page_->runUntil(done); }
    std::vector<FrameInfo> frames() { return page_->frames(); }
    std::optional<FrameInfo> frameWhere(const std::function<bool(const FrameInfo&)>& test) {
        for (const auto& frame : frames())
            if (test(frame)) return frame;
        return std::nullopt;
    }
    std::string pageText(const std::string& source, const FrameInfo& frame) { return page_->text(source, frame); }
    void click(const std::string& elementID, const FrameInfo& frame) { page_->click(elementID, frame); }
    // A panel's window takes the page's focus: the page's field loses it (as the page hears it).
    void panelTakesFocusFrom(const std::string& elementID, const FrameInfo& frame) {
        const int before = focusEvents_->blurs;
        ASSERT_EQ(pageText("document.getElementById('" + elementID + "').blur(); 'blurred'", frame), "blurred");
        ASSERT_TRUE(runUntil([&] { return focusEvents_->blurs > before; })) << "AutoFill did not tell of the blur";
    }
    // The panel's window closed, the page's window gets the focus back, and with it the field
    // that had it: not a person's new focus, so no picker opens.
    void focusComesBackTo(const std::string& elementID, const FrameInfo& frame) {
        auto comebacks = [&] {
            return std::count_if(reports_.begin(), reports_.end(), [](const std::string& line) { return line.find("focus came back") != std::string::npos; });
        };
        const auto before = comebacks();
        ASSERT_EQ(pageText("document.getElementById('" + elementID + "').focus(); 'focused'", frame), "focused");
        ASSERT_TRUE(runUntil([&] { return comebacks() > before; })) << "the focus coming back was taken for a person's";
        EXPECT_EQ(windowOf(BrowserAccountPicker::kSceneID), nullptr) << "the picker opened again when the page got its focus back";
    }
    // A key pressed and released in the page.
    void press(const std::string& key, int code, const std::string& text) {
        for (const char* type : {"keyDown", "keyUp"}) {
            std::string params = std::string("{\"type\":\"") + type + "\",\"key\":\"" + key + "\",\"code\":\"" + key +
                                 "\",\"windowsVirtualKeyCode\":" + std::to_string(code);
            if (std::string(type) == "keyDown" && !text.empty()) params += ",\"text\":\"" + text + "\"";
            params += "}";
            auto sent = page_->await<Result<std::string>>([&](auto done) { view_->rawCommand("Input.dispatchKeyEvent", params, done); });
            ASSERT_TRUE(sent.ok()) << sent.error().debugDescription();
        }
    }
    // Text typed as keys would type it, into the focused field.
    void typeText(const std::string& text) {
        auto sent = page_->await<Result<std::string>>(
            [&](auto done) { view_->rawCommand("Input.insertText", "{\"text\":\"" + text + "\"}", done); });
        ASSERT_TRUE(sent.ok()) << sent.error().debugDescription();
    }
    outside::ui::Inspector* windowOf(const std::string& sceneID) { return lumora::browser::testing::windowOf(*host_, sceneID); }
    QWidget* shown(outside::ui::Inspector& window) {
        QWidget* widget = windows_->windowShowing(window);
        EXPECT_NE(widget, nullptr);
        EXPECT_TRUE(widget && runUntil([&] { return widget->isVisible(); }));
        return widget;
    }

    struct Fill {
        std::string user;
        std::optional<std::int64_t> error;
    };
    std::unique_ptr<outside::dispatch::TestScheduler> scheduler_;
    std::shared_ptr<KRTSavedAccountStore> store_;
    std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller_;
    std::shared_ptr<WebView> view_;
    std::optional<lumora::browser::testing::EnginePageDriver> page_;
    std::shared_ptr<BrowserAccountPicker> picker_;
    std::shared_ptr<BrowserPasswordSaver> saver_;
    std::optional<VXDependencyStoreProxy::Scope> stores_;
    std::unique_ptr<outside::ui::AppHost> host_;
    std::unique_ptr<outside::ui::qt::Application> windows_;
    std::vector<std::string> reports_;
    std::vector<Fill> fills_;
    std::vector<bool> saves_;
    std::shared_ptr<FocusCounter> focusEvents_ = std::make_shared<FocusCounter>();
};

LoopbackHTTPServer::Response html(std::string body) {
    LoopbackHTTPServer::Response r;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.body = "<!DOCTYPE html><html><head><meta charset=utf-8>" + std::move(body) + "</html>";
    return r;
}

const char* kSignInForm =
    "<form id=login action=/session method=post><label for=user>Email</label><input id=user name=email type=email>"
    "<label for=pass>Password</label><input id=pass name=password type=password><button id=go>Sign in</button></form>";

TEST_F(BrowserAutoFillRoadTest, SavedAccountsReachTheSignInFormThroughThePickerAndAChangedPasswordIsSaved) {
    LoopbackHTTPServer server, other;
    server.setResponse("/", html(std::string("<title>Example Shop</title></head><body><h1>Sign in</h1>") + kSignInForm +
                                 "<form id=news action=/subscribe><label for=news-email>Get our newsletter</label>"
                                 "<input id=news-email name=email type=email><button>Subscribe</button></form>"
                                 "<iframe id=widget src='" + other.url("/widget") + "' style='width:420px;height:160px'></iframe>"
                                 "<p id=out></p><script>const show = () => { document.getElementById('out').textContent = "
                                 "'user=[' + document.getElementById('user').value + '] password=[' + "
                                 "document.getElementById('pass').value + ']'; }; document.addEventListener('input', show); show();"
                                 // It signs in into a hidden frame of its own, made as the form goes: the
                                 // form's fields go to the site, the page stays.
                                 "login.addEventListener('submit', () => { const sink = document.createElement('iframe'); "
                                 "sink.name = 'sink'; sink.hidden = true; document.body.append(sink); login.target = 'sink'; });"
                                 "</script></body>"));
    other.setResponse("/widget", html(std::string("</head><body>") + kSignInForm + "</body>"));
    server.setResponse("/session", html("<title>Welcome</title></head><body>Signed in</body>"));
    const std::string site = server.url("/").substr(0, server.url("/").size() - 1);

    // Saved from the command line, as a person would.
    const ChildRun alice = runPasswords("add '" + site + "' alice@example.com", "Alice-Road-Pw-1\n");
    ASSERT_EQ(alice.status, 0) << alice.output;
    const ChildRun bob = runPasswords("add '" + site + "' bob@example.com", "Bob-Road-Pw-2\n");
    ASSERT_EQ(bob.status, 0) << bob.output;
    const std::string aliceID = alice.output.substr(0, 8), bobID = bob.output.substr(0, 8);

    openBrowser();
    auto status = page_->await<outside::Status>([&](auto done) { view_->load(server.url("/"), done); });
    ASSERT_TRUE(status.ok()) << status.error().localizedDescription();
    controller_->didCommitLoadForMainFrame(*view_);
    // The page keeps the focus whichever window the X server gives it to: the test's own
    // scripts play the panels' windows taking it and giving it back.
    page_->keepPageFocused();
    ASSERT_TRUE(runUntil([&] { return frames().size() == 2; })) << [&] {
        std::string listed;
        for (const auto& frame : frames()) listed += frame.url + " (" + frame.securityOrigin + ")\n";
        return listed;
    }();
    const auto main = frameWhere([](const FrameInfo& f) { return f.isMainFrame; });
    const auto widget = frameWhere([&](const FrameInfo& f) { return f.url == other.url("/widget"); });
    ASSERT_TRUE(main && widget);

    // The newsletter field is no sign-in field: its focus opens nothing (once AutoFill has told
    // of it, the picker has decided).
    click("news-email", *main);
    ASSERT_TRUE(runUntil([&] { return focusEvents_->focuses == 1; })) << "AutoFill did not tell of the focus";
    scheduler_->runUntilIdle();
    EXPECT_EQ(windowOf(BrowserAccountPicker::kSceneID), nullptr) << "the newsletter field opened the picker";

    // The email field opens the picker with both accounts; OCR reads them from its window.
    click("user", *main);
    ASSERT_TRUE(runUntil([&] { return windowOf(BrowserAccountPicker::kSceneID) && picker_->target(); })) << "no picker";
    auto* picker = windowOf(BrowserAccountPicker::kSceneID);
    QWidget* pickerWidget = shown(*picker);
    ASSERT_NE(pickerWidget, nullptr);
    const std::string pickerText = readWindow(*pickerWidget, "LUMORA_PICKER_SCREENSHOT", 0.85);
    for (const char* word : {"alice", "bob", "example.com", "Cancel"})
        EXPECT_TRUE(readsWord(pickerText, word)) << "\"" << word << "\" is not read in the picker:\n" << pickerText;
    EXPECT_EQ(pickerText.find("Road-Pw"), std::string::npos) << "the picker shows a password:\n" << pickerText;
    EXPECT_EQ(pageText("document.getElementById('out').textContent", *main), "user=[] password=[]") << "filled before the choice";

    panelTakesFocusFrom("user", *main);

    // Bob chosen (his row, then Return): the page's own sign-in fields hold his account.
    ASSERT_TRUE(picker->byText("bob@example.com").select()) << picker->dump();
    ASSERT_TRUE(picker->shortcut(outside::ui::KeyboardShortcut::defaultAction()));
    ASSERT_TRUE(runUntil([&] { return fills_.size() == 1; }));
    ASSERT_FALSE(fills_[0].error) << "refused: " << *fills_[0].error;
    EXPECT_EQ(fills_[0].user, "bob@example.com");
    EXPECT_EQ(pageText("document.getElementById('out').textContent", *main), "user=[bob@example.com] password=[Bob-Road-Pw-2]");
    EXPECT_EQ(pageText("document.getElementById('news-email').value", *main), "") << "the decoy newsletter form got a value";
    EXPECT_EQ(pageText("document.getElementById('user').value + '|' + document.getElementById('pass').value", *widget), "|")
        << "the frame of another origin got a value";
    EXPECT_EQ(windowOf(BrowserAccountPicker::kSceneID), nullptr) << "the picker stays open after the choice";

    focusComesBackTo("user", *main);

    // The frame of another origin (another port of the same host) is another service: the
    // host's accounts are not offered there.
    click("user", *widget);
    ASSERT_TRUE(runUntil([&] {
        return std::find(reports_.begin(), reports_.end(), "AutoFill: no saved account for " + widget->url) != reports_.end();
    })) << "the frame's focus was not answered";
    EXPECT_EQ(windowOf(BrowserAccountPicker::kSceneID), nullptr) << "a picker opened in the frame of another origin";
    EXPECT_EQ(pageText("document.getElementById('user').value + '|' + document.getElementById('pass').value", *widget), "|");

    // The person clicks into the password field (the picker opens again: a new focus) and
    // cancels the picker, types a new password over the filled one and signs in with Return:
    // the page sends it to the site, and the dialog offers to save it.
    click("pass", *main);
    ASSERT_TRUE(runUntil([&] {
        return windowOf(BrowserAccountPicker::kSceneID) && picker_->target() && picker_->target()->frame.frameID == main->frameID;
    })) << "a click into the password field opened no picker";
    panelTakesFocusFrom("pass", *main);
    ASSERT_TRUE(windowOf(BrowserAccountPicker::kSceneID)->shortcut(outside::ui::KeyboardShortcut::cancelAction()));
    ASSERT_TRUE(runUntil([&] { return windowOf(BrowserAccountPicker::kSceneID) == nullptr; }));
    focusComesBackTo("pass", *main);
    ASSERT_EQ(fills_.size(), 1u) << "the cancelled picker filled something";
    ASSERT_EQ(pageText("document.getElementById('pass').select(); 'selected'", *main), "selected");
    typeText("Bob-Road-Pw-3");
    EXPECT_EQ(pageText("document.getElementById('pass').value", *main), "Bob-Road-Pw-3");
    press("Enter", 13, "\\r");
    ASSERT_TRUE(runUntil([&] { return windowOf(BrowserPasswordSaver::kSceneID) != nullptr; })) << "no offer to save";
    ASSERT_TRUE(runUntil([&] {
        for (const auto& request : server.requests())
            if (request.method == "POST" && request.target == "/session") return true;
        return false;
    })) << "the form did not post";
    for (const auto& request : server.requests())
        if (request.target == "/session") {
            EXPECT_NE(request.body.find("Bob-Road-Pw-3"), std::string::npos) << request.body;
        }
    auto* dialog = windowOf(BrowserPasswordSaver::kSceneID);
    ASSERT_TRUE(saver_->dialog());
    EXPECT_EQ(saver_->dialog()->usernameText.get(), "bob@example.com");
    QWidget* dialogWidget = shown(*dialog);
    ASSERT_NE(dialogWidget, nullptr);
    const std::string dialogText = readWindow(*dialogWidget, "LUMORA_SAVE_DIALOG_SCREENSHOT");
    for (const char* word : {"Save", "Password", "Not", "Now", "bob"})
        EXPECT_TRUE(readsWord(dialogText, word)) << "\"" << word << "\" is not read in the dialog:\n" << dialogText;
    EXPECT_EQ(dialogText.find("Road-Pw"), std::string::npos) << "the dialog shows the password:\n" << dialogText;
    ASSERT_TRUE(dialog->byText(VXAutoFillUsernameConfirmationDialog::titleTextForSavingNewPassword()).exists()) << dialog->dump();
    panelTakesFocusFrom("pass", *main);
    ASSERT_TRUE(dialog->shortcut(outside::ui::KeyboardShortcut::defaultAction()));
    ASSERT_TRUE(runUntil([&] { return saves_.size() == 1; }));
    EXPECT_TRUE(saves_[0]);
    ASSERT_TRUE(runUntil([&] { return windowOf(BrowserPasswordSaver::kSceneID) == nullptr; }));
    focusComesBackTo("pass", *main);

    // Another process reads the store: Bob's account has the new password, Alice's her own.
    const ChildRun shownBob = runPasswords("show " + bobID + " --reveal");
    ASSERT_EQ(shownBob.status, 0) << shownBob.output;
    EXPECT_NE(shownBob.output.find("user:      bob@example.com\n"), std::string::npos) << shownBob.output;
    EXPECT_NE(shownBob.output.find("password:  Bob-Road-Pw-3\n"), std::string::npos) << shownBob.output;
    EXPECT_NE(shownBob.output.find("history:   1 earlier password(s)"), std::string::npos) << shownBob.output;
    const ChildRun shownAlice = runPasswords("show " + aliceID + " --reveal");
    EXPECT_NE(shownAlice.output.find("password:  Alice-Road-Pw-1\n"), std::string::npos) << shownAlice.output;
    const ChildRun listed = runPasswords("list");
    EXPECT_EQ(std::count(listed.output.begin(), listed.output.end(), '\n'), 2) << "one account each:\n" << listed.output;
    for (const auto& line : reports_) EXPECT_EQ(line.find("Road-Pw"), std::string::npos) << line;
}

}  // namespace

int main(int argc, char** argv) {
    lumora::browser::testing::drawWindowsForOCR();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) passwordsProgram = argv[1];
    return RUN_ALL_TESTS();
}
