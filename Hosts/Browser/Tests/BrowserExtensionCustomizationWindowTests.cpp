// The customization window of a kept generated extension drawn by Qt on this X server: the
// extension's name, its description and the websites it may run on with their permissions,
// read by OCR; a concern reported from the window is kept in the profile; a website allowed and
// confirmed is granted to the loaded extension; then Delete, confirmed in the alert, removes the
// extension and closes the window.
// The icon's pencil, read from the screen, stands 6 points inside the tile's corner, grows with
// the text size and takes clicks where its disc is drawn; a click in the name field's text
// places the cursor and a drag selects.
// The progress window follows the controller's progress from a creation's start to its result.
// Needs an X server and tesseract (skipped without a display).
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <fstream>
#include <functional>

#include "Hosts/Browser/BrowserExtensionCustomization.h"
#include "Hosts/Browser/BrowserExtensionProgress.h"
#include "Hosts/Browser/Tests/WindowText.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/LanguageModel/ModelBackend.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/PreferredFont.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/Qt/Window.h"
#include "Outside/UI/UI.h"
#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsCustomizationWindow.h"
#include "Panemoor/VimbleExtensionsController/Tests/ControllerTestPeer.h"

namespace {

namespace fs = std::filesystem;
using lumora::browser::BrowserExtensionCustomization;
using lumora::browser::testing::readsWord;

// Handles the display's and the queues' events until `done` holds, for `limit` at the most; false
// if it never held. Between checks it waits in an event loop: processEvents() alone returns at
// once when nothing is pending, so counting its calls waits for nothing on a busy display.
bool handleEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= limit.count()) return false;
        QEventLoop pause;
        QTimer::singleShot(10, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return true;
}

// A window presented over `window` and shown (a popover, an alert), or none.
QDialog* visibleDialog(QWidget& window) {
    for (auto* dialog : window.window()->findChildren<QDialog*>())
        if (dialog->isVisible()) return dialog;
    return nullptr;
}

TEST(BrowserExtensionCustomizationWindow, AKeptExtensionShowsItsWebsitesAndDeleteRemovesIt) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    auto database = std::make_shared<KRTVimbleExtensionsDatabaseController>(dir.path() / "store");
    const auto folder = database->directoryURL() / "Sepia";
    fs::create_directories(folder);
    std::ofstream(folder / "manifest.json")
        << R"({"manifest_version": 3, "name": "Sepia Pages", "version": "1.0", "host_permissions": ["https://news.example/*", "https://shop.example/*"]})";
    auto extension = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{0}, outside::Date{0}, "Sepia Pages",
                                                          "Gives every page warm sepia tones.", "", "paintbrush", KRTVimbleExtension::Color::orange,
                                                          "Make pages sepia", folder);
    bool added = false;
    database->addExtension(extension, [&] { added = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return added; }, std::chrono::seconds(10)));

    lumora_setBrowserSettingsDirectoryURL(dir.path() / "profile");
    // The host of a kept (unsigned) extension lets it load.
    struct UnsignedAllowed : KRTWebExtensionsController {
        using KRTWebExtensionsController::KRTWebExtensionsController;
        bool allowUnsignedExtensions() const override { return true; }
    };
    auto profile = KRTWebExtensionsController::make<UnsignedAllowed>(std::string(KRTExtensionsController::kDefaultProfileServerID), nullptr);
    // The feedback controller finds the extension in the browser's store, which this one stands for.
    KRTVimbleExtensionsDatabaseController::setShared(database);
    auto customization = BrowserExtensionCustomization::make(database, profile, dir.path() / "Feedback");
    // The page the window goes over (nothing loaded in it).
    outside::webengine::WebViewConfiguration pageConfiguration;
    pageConfiguration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    auto pageView = outside::webengine::WebView::make({0, 0, 320, 240}, pageConfiguration);
    std::vector<std::string> lines;
    customization->onReport = [&](const std::string& line) { lines.push_back(line); };
    ASSERT_EQ(customization->savedExtensionNamed("Sepia Pages"), extension);
    // Kept extensions are loaded at start; the window shows the websites the loaded one asks for.
    customization->controller()->configure(nullptr, profile);
    bool loaded = false;
    customization->controller()->loadExtension(extension, false, true, [&] { loaded = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return loaded; }, std::chrono::seconds(10)));
    {
        auto page = outside::ui::Scene::WindowGroup("Page", "page", [] { return outside::ui::Text("A page"); });
        outside::ui::AppHost host("lumora-browser-test", {page, customization->scene()});
        outside::ui::qt::Application windows(host);
        windows.sync();
        customization->setWindows(&host, &windows);
        customization->showCustomizationWindow(extension, pageView);
        ASSERT_TRUE(customization->isCustomizationWindowOpen());
        std::size_t index = 0;
        for (std::size_t i = 0; i < host.windowCount(); ++i)
            if (host.windowSceneID(i) == BrowserExtensionCustomization::kSceneID) index = i;
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return QApplication::processEvents(), host.window(index).byId("VimbleExtensionPermissions").exists(); },
                                               std::chrono::seconds(30)));
        QWidget* window = windows.windowShowing(host.window(index));
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->windowHandle());
        EXPECT_TRUE(window->windowHandle()->flags() & Qt::WindowStaysOnTopHint) << "the window floats over the browser's";
        // The person chooses another symbol in the picker, allows the extension on one of its
        // websites, and confirms.
        ASSERT_TRUE(host.window(index).byId("VimbleExtensionCustomizationIconPencil").press());
        ASSERT_TRUE(host.window(index).byId("VimbleExtensionColorAndIconPicker").exists());
        // The picker's picture, for a person to look at, in the file LUMORA_PICKER_SCREENSHOT names.
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return QApplication::processEvents(), windows.sync(), visibleDialog(*window) != nullptr; },
                                               std::chrono::seconds(30)));
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        QDialog* picker = visibleDialog(*window);
        if (const char* path = std::getenv("LUMORA_PICKER_SCREENSHOT")) EXPECT_TRUE(picker->grab().save(QString::fromStdString(path)));
        // A click in the middle of a swatch or a symbol reaches its button, not a ring drawn over it.
        int reached = 0;
        for (auto* button : picker->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(picker) || button->accessibleName() != "Orange") continue;
            QWidget* hit = picker->childAt(button->mapTo(picker, button->rect().center()));
            EXPECT_TRUE(hit == button || button->isAncestorOf(hit)) << "the orange swatch's middle is covered";
            ++reached;
        }
        EXPECT_EQ(reached, 1) << "one orange swatch";
        ASSERT_TRUE(host.window(index).byId("VimbleExtensionIcon bolt").press());
        ASSERT_TRUE(host.window(index).byId("VimbleExtensionColorAndIconPicker").exists()) << "the picker stays open after a choice";
        ASSERT_TRUE(host.window(index).byId("VimbleExtensionColorAndIconPicker").dismiss());
        EXPECT_EQ(extension->selectedSymbol(), "paintbrush") << "not before the person confirms";
        auto newsRow = host.window(index).byId("VimbleExtensionPermission news.example");
        ASSERT_TRUE(newsRow.byText("Allow").press());
        windows.sync();
        const std::string text = lumora::browser::testing::readWindow(*window, "LUMORA_CUSTOMIZATION_SCREENSHOT");
        for (const char* word : {"Sepia", "Pages", "sepia", "Permissions", "Allow", "Ask", "concern"}) EXPECT_TRUE(readsWord(text, word)) << word << " in\n" << text;
        EXPECT_NE(text.find("news.example"), std::string::npos) << text;
        EXPECT_NE(text.find("shop.example"), std::string::npos) << text;
        // The person reports a concern through the disclaimer's link while the delete question
        // is open: the question is ended first, and the report is kept, closed to other users,
        // with the extension's request and files.
        ASSERT_TRUE(host.window(index).byId("VimbleExtensionCustomizationDeleteButton").press());
        ASSERT_TRUE(host.window(index).alert().exists());
        auto questionShown = [&] { return visibleDialog(*window) != nullptr; };
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return QApplication::processEvents(), windows.sync(), questionShown(); }, std::chrono::seconds(30)));
        // The link lies in the disclaimer's sentence: the sentence's label follows it as a click
        // on the link would.
        QLabel* sentence = nullptr;
        for (auto* label : window->findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains("report a concern.")) sentence = label;
        ASSERT_TRUE(sentence) << "the disclaimer with its inline link";
        Q_EMIT sentence->linkActivated(QStringLiteral("report-a-concern://"));
        const auto feedback = dir.path() / "Feedback";
        auto kept = [&] {
            std::error_code error;
            return fs::is_directory(feedback, error) && !fs::is_empty(feedback, error);
        };
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return QApplication::processEvents(), kept(); }, std::chrono::seconds(30)));
        const fs::path report = *fs::directory_iterator(feedback);
        EXPECT_EQ(fs::status(report).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        std::ifstream reportFile(report, std::ifstream::binary);
        const std::string reportText((std::istreambuf_iterator<char>(reportFile)), std::istreambuf_iterator<char>());
        EXPECT_NE(reportText.find("Make pages sepia"), std::string::npos);
        EXPECT_NE(reportText.find("\"concern\""), std::string::npos);
        EXPECT_TRUE(customization->isCustomizationWindowOpen()) << "the report does not close the window";
        EXPECT_FALSE(host.window(index).alert().exists()) << "the delete question was ended";
        EXPECT_FALSE(questionShown());
        EXPECT_FALSE(database->extensions().empty()) << "ending the question deletes nothing";

        auto done = host.window(index).byId("VimbleExtensionCustomizationTryButton");
        EXPECT_EQ(done.text(), "Done");
        ASSERT_TRUE(done.isEnabled());
        ASSERT_TRUE(done.press());
        auto allowed = [&] {
            auto data = KRTVimbleExtensionsCustomizationWindow::webExtensionFor(*customization->controller(), *extension);
            return data && data->permissionStateForURL(std::string("https://news.example/")) == 1;
        };
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return QApplication::processEvents(), allowed() && !customization->isCustomizationWindowOpen(); },
                                               std::chrono::seconds(30)));
        EXPECT_EQ(extension->selectedSymbol(), "bolt");
        auto data = KRTVimbleExtensionsCustomizationWindow::webExtensionFor(*customization->controller(), *extension);
        EXPECT_NE(data->permissionStateForURL(std::string("https://shop.example/")), 1);

        // Opened again from the settings: the kept choice is shown, and Delete removes it.
        customization->showCustomizationWindow(extension, pageView);
        ASSERT_TRUE(customization->isCustomizationWindowOpen());
        for (std::size_t i = 0; i < host.windowCount(); ++i)
            if (host.windowSceneID(i) == BrowserExtensionCustomization::kSceneID) index = i;
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return QApplication::processEvents(), host.window(index).byId("VimbleExtensionPermissions").exists(); },
                                               std::chrono::seconds(30)));
        EXPECT_EQ(host.window(index).byId("VimbleExtensionPermission news.example").byText("Allow").text(), "Allow");
        ASSERT_TRUE(host.window(index).byId("VimbleExtensionCustomizationDeleteButton").press());
        ASSERT_NE(host.window(index).alertTitle().find("Sepia Pages"), std::string::npos) << host.window(index).alertTitle();
        ASSERT_TRUE(host.window(index).alert().byText("Delete").press());
        ASSERT_TRUE(scheduler.runUntilRealtime(
            [&] { return QApplication::processEvents(), database->extensions().empty() && !customization->isCustomizationWindowOpen(); },
            std::chrono::seconds(30)));
        EXPECT_FALSE(fs::exists(folder)) << "the extension's folder goes with it";
    }
    scheduler.runUntilIdle();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "lumora-browser: the extension was deleted"), lines.end());
    pageView->close();
    KRTVimbleExtensionsDatabaseController::setShared(nullptr);
}

// The customization view's icon, bound to `symbol` and `color`.
KRTVimbleExtensionsCustomizationView::ExtensionIconView iconOver(std::string& symbol, KRTVimbleExtension::Color& color) {
    namespace ui = outside::ui;
    return {ui::Binding<std::string>([&] { return symbol; }, [&](std::string value) { symbol = std::move(value); }),
            ui::Binding<KRTVimbleExtension::Color>([&] { return color; }, [&](KRTVimbleExtension::Color value) { color = value; })};
}

// The pencil of the customization view's icon as the screen shows it: its disc's centre lies 6
// points inside the tile's bottom-trailing corner on both axes, at the desktop's default text
// size and at a larger one, and the disc shows whole where it reaches past the tile.
TEST(BrowserExtensionCustomizationWindow, ThePencilsCentreLiesSixPointsInsideTheTilesCorner) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    using Icon = KRTVimbleExtensionsCustomizationView::ExtensionIconView;
    namespace ui = outside::ui;
    struct Case {
        const char* name;
        double body;  // the desktop's body text size; 0: its default
    };
    const QFont desktopFont = QApplication::font();
    for (const Case& c : {Case{"default text size", 0}, Case{"larger text", 22}}) {
        SCOPED_TRACE(c.name);
        if (c.body > 0) {
            QFont larger = desktopFont;
            larger.setPointSizeF(c.body);
            QApplication::setFont(larger);
        }
        ui::setPreferredBodyFontPointSize(c.body);
        EXPECT_EQ(ui::preferredDynamicTypeSize() == ui::DynamicTypeSize::large, c.body == 0);
        std::string symbol = "paintbrush";
        KRTVimbleExtension::Color color = KRTVimbleExtension::Color::orange;
        const Icon icon = iconOver(symbol, color);
        // On black, so that the disc shows beyond the tile as it does on it.
        ui::qt::Window window(ui::VStack({ui::Element(icon), ui::Spacer()}, 0).padding(40).style("fill", ui::Color::rgb(0x000000)), "Icon");
        window.resize(260, 260);
        window.show();
        QWidget* top = window.widget()->window();
        const QImage shot = lumora::browser::testing::windowPicture(*top).toImage();
        if (const char* dir = std::getenv("LUMORA_PENCIL_SCREENSHOT_DIR"))
            EXPECT_TRUE(shot.save(QString::fromStdString(std::string(dir) + (c.body > 0 ? "/pencil-larger.png" : "/pencil.png"))));
        QWidget* tile = top->findChild<QWidget*>("VimbleExtensionCustomizationIcon");
        QWidget* pencil = top->findChild<QWidget*>("VimbleExtensionCustomizationIconPencil");
        ASSERT_TRUE(tile && pencil);
        // The tile, above the room the icon keeps below it for a grown pencil.
        const QRect place(tile->mapTo(top, QPoint(0, 0)), QSize(96, 96));
        ASSERT_EQ(tile->width(), 96);
        ASSERT_EQ(tile->height() > 96, c.body > 0) << "room below only at the larger size";
        // The disc: the light pixels around the tile's corner, outside the frame of the tile's
        // symbol, on the tile and beyond it.
        const qreal ratio = shot.devicePixelRatio() > 1 ? shot.devicePixelRatio() : double(shot.width()) / top->width();
        const QRect around = QRectF(QPointF(place.left() + 56, place.top() + 56) * ratio, QSizeF(90, 90) * ratio).toRect().intersected(shot.rect());
        const QRect symbolFrame = QRectF(QPointF(place.left() + 23, place.top() + 23) * ratio, QSizeF(50, 50) * ratio).toAlignedRect();
        QRect disc;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                if (!symbolFrame.contains(x, y) && std::min({p.red(), p.green(), p.blue()}) > 170) disc |= QRect(x, y, 1, 1);
            }
        ASSERT_FALSE(disc.isEmpty()) << "no disc drawn near the tile's corner";
        const QPointF centre = QRectF(disc).center() / ratio;
        const QPointF corner(place.left() + place.width(), place.top() + place.height());
        EXPECT_NEAR(corner.x() - centre.x(), Icon::padding, 1) << "across";
        EXPECT_NEAR(corner.y() - centre.y(), Icon::padding, 1) << "down";
        EXPECT_NEAR(disc.width() / ratio, pencil->width(), 2) << "the disc shows whole across";
        EXPECT_NEAR(disc.height() / ratio, pencil->height(), 2) << "and down";
        // The pencil's symbol is sized like body text at the text size, so the button grows
        // with it; the room below the icon takes in that growth: the disc reaches no farther
        // below the icon than at the default size.
        const ui::DynamicTypeSize size = ui::preferredDynamicTypeSize();
        EXPECT_EQ(pencil->height(), int(ui::scaledMetric(16, size)) + 2 * int(Icon::padding));
        EXPECT_EQ(pencil->height() > 2 * Icon::defaultPencilButtonHalfHeight, c.body > 0) << "grown only at the larger size";
        EXPECT_EQ(tile->height() - 96, int(std::max(0.0, Icon::scaledPencilButtonHalfHeight(size) - Icon::defaultPencilButtonHalfHeight)));
        EXPECT_LE(centre.y() + disc.height() / ratio / 2 - (place.top() + tile->height()), Icon::defaultPencilButtonHalfHeight - Icon::padding + 1);
    }
    QApplication::setFont(desktopFont);
    ui::setPreferredBodyFontPointSize(0);
}

// A press and a release of the left button at `at` in the window, handed to the window as the
// window system hands them over (the window finds the widget under the pointer), with the
// pointer dragged to `to` between them.
void dragThroughTheWindow(QWidget* top, QPointF at, QPointF to) {
    QWindow* handle = top->windowHandle();
    ASSERT_TRUE(handle);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, top->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    if (to != at) {
        QMouseEvent move(QEvent::MouseMove, to, to, top->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, to, top->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

// The pencil takes clicks where its disc is drawn, 6 points up and towards the leading side
// of where the layout put it: a click on the disc's leading edge opens the picker, one just
// past its trailing edge (still on the place the layout gave the button) does not.
TEST(BrowserExtensionCustomizationWindow, ThePencilIsClickedWhereItsDiscIsDrawn) {
    using Icon = KRTVimbleExtensionsCustomizationView::ExtensionIconView;
    namespace ui = outside::ui;
    struct Case {
        const char* name;
        double across;  // from the disc's middle as drawn
        bool opens;
    };
    for (const Case& c : {Case{"on the disc's leading edge", -11, true}, Case{"just past the disc's trailing edge", 17, false}}) {
        SCOPED_TRACE(c.name);
        std::string symbol = "paintbrush";
        KRTVimbleExtension::Color color = KRTVimbleExtension::Color::orange;
        const Icon icon = iconOver(symbol, color);
        ui::qt::Window window(ui::VStack({ui::Element(icon), ui::Spacer()}, 0).padding(40), "Icon");
        window.resize(260, 260);
        window.show();
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
        QWidget* top = window.widget()->window();
        QWidget* pencil = top->findChild<QWidget*>("VimbleExtensionCustomizationIconPencil");
        ASSERT_TRUE(pencil);
        const QPointF drawnMiddle = QRectF(pencil->mapTo(top, QPoint(0, 0)), pencil->size()).center() - QPointF(Icon::padding, Icon::padding);
        const QPointF at = drawnMiddle + QPointF(c.across, 0);
        dragThroughTheWindow(top, at, at);
        EXPECT_EQ(visibleDialog(*top) != nullptr, c.opens) << "the picker's popover";
    }
}

// The name field alone in an active window, its name "Sepia Pages", its focus in `focused`.
struct ShownNameField {
    std::string name = "Sepia Pages";
    bool focused = false;
    std::unique_ptr<outside::ui::qt::Window> window;
    QWidget* top = nullptr;
    QLineEdit* text = nullptr;
    ShownNameField() {
        using Field = KRTVimbleExtensionsCustomizationView::ExtensionNameTextField;
        namespace ui = outside::ui;
        const Field field{ui::Binding<std::string>([this] { return name; }, [this](std::string value) { name = std::move(value); }),
                          ui::Binding<bool>([this] { return focused; }, [this](bool value) { focused = value; })};
        window = std::make_unique<ui::qt::Window>(ui::VStack({ui::Element(field), ui::Spacer()}, 0).padding(40), "Name");
        window->resize(400, 200);
        window->show();
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
        top = window->widget()->window();
        for (auto* edit : top->findChildren<QLineEdit*>())
            if (edit->text() == "Sepia Pages") text = edit;
        if (!text) return;
        top->activateWindow();
        handleEventsUntil([&] { return QApplication::activeWindow() == top; }, std::chrono::seconds(2));
    }
};

// The name field's border lies over the field but takes no click meant for its text: a click
// in the text puts the cursor there and a drag selects; a click in the padding starts editing.
TEST(BrowserExtensionCustomizationWindow, AClickInTheNamesTextPlacesTheCursorAndADragSelects) {
    ShownNameField shown;
    ASSERT_TRUE(shown.text);
    QWidget* top = shown.top;
    QLineEdit* text = shown.text;
    bool& focused = shown.focused;
    // Where the field draws the text's places: its start, after its first word, its end.
    const auto place = [&](int at) {
        text->setCursorPosition(at);
        return QPointF(text->mapTo(top, text->inputMethodQuery(Qt::ImCursorRectangle).toRect().center()));
    };
    const QPointF textStart = place(0), afterSepia = place(5), textEnd = place(11);
    text->setCursorPosition(11);
    // A click just after the first word puts the cursor there.
    dragThroughTheWindow(top, afterSepia, afterSepia);
    EXPECT_NEAR(text->cursorPosition(), 5, 1) << "after \"Sepia\"";
    // A drag from the text's start to its end selects it.
    dragThroughTheWindow(top, textStart, textEnd);
    EXPECT_EQ(text->selectedText().toStdString(), "Sepia Pages");
    // The field's focus reaches the view's binding through the event queue: wait for it.
    handleEventsUntil([&] { return focused; }, std::chrono::seconds(2));
    EXPECT_TRUE(focused) << "the field's focus is the view's";
}

// The name field takes clicks in its border's rounded shape: a click in its padding starts
// editing, one in a corner outside the rounded shape reaches what lies beneath.
TEST(BrowserExtensionCustomizationWindow, TheNameFieldTakesClicksInItsBordersShapeOnly) {
    struct Case {
        const char* name;
        bool corner;  // else the leading padding's middle
        bool focuses;
    };
    for (const Case& c : {Case{"a corner outside the rounded shape", true, false}, Case{"the leading padding", false, true}}) {
        SCOPED_TRACE(c.name);
        ShownNameField shown;
        ASSERT_TRUE(shown.text);
        QWidget* top = shown.top;
        QLineEdit* text = shown.text;
        bool& focused = shown.focused;
        // The field's shape: the nearest view around the text that is taller than it (its
        // padding holds the border below the text).
        QRect shape;
        for (QWidget* w = text->parentWidget(); w && w != top; w = w->parentWidget()) {
            if (w->height() > text->height()) {
                shape = QRect(w->mapTo(top, QPoint(0, 0)), w->size());
                break;
            }
        }
        ASSERT_FALSE(shape.isEmpty());
        // The window's activation may have focused the field: start from a field without focus.
        text->clearFocus();
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
        focused = false;
        // A click gives focus only in the active window: wait for it on a busy display, asking
        // again each second (a request made while the display is busy can be lost).
        top->activateWindow();
        QElapsedTimer asked;
        asked.start();
        handleEventsUntil([&] {
            if (asked.elapsed() >= 1000) {
                top->activateWindow();
                asked.restart();
            }
            return QApplication::activeWindow() == top;
        }, std::chrono::seconds(10));
        ASSERT_EQ(QApplication::activeWindow(), top) << "the window never became active";
        const QPointF at = c.corner ? QPointF(shape.left() + 1.5, shape.top() + 1.5) : QPointF(shape.left() + 4, shape.center().y());
        dragThroughTheWindow(top, at, at);
        handleEventsUntil([&] { return focused == c.focuses; }, std::chrono::seconds(5));
        EXPECT_EQ(focused, c.focuses);
    }
}

// The configured model of the creation agent: its first turn waits until the test ends it.
class HeldModel final : public outside::lm::LanguageModelBackend {
public:
    std::string modelName() const override { return "held"; }
    outside::lm::Availability availability() const override { return outside::lm::Availability::available(); }
    std::shared_ptr<outside::lm::ModelRequestHandle> complete(outside::lm::ModelRequest, outside::lm::ModelTurnCompletion completion) override {
        completion_ = std::move(completion);
        return std::make_shared<Handle>();
    }
    void end(outside::Error error) {
        if (auto completion = std::exchange(completion_, nullptr)) completion(std::move(error));
    }
    // An answer never given holds the session that asked for it.
    void drop() { completion_ = nullptr; }

private:
    struct Handle : outside::lm::ModelRequestHandle {
        void cancel() override {}
    };
    outside::lm::ModelTurnCompletion completion_;
};

// The person's decisions in the progress window, each as a person reaches it.
enum class Decision { cancelTheRun, closeAfterTheFailure };

struct DecisionsSeen : KRTVimbleExtensionsControllerObserver {
    std::vector<std::string> events;
    void didFailToCreateExtension(KRTVimbleExtensionsController&, const std::optional<std::string>&, const std::optional<std::string>&, const std::string&,
                                  bool shown) override {
        events.push_back(shown ? "failed" : "cancelled");
    }
    void didCancelExtensionAfterFailure(KRTVimbleExtensionsController&) override { events.push_back("gave up"); }
};

TEST(BrowserExtensionProgressWindow, ShowsTheCreationsProgressWhileItRunsAndClosesAtItsResult) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    struct Case {
        Decision decision;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {Decision::cancelTheRun, {"cancelled"}},
        {Decision::closeAfterTheFailure, {"failed", "gave up"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.decision == Decision::cancelTheRun ? "cancel" : "close");
        outside::dispatch::TestScheduler scheduler;
        outside::testing::TemporaryDirectory dir;
        auto model = std::make_shared<HeldModel>();
        KRTVimbleExtensionsAvailability::setServicesForTesting(KRTVimbleExtensionsAvailability::Services::allAvailable());
        KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions,
                                                   KRTAgentControllerModel::custom("held", outside::lm::LanguageModel::make(model)));
        auto controller = KRTVimbleExtensionsController::make(std::make_shared<KRTVimbleExtensionsDatabaseController>(dir.path() / "store"));
        auto seen = std::make_shared<DecisionsSeen>();
        controller->addObserver(seen);
        auto progress = lumora::browser::BrowserExtensionProgress::make("progress", controller);
        auto page = outside::ui::Scene::WindowGroup("Page", "page", [] { return outside::ui::Text("A page"); });
        outside::ui::AppHost host("lumora-browser-test", {page, progress->scene()});
        outside::ui::qt::Application windows(host);
        windows.sync();
        progress->setWindows(&host, &windows);
        EXPECT_FALSE(progress->isShown());

        bool ended = false;
        controller->runExtensionCreation("Paint the page red", {}, [&] { ended = true; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return QApplication::processEvents(), progress->isShown(); }, std::chrono::seconds(30)));
        EXPECT_EQ(progress->fraction.get(), std::optional(0.0));
        // Half the expected time: the bar stands at the target's half (0.8 of it by the full time).
        scheduler.advance(std::chrono::seconds(15));
        ASSERT_TRUE(progress->fraction.get());
        EXPECT_NEAR(*progress->fraction.get(), 0.4, 0.02);
        const auto progressWindow = [&]() -> outside::ui::Inspector& {
            std::size_t index = 0;
            for (std::size_t i = 0; i < host.windowCount(); ++i)
                if (host.windowSceneID(i) == "progress") index = i;
            return host.window(index);
        };
        ASSERT_TRUE(progressWindow().byId("ExtensionCreationProgress").exists());
        windows.sync();
        QWidget* window = windows.windowShowing(progressWindow());
        ASSERT_TRUE(window);
        const std::string text = lumora::browser::testing::readWindow(*window, "LUMORA_EXTENSION_PROGRESS_SCREENSHOT");
        EXPECT_TRUE(readsWord(text, "Creating")) << text;
        EXPECT_TRUE(progressWindow().byId("ExtensionProgressCancelButton").exists()) << "a run under way can be cancelled";

        if (test.decision == Decision::cancelTheRun) {
            ASSERT_TRUE(progressWindow().byId("ExtensionProgressCancelButton").press());
        } else {
            model->end(outside::posixError(EIO, "generate"));
            // The finished progress is held half a second before the result is announced; the
            // failure stays in the window with its reason until the person closes it.
            scheduler.advance(std::chrono::seconds(1));
            ASSERT_TRUE(scheduler.runUntilRealtime([&] { return QApplication::processEvents(), ended && progress->failure.get().has_value(); },
                                                   std::chrono::seconds(30)));
            EXPECT_TRUE(progress->isShown());
            EXPECT_EQ(progress->fraction.get(), std::optional(1.0)) << "a finished progress is complete";
            windows.sync();
            ASSERT_TRUE(progressWindow().byId("ExtensionFailureReason").exists());
            QWidget* shown = windows.windowShowing(progressWindow());
            ASSERT_TRUE(shown);
            const std::string reason = lumora::browser::testing::readWindow(*shown, "LUMORA_EXTENSION_FAILURE_SCREENSHOT");
            EXPECT_TRUE(readsWord(reason, "Unable")) << reason;
            EXPECT_TRUE(readsWord(reason, "later")) << "the reason is read whole: " << reason;
            EXPECT_FALSE(progressWindow().byId("ExtensionProgressCancelButton").exists()) << "nothing runs to be cancelled";
            ASSERT_TRUE(progressWindow().byId("ExtensionFailureCloseButton").press());
        }
        scheduler.advance(std::chrono::seconds(1));
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return QApplication::processEvents(), ended && !progress->isShown(); }, std::chrono::seconds(30)));
        scheduler.runUntilIdle();
        EXPECT_EQ(seen->events, test.events);
        EXPECT_EQ(KRTVimbleExtensionsControllerTestPeer::state(*controller), KRTVimbleExtensionsControllerTestPeer::State::idle);
        model->drop();
        KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions, std::nullopt);
        KRTVimbleExtensionsAvailability::setServicesForTesting(std::nullopt);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The window is taller than the test's screen holds at twice the size.
    ::setenv("QT_SCALE_FACTOR", "1.5", 0);
    return lumora::browser::testing::runWindowTestsReadByOCR(argc, argv);
}
