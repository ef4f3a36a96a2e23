// The hybrid transport's panes in a real window: the QR pane's code reads back as the link of
// the login choice, its modules are sharp and the platter around it is white; the connecting
// pane's label has its baseline on the pane's middle; the Bluetooth pane's button is the
// continue button's height, centred.
#include <gtest/gtest.h>

#include <memory>

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include "Keystile/RequestPanes/HybridTransport/HZCredentialRequestCABLEPanes.h"
#include "Keystile/RequestPanes/HZNavigationController.h"
#include "Outside/Imaging/BarcodeDetector.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Outside/UI/Qt/Window.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;
using namespace outside::ui::qt::testing;

namespace {

// The part of `shot` at `area` (in points) as a bitmap, on a white margin of `margin` pixels:
// the light surround a phone's camera sees around the sheet.
outside::imaging::Bitmap bitmapOf(const QImage& shot, QRect area, int margin) {
    const qreal ratio = shot.devicePixelRatio();
    const QRect pixels(int(area.left() * ratio), int(area.top() * ratio), int(area.width() * ratio), int(area.height() * ratio));
    const QImage part = shot.copy(pixels).convertToFormat(QImage::Format_RGBA8888);
    auto bitmap = outside::imaging::Bitmap::filled(part.width() + 2 * margin, part.height() + 2 * margin, 255, 255, 255);
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            const QColor c = part.pixelColor(x, y);
            auto* p = bitmap.pixel(x + margin, y + margin);
            p[0] = std::uint8_t(c.red());
            p[1] = std::uint8_t(c.green());
            p[2] = std::uint8_t(c.blue());
            p[3] = 255;
        }
    return bitmap;
}

// The pane loaded and shown in a window of that size, once it is drawn; nothing when it does not
// show.
std::unique_ptr<outside::ui::qt::Window> shownPane(const std::shared_ptr<HZCredentialRequestPaneViewController>& pane, const char* title, int width,
                                                   int height) {
    application();
    pane->loadView();
    std::shared_ptr<HZViewController> page = pane;
    auto window = std::make_unique<outside::ui::qt::Window>(Element(HZViewControllerView{page}), title);
    window->resize(width, height);
    window->show();
    if (!settleUntil([&] { return window->widget()->isVisible(); })) return nullptr;
    settle();
    return window;
}

}  // namespace

TEST(QRCodePaneWindowTest, TheCodeReadsBackAsTheLinkWithSharpModulesOnAWhitePlatter) {
    application();
    const std::string link = "FIDO:/0123456789012345678901234567890123456789";
    auto pane = std::make_shared<HZCredentialRequestCABLEClientViewController>(2, "example.com", 1, std::nullopt, 0,
                                                                              std::make_shared<HZCABLELoginChoice>(*outside::URL::parse(link)), nullptr);
    pane->loadView();
    std::shared_ptr<HZViewController> page = pane;
    outside::ui::qt::Window window(Element(HZViewControllerView{page}), "QR code");
    window.resize(420, 520);
    window.show();
    ASSERT_TRUE(settleUntil([&] { return window.widget()->isVisible(); }));
    settle();
    QWidget* top = window.widget();
    const QImage shot = top->grab().toImage();
    keepShot(shot, "qr-code-pane");
    QWidget* code = top->findChild<QWidget*>("_HZCABLEQRCodeView");
    ASSERT_TRUE(code);
    const QRect place = placeOf(top, code);
    EXPECT_EQ(place.size(), QSize(300, 300)) << "the view is 300 points square";

    const auto messages = outside::imaging::detectQRCodeMessages(bitmapOf(shot, place, 40));
    ASSERT_EQ(messages.size(), 1u) << "the code is read";
    EXPECT_EQ(messages[0], pane->loginChoice()->qrCodeURL().absoluteString());
    EXPECT_TRUE(messages[0].ends_with(":/0123456789012345678901234567890123456789"));

    // Inside the code the modules are black or white: scaled without smoothing. Near the
    // platter's middle edge, between the border and the code, it is white.
    const qreal ratio = shot.devicePixelRatio();
    int blended = 0;
    for (int y = place.top() + 12; y < place.top() + 80; ++y)
        for (int x = place.left() + 12; x < place.left() + 80; ++x) {
            const int grey = qGray(shot.pixel(QPoint(int(x * ratio), int(y * ratio))));
            if (grey > 40 && grey < 215) ++blended;
        }
    EXPECT_LT(blended, 40) << "modules blend into each other";
    EXPECT_GT(qGray(shot.pixel(QPoint(int((place.center().x()) * ratio), int((place.top() + 5) * ratio)))), 240) << "the platter is white";
}

TEST(QRCodePaneWindowTest, TheConnectingLabelsBaselineLiesOnThePanesMiddle) {
    auto window = shownPane(std::make_shared<HZCredentialRequestCABLEConnectingViewController>(), "Connecting", 420, 400);
    ASSERT_TRUE(window);
    QWidget* top = window->widget();
    keepShot(top->grab().toImage(), "connecting-pane");
    auto* label = qobject_cast<QLabel*>(widgetShowing(top, "Connecting…"));
    ASSERT_TRUE(label);
    const QRect place = placeOf(top, label);
    const QFontMetrics metrics(label->font());
    // The label's text is centred in its box; its baseline is the ascent below the text's top.
    const double textTop = place.top() + (place.height() - metrics.height()) / 2.0;
    const double baseline = textTop + metrics.ascent();
    EXPECT_NEAR(baseline, top->height() / 2.0, 2.0);
    QWidget* row = top->findChild<QWidget*>("HZCABLEConnectingRow");
    ASSERT_TRUE(row);
    EXPECT_NEAR(placeOf(top, row).center().x(), top->width() / 2.0, 2.0) << "centred across";
}

// The Bluetooth pane's confirm button sub-pane: its button is the continue button's height and
// stands centred across the pane, with a title margin to spare on each side.
TEST(QRCodePaneWindowTest, TheTurnOnBluetoothButtonIsTheContinueButtonsHeightAndCentred) {
    auto window = shownPane(std::make_shared<HZCredentialRequestEnableBluetoothViewController>(0), "Bluetooth Off", 420, 400);
    ASSERT_TRUE(window);
    QWidget* top = window->widget();
    keepShot(top->grab().toImage(), "bluetooth-pane");
    QWidget* button = widgetShowing(top, "Turn on Bluetooth");
    ASSERT_TRUE(button);
    const QRect place = placeOf(top, button);
    EXPECT_NEAR(place.height(), 36, 1.0);
    EXPECT_NEAR(place.center().x(), top->width() / 2.0, 2.0) << "centred across";
    QWidget* container = top->findChild<QWidget*>("HZCredentialRequestConfirmButtonSubPane.buttonContainer");
    ASSERT_TRUE(container);
    EXPECT_GE(placeOf(top, container).width(), place.width() + 72 - 1);
}
