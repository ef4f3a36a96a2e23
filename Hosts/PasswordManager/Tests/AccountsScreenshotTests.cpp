// The app's windows as a person sees them, on a real X server (under-xvfb.sh): each test
// drives a window as a person would, grabs it and reads the picture back with OCR (Debian's
// tesseract), so what is checked is what is drawn. Set LUMORA_UI_SCREENSHOT_DIR to keep the
// pictures.
#include <gtest/gtest.h>

#include <thread>

#include <QAccessible>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "Hosts/PasswordManager/PasswordManagerWindows.h"
#include "AppWindowsFixture.h"
#include "Lockwell/AppShell/VXAppRootModel.h"
#include "ScreenReading.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Model/VXWindowGroupIdentifier.h"
#include "Lockwell/SetupFlows/VXTip.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/BarcodeDetector.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/TextRecognizer.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Outside/Imaging/Tests/Support/QRCodeImages.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

using outside::passwordmanager::FileChoosers;
using outside::passwordmanager::MiniVorerodid;
using outside::passwordmanager::PasswordManagerWindows;
using outside::passwordmanager::testing::readsWord;
using outside::passwordmanager::testing::xdotool;
using outside::passwordmanager::testing::xdotoolClick;
using outside::passwordmanager::testing::readWidget;

namespace {

constexpr const char* kPassword = "Horse-Battery-Staple-7";
constexpr const char* kOTPAuthLink = "otpauth://totp/Grocer:shopper?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Grocer";

// Windows are drawn at twice their size, as on a high-density screen: small type reads
// unreliably at one. Set before the fixture makes the application.
[[maybe_unused]] const bool drawnAtTwiceTheSize = qputenv("QT_SCALE_FACTOR", "2");

// The scroll area holding `w` (the pane of a list row).
QWidget* paneOf(QWidget* w) {
    for (; w; w = w->parentWidget())
        if (qobject_cast<QScrollArea*>(w)) return w;
    return nullptr;
}

// The digits OCR read, in order, each line on its own (a code shown as "123 456" is one run).
std::vector<std::string> digitRuns(const std::string& text) {
    std::vector<std::string> runs;
    std::string line, digits;
    for (char c : text + "\n") {
        if (c == '\n') {
            if (!digits.empty()) runs.push_back(digits);
            digits.clear();
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            digits += c;
        } else if (c != ' ') {
            if (digits.size() >= 6) runs.push_back(digits);
            digits.clear();
        }
    }
    return runs;
}

// Whether `text` holds the code of the test's link for now on the app's clock (or for the
// period just ended, when it rolled over while the window was read).
bool readsCurrentCode(const std::string& text) {
    const auto generator = KRTTOTPGenerator::fromOTPAuthURL(std::string_view(kOTPAuthLink));
    const auto now = outside::dispatch::wallNow();
    const auto runs = digitRuns(text);
    for (const auto& when : {now, now.addingSeconds(-30)})
        if (auto code = generator->codeForDate(when); code && std::find(runs.begin(), runs.end(), *code) != runs.end()) return true;
    return false;
}

void collectAccessibleTexts(QAccessibleInterface* face, std::string& out, int depth) {
    if (!face || depth > 64) return;
    for (auto t : {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
        out += face->text(t).toStdString() + "\n";
    for (int i = 0; i < face->childCount(); ++i) collectAccessibleTexts(face->child(i), out, depth + 1);
}

// Everything the window tells assistive technologies and shows as tooltips.
std::string toldByWindow(QWidget* window) {
    std::string told;
    collectAccessibleTexts(QAccessible::queryAccessibleInterface(window), told, 0);
    for (QWidget* w : window->findChildren<QWidget*>()) told += w->toolTip().toStdString() + "\n";
    return told;
}

// The list row (a frame named "Row") showing `text`.
QWidget* rowShowing(QWidget* window, const QString& text) {
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->text().contains(text) || !label->isVisibleTo(window)) continue;
        for (QWidget* w = label; w && w != window; w = w->parentWidget())
            if (w->objectName() == "Row") return w;
    }
    return nullptr;
}

// The messages of the QR codes the barcode reader finds in `image`, as a camera would see it.
std::vector<std::string> decodeQRCodes(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    outside::imaging::Bitmap bitmap;
    bitmap.width = rgba.width();
    bitmap.height = rgba.height();
    bitmap.rgba.resize(std::size_t(rgba.width()) * std::size_t(rgba.height()) * 4);
    for (int y = 0; y < rgba.height(); ++y)
        std::copy_n(rgba.constScanLine(y), std::size_t(rgba.width()) * 4, bitmap.pixel(0, y));
    return outside::imaging::detectQRCodeMessages(bitmap);
}

// The value of field `key` ("S", "P", ...) of a Wi-Fi join text, its escapes undone; none
// when the text has no such field.
std::optional<std::string> joinField(const std::string& payload, const std::string& key) {
    if (payload.rfind("WIFI:", 0) != 0) return std::nullopt;
    std::size_t at = 5;
    while (at < payload.size() && payload[at] != ';') {
        std::string name;
        while (at < payload.size() && payload[at] != ':') name += payload[at++];
        ++at;
        std::string value;
        for (; at < payload.size() && payload[at] != ';'; ++at) {
            if (payload[at] == '\\' && at + 1 < payload.size()) ++at;
            value += payload[at];
        }
        ++at;
        if (name == key) return value;
    }
    return std::nullopt;
}

class AccountsScreenshotTest : public AppWindowsFixture {
protected:
    void SetUp() override {
        AppWindowsFixture::SetUp();
        if (!outside::imaging::TextRecognizer::shared()->isAvailable()) GTEST_SKIP() << "no OCR program (tesseract)";
    }
    void open(FileChoosers choosers = {}) { openWindows(std::move(choosers)); }
    QWidget* mainWindow() { return windows->application().window(0); }
    // The visible window other than the main one (a sheet's own window), or null.
    QWidget* otherWindow() {
        QWidget* window = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != mainWindow()) window = top;
        return window;
    }
    // The pointer on the compact details' password value, or off it.
    bool pointAtPassword(bool inside) {
        // The pointer is followed over the value's whole area, which its bullets size.
        return compactList()->byId("ZadoDiroverozDetailsPassword").byId("ZadoDiroverozDetailsPasswordValue").byId("PasswordText").hover(inside);
    }
    // A click of the left button near the leading edge of `row`, as a person selects it.
    void click(QWidget* row) {
        outside::passwordmanager::testing::clickLeadingEdge(row);
        pump();
    }
    // Saves an account for `user` at `site`, selects it in the main window and begins editing it.
    void editDetailsOf(const std::string& user, const std::string& site) {
        save(user, site);
        open();
        QWidget* row = rowShowing(mainWindow(), QString::fromStdString(site.substr(0, site.find('.'))));
        ASSERT_TRUE(row);
        click(row);
        ASSERT_TRUE(windows->host().window(0).byId("EditButton").press());
        pump();
    }
    // Saves an account with a verification code.
    VXAccount saveWithCode(const std::string& user, const std::string& site) {
        const VXAccount account = save(user, site);
        std::optional<bool> done;
        saved->saveTOTPGenerator(*KRTTOTPGenerator::fromOTPAuthURL(std::string_view(kOTPAuthLink)), account.savedAccount(),
                                 [&](auto&&...) { done = true; });
        run();
        EXPECT_TRUE(done);
        return account;
    }
};

TEST_F(AccountsScreenshotTest, TheListShowsDateSectionsAnIconOnEveryRowAndTheSelectedRow) {
    // Sorted by date created, newest first: all saved today.
    store->appDefaults()->setInteger(2, "VXSortOption");
    save("mara", "mailbox.example");
    save("gus", "grocer.example");
    save("lina", "library.example");
    open();
    // The rows alone: a pending tip above them is read in a test of its own.
    if (auto tips = store->tipsStore()) tips->tip.set(std::nullopt);
    pump();
    QWidget* window = mainWindow();
    ASSERT_TRUE(window);
    QPointer<QWidget> clicked = rowShowing(window, "grocer"), other = rowShowing(window, "mailbox");
    ASSERT_TRUE(clicked && other) << "the accounts are rows of the list";
    QWidget* list = paneOf(clicked);
    ASSERT_TRUE(list);
    const std::string text = readWidget(list, "accounts-list");
    for (const char* word : {"Today", "grocer.example", "mailbox.example", "library.example", "gus", "mara"})
        EXPECT_TRUE(readsWord(text, word)) << "\"" << word << "\" is not read in the list:\n" << text;

    // A click on a row selects it: highlighted, and the next row is not.
    click(clicked);
    ASSERT_TRUE(clicked && other);
    readWidget(window, "accounts-window");
    const QImage image = window->grab().toImage();
    auto colourAtEnd = [&](QWidget* row) {
        const QPoint p = row->mapTo(window, QPoint(row->width() - 6, row->height() / 2));
        return image.pixelColor(QPoint(int(p.x() * image.devicePixelRatio()), int(p.y() * image.devicePixelRatio())));
    };
    EXPECT_NE(colourAtEnd(clicked), colourAtEnd(other)) << "the selected row is highlighted";
    // Each row's icon (its first picture) is drawn: a site's icon or its monogram, never a blank.
    for (QWidget* row : {clicked.data(), other.data()}) {
        QLabel* icon = nullptr;
        for (QLabel* label : row->findChildren<QLabel*>())
            if (!label->pixmap().isNull() && label->isVisibleTo(row)) {
                icon = label;
                break;
            }
        ASSERT_TRUE(icon) << "a row without an icon";
        const QRect place = outside::ui::qt::testing::placeOf(window, icon);
        const QRect pixels(place.topLeft() * image.devicePixelRatio(), place.size() * image.devicePixelRatio());
        EXPECT_GT(outside::ui::qt::testing::inkIn(image, pixels), 20) << "a blank icon";
    }
}

TEST_F(AccountsScreenshotTest, TheListOfEveryItemStartsWithThePendingTipAndADoubleClickOpensTheAccount) {
    save("gus", "grocer.example");
    open();
    ASSERT_TRUE(store->tipsStore());
    const auto tip = VXTip::make(HZAccountManagerTipTypeImportVorerodid);
    ASSERT_TRUE(tip);
    store->tipsStore()->tip.set(tip);
    pump();
    QWidget* window = mainWindow();
    ASSERT_TRUE(window);
    QPointer<QWidget> row = rowShowing(window, "grocer");
    ASSERT_TRUE(row);
    QWidget* list = paneOf(row);
    ASSERT_TRUE(list);
    const std::string text = readWidget(list, "accounts-list-tip");
    std::string word;  // the tip's first long word
    for (std::size_t at = 0; at < tip->title.size() && word.size() < 5;) {
        const std::size_t end = std::min(tip->title.find(' ', at), tip->title.size());
        word = tip->title.substr(at, end - at);
        at = end + 1;
    }
    EXPECT_TRUE(readsWord(text, word)) << "\"" << word << "\" of the tip is not read in the list:\n" << text;
    EXPECT_TRUE(readsWord(text, "grocer.example")) << text;

    // A click selects the row; a double click opens it in a window of its own.
    ASSERT_EQ(windows->host().windowCount(), 1u);
    click(row);
    ASSERT_TRUE(row);
    const QPointF at(10, row->height() / 2.0);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, row->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &twice);
    pump();
    EXPECT_EQ(windows->host().windowCount(), 2u) << "the double click opened no item window";
}

TEST_F(AccountsScreenshotTest, AnAccountRowsMenuOffersDeletingOnceAndDeletingAsksFirst) {
    save("gus", "grocer.example");
    open();
    QWidget* window = mainWindow();
    ASSERT_TRUE(window);
    QWidget* row = rowShowing(window, "grocer");
    ASSERT_TRUE(row);
    QWidget* target = row->contextMenuPolicy() == Qt::CustomContextMenu ? row : nullptr;
    for (QWidget* w : row->findChildren<QWidget*>())
        if (!target && w->contextMenuPolicy() == Qt::CustomContextMenu) target = w;
    ASSERT_TRUE(target) << "the row has no context menu";
    const std::vector<std::string> items = outside::ui::qt::testing::openContextMenu(target, "Delete\u2026", "account-row-menu");
    pump();
    const auto deleting = std::count_if(items.begin(), items.end(), [](const std::string& t) { return t.starts_with("Delete"); });
    EXPECT_EQ(deleting, 1) << "the menu offers deleting " << deleting << " times";
    EXPECT_TRUE(std::find(items.begin(), items.end(), "Delete\u2026") != items.end()) << "no \"Delete…\" in the menu";
    auto& main = windows->host().window(0);
    EXPECT_TRUE(main.alert().exists() || main.confirmationDialog().exists()) << "deleting from the menu asked nothing";
    EXPECT_EQ(store->accountStore()->accounts.get().size(), 1u) << "deleted before the person confirmed";
}

TEST_F(AccountsScreenshotTest, TheCompactDetailsRevealThePasswordOnlyWhileHoveredAndShowTheCode) {
    saveWithCode("shopper", "grocer.example");
    open();
    windows->openMiniVorerodid();
    pump();
    ASSERT_TRUE(compactList());
    ASSERT_TRUE(compactList()->byId("ZadoDiroverozAccountCell").tap());
    pump();
    QWidget* window = windows->miniVorerodidWindow();
    ASSERT_TRUE(window);

    std::string text = readWidget(window, "compact-details");
    EXPECT_TRUE(readsWord(text, "shopper")) << text;
    EXPECT_FALSE(readsWord(text, kPassword)) << "the password is drawn before it is revealed:\n" << text;
    EXPECT_EQ(toldByWindow(window).find(kPassword), std::string::npos) << "the password is told before it is revealed";

    EXPECT_TRUE(readsWord(text, "Code")) << text;
    EXPECT_TRUE(readsCurrentCode(text)) << "the current code is not read:\n" << text;

    // The pointer on the password shows it; off it, the password is hidden again.
    ASSERT_TRUE(pointAtPassword(true));
    pump();
    text = readWidget(window, "compact-details-revealed");
    EXPECT_TRUE(readsWord(text, kPassword)) << "the hovered password is not shown:\n" << text;
    ASSERT_TRUE(pointAtPassword(false));
    pump();
    text = readWidget(window, "compact-details-left");
    EXPECT_FALSE(readsWord(text, kPassword)) << "the password stays shown after the pointer left:\n" << text;
    EXPECT_EQ(toldByWindow(window).find(kPassword), std::string::npos) << "the password is told after the pointer left";

    // Shown again, then another window takes the focus: hidden, though the pointer never left.
    ASSERT_TRUE(pointAtPassword(true));
    pump();
    window->activateWindow();
    ASSERT_TRUE(outside::ui::qt::testing::settleUntil([&] { return window->isActiveWindow(); }));
    mainWindow()->activateWindow();
    ASSERT_TRUE(outside::ui::qt::testing::settleUntil([&] { return !window->isActiveWindow(); }));
    pump();
    text = readWidget(window, "compact-details-unfocused");
    EXPECT_FALSE(readsWord(text, kPassword)) << "the password stays shown in a window without focus:\n" << text;
}

TEST_F(AccountsScreenshotTest, TheCodesListShowsEachAccountsCurrentCodeAndOneSharedCountdown) {
    saveWithCode("shopper", "grocer.example");
    saveWithCode("baker", "bakery.example");
    save("reader", "library.example");  // no code: not in this list
    open();
    auto& main = windows->host().window(0);
    ASSERT_TRUE(main.byId("CodesTile").press());
    pump();
    QWidget* window = mainWindow();
    ASSERT_TRUE(window);
    QWidget* row = rowShowing(window, "grocer");
    ASSERT_TRUE(row) << "the account with a code is a row of the codes list";
    EXPECT_FALSE(rowShowing(window, "library")) << "an account without a code is listed";
    QWidget* list = paneOf(row);
    ASSERT_TRUE(list);

    const std::string text = readWidget(list, "codes-list");
    for (const char* word : {"grocer.example", "bakery.example", "shopper", "baker"})
        EXPECT_TRUE(readsWord(text, word)) << "\"" << word << "\" is not read in the codes list:\n" << text;
    EXPECT_FALSE(readsWord(text, "library.example")) << text;
    EXPECT_TRUE(readsCurrentCode(text)) << "the current code is not read in the list:\n" << text;

    // Both codes run on one clock: the window shows a single countdown for them.
    const std::string whole = readWidget(window, "codes-window");
    EXPECT_TRUE(readsWord(whole, "Codes")) << whole;
    EXPECT_TRUE(readsWord(whole, "Expiring")) << "no shared countdown:\n" << whole;

    // The countdown's ring is the ring's own view, drawn from its layers: a faint track at the
    // least, and the arc of what is left of the code's period.
    std::vector<QWidget*> rings;
    for (QObject* painter : window->findChildren<QObject*>("LayerPainter"))
        if (auto* host = qobject_cast<QWidget*>(painter->parent()); host && host->isVisible()) rings.push_back(host);
    ASSERT_FALSE(rings.empty()) << "no ring drawn by a view of its own";
    const QImage ring = rings.front()->grab().toImage();
    outside::ui::qt::testing::keepShot(ring, "codes-countdown-ring");
    int drawn = 0;
    const QColor corner = ring.pixelColor(0, 0);
    for (int y = 0; y < ring.height(); ++y)
        for (int x = 0; x < ring.width(); ++x) {
            const QColor c = ring.pixelColor(x, y);
            if (std::abs(c.red() - corner.red()) + std::abs(c.green() - corner.green()) + std::abs(c.blue() - corner.blue()) > 12) ++drawn;
        }
    EXPECT_GT(drawn, 20) << "the ring's layers are not drawn";
}

TEST_F(AccountsScreenshotTest, TheSetUpAlertOverTheCodesListTakesATypedKey) {
    save("shopper", "grocer.example");
    open();
    auto& main = windows->host().window(0);
    ASSERT_TRUE(main.byId("CodesTile").press());
    pump();
    ASSERT_TRUE(main.byText("New Verification Code").press());
    pump();
    // An alert over the window, its key field in it.
    QWidget* alert = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->objectName() == "Alert") alert = top;
    ASSERT_TRUE(alert) << "the set-up is an alert";
    EXPECT_EQ(alert->windowTitle(), "Set Up Verification Code");
    EXPECT_TRUE(alert->findChild<QLineEdit*>()) << "the alert holds the key field";
    const std::string shown = readWidget(alert, "set-up-code-alert");
    EXPECT_TRUE(readsWord(shown, "setup")) << shown;
    ASSERT_TRUE(main.byId("SetupKeyField").type("JBSWY3DPEHPK3PXP"));
    pump();
    ASSERT_TRUE(main.byId("UseSetupKeyButton").press());
    pump();
    ASSERT_FALSE(main.alert()) << "the key gave a code";

    // The code's link asks which password it belongs to, in a sheet titled for it.
    bool titled = false;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top != mainWindow()) titled = titled || top->windowTitle() == "Add Verification Code";
    EXPECT_TRUE(titled) << "the picker's sheet carries its title";
}

TEST_F(AccountsScreenshotTest, TheNetworksQRCodeDecodesBackToItsNameAndPasswordWhateverTheyHold) {
    // Each character the join text reserves or that a reader may take for its end, in a name.
    const std::string names[] = {R"(Back\slash)", "Colon:Net", "Semi;Net", "Comma,Net", R"(Quote"Net")"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        VXWiFiNetwork network;
        network.id = {"network"};
        network.ssid = name;
        network.password = "pass;word,\"1\"";
        network.supportedSecurityTypes = 16;  // WPA2 Personal
        network.strongestSupportedSecurityType = 16;
        VXWiFiNetworksStoreTestAccess::setSavedNetworks(*store->wifiStore(), {network});
        open();
        openFromMainWindow(std::string(rawValue(VXWindowGroupIdentifier::wifiDetails)), R"({"id":"network"})");
        ASSERT_EQ(windows->host().windowCount(), 2u);
        ASSERT_TRUE(windows->host().window(1).byId("ShowQRCodeButton").press());
        pump();
        // The code, on the sheet or the popover over the network's window: whichever window shows it.
        std::vector<std::string> decoded;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            const QImage shot = top->grab().toImage();
            auto found = decodeQRCodes(shot);
            if (!found.empty()) outside::ui::qt::testing::keepShot(shot, "wifi-qr-code");
            decoded.insert(decoded.end(), found.begin(), found.end());
        }
        ASSERT_EQ(decoded.size(), 1u) << "one QR code on screen";
        EXPECT_EQ(decoded.front().rfind("WIFI:T:WPA;", 0), 0u) << decoded.front();
        EXPECT_EQ(joinField(decoded.front(), "S"), name) << decoded.front();
        EXPECT_EQ(joinField(decoded.front(), "P"), network.password) << decoded.front();
        windows.reset();
        pump();
    }
}

TEST_F(AccountsScreenshotTest, TheAddAccountSheetHasNoVerificationCodeRow) {
    open();
    auto& main = windows->host().window(0);
    ASSERT_TRUE(main.byId("NewPasswordButton").press());
    pump();
    ASSERT_TRUE(main.sheet().byId("NewPasswordView"));
    EXPECT_FALSE(main.sheet().byId("SetUpCodeButton"));
    // The sheet is a window of its own: the one holding the form is read.
    std::string text;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top != mainWindow() && top->findChild<QWidget*>("NewPasswordView")) text += readWidget(top, "add-account");
    // Its rows are there (the website's by its field: the reading of a short label beside a
    // field's prompt comes and goes), and no code row is drawn.
    EXPECT_TRUE(main.sheet().byId("WebsiteTextField"));
    EXPECT_TRUE(readsWord(text, "Password")) << text;
    EXPECT_FALSE(readsWord(text, "Verification")) << "the sheet shows a code row:\n" << text;
}

TEST_F(AccountsScreenshotTest, AQRCodeImageFileSetsUpACodeFromTheCodesList) {
    save("shopper", "grocer.example");
    const auto picture = outside::imaging::testing::writeQRCodeImage(home.path() / "grocer-code.png", kOTPAuthLink);
    ASSERT_FALSE(picture.empty());
    FileChoosers choosers;
    choosers.openImage = [picture](QWidget*, FileChoosers::Answer chosen) { chosen(picture); };
    open(std::move(choosers));
    // As a person goes there: the codes, New Verification Code, then an image of its QR code.
    auto& main = windows->host().window(0);
    ASSERT_TRUE(main.byId("CodesTile").press());
    pump();
    ASSERT_TRUE(main.byText("New Verification Code").press());
    pump();
    ASSERT_TRUE(main.byId("ChooseQRCodeButton").press());
    pump();  // the chooser opens once the alert has closed, then the link is opened in the app
    ASSERT_FALSE(main.alert()) << "the image gave a code";

    // The code's link asks which password it belongs to, in a sheet titled for it.
    bool titled = false;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top != mainWindow()) titled = titled || top->windowTitle() == "Add Verification Code";
    EXPECT_TRUE(titled) << "the image's code asks for no password to go with";
}

TEST_F(AccountsScreenshotTest, EditingTheDetailsKeepsThePasswordHiddenUntilItsFieldIsEntered) {
    ASSERT_NO_FATAL_FAILURE(editDetailsOf("shopper", "grocer.example"));
    const std::string text = readWidget(mainWindow(), "details-editing");
    EXPECT_TRUE(readsWord(text, "shopper")) << text;
    EXPECT_FALSE(readsWord(text, kPassword)) << "editing draws the password before its field is entered:\n" << text;
    EXPECT_EQ(toldByWindow(mainWindow()).find(kPassword), std::string::npos) << "editing tells the password";
}

TEST_F(AccountsScreenshotTest, AWebsiteAddedInTheEditSheetIsShownAndSavedWithTheAccount) {
    ASSERT_NO_FATAL_FAILURE(editDetailsOf("shopper", "grocer.example"));
    auto& main = windows->host().window(0);
    // The website row of the details in edit mode opens the websites editor.
    ASSERT_TRUE(main.byId("WebsiteField").tap());
    pump();
    ASSERT_TRUE(main.sheet().byId("EditAccountWebsiteSheet")) << "a tap on the website row opened no websites editor";

    ASSERT_TRUE(main.sheet().byId("AddWebsiteButton").press());
    pump();
    // The new row is the empty one, its field focused: the person types the site into it, then
    // clicks away (Done waits for the row's editing to end).
    QLineEdit* added = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top != mainWindow())
            for (QLineEdit* field : top->findChildren<QLineEdit*>())
                if (field->isVisible() && field->text().isEmpty()) added = field;
    ASSERT_TRUE(added) << "no empty website row to type into";
    const QPointer<QWidget> sheetWindow = added->window();
    added->window()->activateWindow();
    QApplication::setActiveWindow(added->window());
    added->setFocus();
    pump();
    for (QChar c : QString("market.example")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(added, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(added, &release);
    }
    pump();
    added->clearFocus();
    pump();
    // Its editing over, the row shows the site as text like the others.
    ASSERT_TRUE(sheetWindow && sheetWindow->isVisible()) << "the websites editor went";
    const std::string text = readWidget(sheetWindow, "edit-websites-sheet");
    EXPECT_TRUE(readsWord(text, "market.example")) << "the added website is not read on the sheet:\n" << text;
    EXPECT_TRUE(readsWord(text, "grocer.example")) << text;

    ASSERT_TRUE(main.sheet().byId("DoneButton").press());
    pump();
    ASSERT_TRUE(main.byId("SaveButton").press());
    pump();
    // The store saves on its own queue: wait (bounded) for the saved account to come back.
    bool stored = false;
    std::string seen;
    for (int i = 0; i < 100 && !stored; ++i) {
        seen.clear();
        for (const auto& account : store->accountStore()->accounts.get()) {
            if (account.userName() != "shopper") continue;
            // A site added by hand is one of the account's additional sites.
            auto sites = account.userVisibleSites();
            for (const auto& site : account.additionalSites()) sites.push_back(site);
            for (const auto& site : sites) seen += site + " ";
            stored = std::find(sites.begin(), sites.end(), "market.example") != sites.end();
        }
        if (!stored) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pump();
        }
    }
    EXPECT_TRUE(stored) << "the added website is not in the store after Save; its sites: " << seen;
}

// The characters OCR read, without the spaces and line ends it puts between cells.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

TEST_F(AccountsScreenshotTest, LargeTypeShowsThePasswordInAWindowOfItsOwnSevenCharactersARowAndDoneClosesIt) {
    constexpr const char* password = "Harbor-42k";
    store->appDefaults()->setBool(false, VXAppRootModel::onboardingShouldShowDefaultsKey);
    const VXSaveAccountRequest request{.username = "shopper", .password = password, .userTypedWebsite = "grocer.example"};
    store->accountStore()->saveAccount(request, [](std::optional<VXAccount>) {});
    run();
    open();
    QWidget* row = rowShowing(mainWindow(), "grocer");
    ASSERT_TRUE(row);
    click(row);
    auto& main = windows->host().window(0);
    ASSERT_TRUE(main.byId("PasswordField").performAccessibilityAction("Show in Large Type"));
    pump();
    ASSERT_TRUE(main.sheet().byId("LargeTypeText"));
    QWidget* window = otherWindow();
    ASSERT_TRUE(window) << "large type has no window of its own";

    // Seven to a row: "Harbor-" over "42k".
    const std::string text = readWidget(window, "large-type");
    const std::string read = squeezed(text);
    const auto first = read.find("Harbor-"), second = read.find("42k");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second) << text;
    EXPECT_EQ(toldByWindow(window).find(password), std::string::npos) << "the password is told to assistive technology";

    ASSERT_TRUE(main.sheet().byText("Done").press());
    pump();
    EXPECT_FALSE(main.sheet());
}


// The history sheet of an account whose password was changed once, opened from its details as
// a person opens it: the current password's change and the password it replaced, each a row
// that hides its password until it is expanded.
TEST_F(AccountsScreenshotTest, TheHistorySheetListsAChangeAndThePasswordItReplacedWithTheirPasswordsHidden) {
    constexpr const char* newPassword = "Lantern-Quay-58";
    store->appDefaults()->setBool(false, VXAppRootModel::onboardingShouldShowDefaultsKey);
    const VXAccount account = save("shopper", "grocer.example");
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(account.savedAccount());
    request->password = newPassword;
    KRTSavedAccountPtr changed;
    saved->changeSavedAccountWithRequest(request, [&](KRTSavedAccountPtr a) { changed = std::move(a); });
    run();
    ASSERT_TRUE(changed);
    open();
    QWidget* row = rowShowing(mainWindow(), "grocer");
    ASSERT_TRUE(row);
    click(row);
    auto& main = windows->host().window(0);
    ASSERT_TRUE(pumpUntil([&] { return bool(main.byId("ViewHistoryButton")); })) << "the details offer no history";
    ASSERT_TRUE(main.byId("ViewHistoryButton").press());
    pump();
    ASSERT_TRUE(main.sheet().byId("PasswordHistoryView"));
    QWidget* sheet = otherWindow();
    ASSERT_TRUE(sheet) << "the history has no window of its own";

    const std::string text = readWidget(sheet, "account-history");
    EXPECT_TRUE(readsWord(text, "History")) << text;
    EXPECT_TRUE(readsWord(text, "Changed")) << text;
    EXPECT_TRUE(readsWord(text, "Done")) << text;
    EXPECT_FALSE(readsWord(text, newPassword)) << "a password is drawn before its row is expanded:\n" << text;
    EXPECT_FALSE(readsWord(text, kPassword)) << "a password is drawn before its row is expanded:\n" << text;
    EXPECT_EQ(toldByWindow(sheet).find(kPassword), std::string::npos) << "the replaced password is told to assistive technology";

    ASSERT_TRUE(main.sheet().byText("Done").press());
    pump();
    EXPECT_FALSE(main.sheet());
}

// In edit mode, with the focus in User Name, a click in the Notes field, on its empty part as
// well as in its middle, gives the notes the keys that follow; the user name stays. Driven
// with xdotool on the X server, as a person clicks and types.
TEST_F(AccountsScreenshotTest, AClickInTheNotesFieldWhileEditingTypesIntoTheNotes) {
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is not installed";
    store->appDefaults()->setBool(false, VXAppRootModel::onboardingShouldShowDefaultsKey);
    save("shopper", "grocer.example");
    open();
    QWidget* window = mainWindow();
    const auto pumping = [this] { pump(); };
    // The notes grow downwards: a multi-line field.
    auto notesField = [&]() -> QPlainTextEdit* {
        for (QPlainTextEdit* f : window->findChildren<QPlainTextEdit*>())
            if (f->isVisible() && f->objectName() == "NotesField") return f;
        return nullptr;
    };
    QWidget* row = rowShowing(window, "grocer");
    ASSERT_TRUE(row);
    ASSERT_TRUE(xdotoolClick(row, pumping, QPoint(10, row->height() / 2)));
    ASSERT_TRUE(windows->host().window(0).byId("EditButton").press());
    pump();
    std::string typed;
    for (const char* where : {"its empty end", "its middle"}) {
        SCOPED_TRACE(where);
        QLineEdit* user = nullptr;
        for (QLineEdit* f : window->findChildren<QLineEdit*>())
            if (f->isVisible() && f->text() == "shopper") user = f;
        ASSERT_TRUE(user) << "no user name field";
        ASSERT_TRUE(xdotoolClick(user, pumping));
        ASSERT_TRUE(user->hasFocus());
        QPlainTextEdit* notes = notesField();
        ASSERT_TRUE(notes);
        ASSERT_TRUE(xdotoolClick(notes, pumping, QPoint(std::string(where) == "its middle" ? notes->width() / 2 : notes->width() - 6, notes->height() / 2)));
        ASSERT_TRUE(xdotool({"type", "--delay", "50", "gate"}, pumping));
        typed += "gate";
        EXPECT_TRUE(notesField() && notesField()->toPlainText() == QString::fromStdString(typed))
            << (notesField() ? notesField()->toPlainText().toStdString() : "no notes field");
        EXPECT_TRUE(user->text() == "shopper") << "the user name became " << user->text().toStdString();
    }
}

}  // namespace
