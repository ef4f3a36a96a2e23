// A token field in a window: it is given its view's frame, typed into and clicked in, and draws
// its tokens measured in the window's font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Outside/UI/Qt/Window.h"
#include "Outside/UI/TokenField.h"
#include "Outside/UI/Views.h"

using namespace outside::ui;
using namespace outside::ui::qt;
using namespace outside::ui::qt::testing;

namespace {

struct Person {
    std::string name;
};

class PeopleDelegate final : public TokenFieldDelegate {
public:
    std::optional<std::string> displayStringForRepresentedObject(TokenField&, const std::any& object) override {
        if (const auto* person = std::any_cast<Person>(&object)) return person->name;
        return std::nullopt;
    }
    TokenStyle styleForRepresentedObject(TokenField&, const std::any&) override { return TokenStyle::squared; }
    bool doCommand(TokenField&, const std::string& selector) override { return takesReturn && selector == "insertNewline:"; }
    bool takesReturn = false;
};

std::vector<std::string> namesIn(TokenField& field) {
    std::vector<std::string> out;
    for (const auto& object : field.objectValue()) {
        if (const auto* person = std::any_cast<Person>(&object)) out.push_back("[" + person->name + "]");
        else out.push_back(std::any_cast<std::string>(object));
    }
    return out;
}

void key(QWidget* w, Qt::Key k, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

// Pixels of the accent colour's fill over a light or dark background: more blue than red.
int tintedIn(const QImage& shot, QRect area) {
    int tinted = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.blue() > c.red() + 20) ++tinted;
        }
    return tinted;
}

}  // namespace

TEST(TokenFieldEditorTest, TheFieldTakesItsViewsFrameKeysAndClicksAndDrawsItsMeasuredTokens) {
    application();
    auto delegate = std::make_shared<PeopleDelegate>();
    auto field = std::make_shared<TokenField>();
    field->delegate = delegate;
    field->usesSingleLineMode = false;
    field->lineBreakMode = LineBreakMode::byWordWrapping;
    field->maximumNumberOfLines = 0;
    field->window = std::make_shared<ToolkitWindow>();
    field->setObjectValue({Person{"Ada Park"}});
    Window window(VStack({tokenFieldView(field).frame(200, 40)}), "Tokens");
    window.resize(240, 80);
    window.show();
    ASSERT_TRUE(settleUntil([&] { return window.widget()->isVisible() && field->frame.width == 200; }));
    EXPECT_EQ(field->frame.height, 40);
    QWidget* host = nullptr;
    for (QWidget* each : window.widget()->findChildren<QWidget*>())
        if (each->width() == 200 && each->height() == 40) host = each;
    ASSERT_NE(host, nullptr);
    // The field stands at its place in the window, the vertical axis up, and the window's
    // content area and screen follow the window on the desktop.
    const QPoint inWindow = host->mapTo(host->window(), QPoint(0, 0));
    EXPECT_EQ(field->frame.x, inWindow.x());
    EXPECT_EQ(field->frame.y, host->window()->height() - inWindow.y() - 40);
    window.widget()->window()->move(130, 170);
    ASSERT_TRUE(settleUntil([&] { return host->window()->geometry().x() == 130 || QGuiApplication::platformName() != "xcb"; }));
    const QRect onScreen = host->window()->geometry();
    const int desktopHeight = QGuiApplication::primaryScreen()->geometry().height();
    EXPECT_EQ(field->window->frame, (ViewRect{double(onScreen.x()), double(desktopHeight - onScreen.y() - onScreen.height()),
                                              double(onScreen.width()), double(onScreen.height())}));
    ASSERT_TRUE(field->window->screen);
    EXPECT_EQ(field->window->screen->frame.width, host->window()->screen()->geometry().width());

    // The token is as wide as its title in the window's font.
    const QFontMetricsF metrics(QApplication::font());
    ASSERT_EQ(field->cells().size(), 1u);
    EXPECT_NEAR(field->cells()[0]->cellSize().width, metrics.horizontalAdvance("Ada Park") + 2 * TokenAttachmentCell::kHorizontalPadding, 0.5);
    const auto placed = field->layOut(field->frame.width);
    ASSERT_FALSE(placed.empty());
    const QRect token = QRectF(placed[0].frame.x, placed[0].frame.y, placed[0].frame.width, placed[0].frame.height).toRect();
    const QImage shot = host->grab().toImage();
    EXPECT_GT(tintedIn(shot, token.adjusted(1, 1, -1, -1)), token.width()) << "the token's fill is drawn where it is laid out";
    EXPECT_LT(tintedIn(shot, QRect(token.right() + 20, 0, 30, 30)), 5) << "and nowhere past it";

    // Keys edit at the caret.
    key(host, Qt::Key_B, "b");
    key(host, Qt::Key_O, "o");
    EXPECT_EQ(namesIn(*field), (std::vector<std::string>{"[Ada Park]", "bo"}));
    QInputMethodEvent composed;
    composed.setCommitString("ë");
    QApplication::sendEvent(host, &composed);
    EXPECT_EQ(namesIn(*field), (std::vector<std::string>{"[Ada Park]", "boë"})) << "an input method's text is typed too";
    key(host, Qt::Key_Backspace);
    key(host, Qt::Key_Left);
    key(host, Qt::Key_Left);
    key(host, Qt::Key_Backspace);
    EXPECT_EQ(namesIn(*field), std::vector<std::string>{"bo"}) << "backspace before the text removed the token";

    // Return is offered to the delegate before the window's shortcuts, and left to them when
    // the delegate does not take it.
    for (const bool takes : {false, true}) {
        delegate->takesReturn = takes;
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Return, Qt::NoModifier, "\r");
        override.ignore();
        QApplication::sendEvent(host, &override);
        EXPECT_EQ(override.isAccepted(), takes) << takes;
    }

    // A click puts the caret where it falls: after the text, and before it.
    QMouseEvent end(QEvent::MouseButtonPress, QPointF(150, 10), host->mapToGlobal(QPointF(150, 10)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(host, &end);
    EXPECT_EQ(field->selectedRange(), (TokenField::Range{2, 0}));
    QMouseEvent start(QEvent::MouseButtonPress, QPointF(1, 10), host->mapToGlobal(QPointF(1, 10)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(host, &start);
    EXPECT_EQ(field->selectedRange(), (TokenField::Range{0, 0}));
    EXPECT_EQ(host->window()->focusWidget(), host) << "a click gives the field the keys";
}
