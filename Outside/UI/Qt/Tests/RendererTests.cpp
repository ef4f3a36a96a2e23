// The Qt renderer on the offscreen platform: widgets for the node tree, kept current as
// state changes, user input going back through the graph, texts drawn at their places.
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QComboBox>
#include <QProgressBar>
#include <QDialog>
#include <QDrag>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGraphicsEffect>
#include <QMimeData>
#include <QElapsedTimer>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QPixmap>
#include <QPointer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QAbstractItemView>
#include <QCompleter>
#include <QStringListModel>
#include <QAccessible>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QToolButton>
#include <QWindow>
#include <xcb/xcb.h>

#include "Outside/UI/ImageRenderer.h"
#include "Outside/UI/IntrinsicSize.h"
#include "Outside/UI/TextStyleRun.h"
#include "Outside/UI/TextSelectionBinding.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/ForeignWindow.h"
#include "Outside/UI/InvertedMask.h"
#include "Outside/UI/LayerView.h"
#include "Outside/UI/OverlayWindow.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/DeleteCommand.h"
#include "Outside/UI/Qt/Renderer.h"
#include "Outside/UI/SearchField.h"
#include "Outside/UI/SelectionPrimaryAction.h"
#include "Outside/UI/TextLinkRun.h"
#include "Outside/UI/TextWeightRun.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Outside/UI/Qt/Window.h"
#include "Outside/UI/Transaction.h"
#include "Outside/UI/UI.h"
#include "Outside/UI/ViewRepresentable.h"
#include "Outside/UI/ViewThatFits.h"

using namespace outside::ui;
using namespace outside::ui::qt;
using namespace outside::ui::qt::testing;

// Qt's own way of offering a key press to the window's shortcuts first, as the window system's
// keys are (what Qt's test library does).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int key, Qt::KeyboardModifiers modifiers, const QString& text,
                                               bool autorep, ushort count);

namespace {

// Greeter reads three states by name, and the texts are put together anew from them whenever the
// body runs. With an empty name and loud off the greeting reads "Hello, " with nothing after it,
// which is the exact text looked for first. Once "Ann" is typed and the box is checked it reads
// "HELLO, Ann". The button's closure holds the state handle and reads the count when it is
// clicked, so it adds to the current count and not to the one the body saw.
struct Greeter {
    Element body(Context& cx) const {
        auto name = cx.state<std::string>("name");
        auto loud = cx.state<bool>("loud", false);
        auto count = cx.state<int>("count", 0);
        return VStack({
            Text("Greeter").font(Font{Font::Style::title}),
            TextField("Name", name.binding()).accessibilityIdentifier("name"),
            Text((loud.get() ? "HELLO, " : "Hello, ") + name.get()).accessibilityIdentifier("greeting"),
            Toggle(Text("Loud"), loud.binding()),
            Button("Count " + std::to_string(count.get()), [count] { count.set(count.get() + 1); }),
            Spacer(),
        }).padding(12);
    }
};

class RendererTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is constructed, so it is made once,
    // ahead of the first test of the suite. All tests then share that one application with its
    // palette, its active window and its open popups. A test that changes one of these has to put
    // it back, or the tests after it run under the change.
    static void SetUpTestSuite() { application(); }
};

// Rows of a list of names, each named by its own text.
struct NamedRows {
    // The test holds the same pointer and sets new names from outside. The body subscribes by
    // reading them through observe, so a set shows in the window after the next render or turn of
    // the event loop.
    std::shared_ptr<outside::Observable<std::vector<std::string>>> names;
    Element body(Context& cx) const {
        std::vector<Element> rows;
        // Using the name as the identifier too lets findChild reach a row's widget by its object
        // name, "plain" for instance, without knowing what kind of widget draws it.
        for (const auto& name : observe(cx, *names)) rows.push_back(Text(name).accessibilityIdentifier(name));
        return VStack(std::move(rows));
    }
};

// Three rows are removed in three ways: plainly, inside withAnimation, and plainly again
// afterwards. Each step renders by hand and looks at the widget tree at once, so that a removal
// that waits for the event loop can be told from one that does not.
TEST_F(RendererTest, AViewRemovedInsideWithAnimationFadesOutAndOnlyThatOne) {
    // Rows are kept by position: each step removes the last one.
    auto names = std::make_shared<outside::Observable<std::vector<std::string>>>(std::vector<std::string>{"kept", "animated", "plain"});
    Window window(NamedRows{names}, "Removal");
    window.show();
    settle();
    QWidget* w = window.widget();
    ASSERT_NE(w->findChild<QWidget*>("plain"), nullptr);

    names->set({"kept", "animated"});
    window.renderer().render();
    // A removed widget may still exist while it waits for its deferred deletion, so either no
    // widget at all or a hidden one counts as gone. The same double condition closes the test for
    // the last row.
    QWidget* plain = w->findChild<QWidget*>("plain");
    EXPECT_TRUE(!plain || !plain->isVisible()) << "a plain removal goes at once";
    // deleteLater only posts an event, and render returns without a turn of the event loop.
    // Delivering the deferred deletions here really destroys whatever the first removal left
    // waiting, so nothing of it is mixed up with the fade that follows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    withAnimation([&] { names->set({"kept"}); });
    window.renderer().render();
    // A QPointer turns null by itself when its widget is destroyed. That makes the end of the fade
    // something the wait below can ask for; a raw pointer would be left dangling at that moment
    // and could not be tested.
    QPointer<QWidget> animated = w->findChild<QWidget*>("animated");
    EXPECT_TRUE(window.graph().lastUpdateWasAnimated());
    ASSERT_TRUE(animated) << "still there while it fades";
    EXPECT_TRUE(animated->isVisible());
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(animated->graphicsEffect());
    ASSERT_NE(effect, nullptr) << "it fades";
    EXPECT_TRUE(animated->testAttribute(Qt::WA_TransparentForMouseEvents)) << "and takes no clicks meanwhile";
    // The fade runs on timers, so it makes progress only while events are handled. Waiting for the
    // null pointer checks two things in one: the fade ends, and the widget is destroyed at its end
    // and not merely left fully transparent.
    EXPECT_TRUE(settleUntil([&] { return animated.isNull(); })) << "gone once faded";
    EXPECT_TRUE(w->findChild<QWidget*>("kept")->isVisible());

    // Later changes are not animated any more.
    names->set({});
    window.renderer().render();
    QWidget* kept = w->findChild<QWidget*>("kept");
    EXPECT_TRUE(!kept || !kept->isVisible());
}

// A row and a column beside it: choosing the row marks it and fills the column.
struct RowAndDetails {
    std::shared_ptr<outside::Observable<bool>> chosen;
    Element body(Context& cx) const {
        // The stack is given three entries in both states, with an EmptyView standing where the
        // details will come. The row keeps a fixed size of 160 by 40, so its longer text once
        // chosen does not change how much room is left for the details beside it.
        const bool isChosen = observe(cx, *chosen);
        Element details = isChosen ? Element(VStack({Text("Website"), Text("mail.example")}).accessibilityIdentifier("details")) : EmptyView();
        return HStack({Text(isChosen ? "Mailbox (chosen)" : "Mailbox").frame(160, 40), std::move(details), Spacer()}).padding(12);
    }
};

// What a render changes is on screen once it returns, new views laid out in their places, with
// no turn of the event loop after it: work that looks at the window in between (the app's own)
// sees the marked row together with what came with it.
TEST_F(RendererTest, ARendersNewViewsAreShownAndLaidOutWhenItReturns) {
    auto chosen = std::make_shared<outside::Observable<bool>>(false);
    Window window(RowAndDetails{chosen}, "Details");
    window.resize(480, 200);
    window.show();
    settle();
    QWidget* w = window.widget();
    ASSERT_NE(widgetShowing(w, "Mailbox"), nullptr);

    chosen->set(true);
    // No settle follows this render, and that is the point of the test. An added turn of the event
    // loop would let a late show or layout catch up, and the checks below would then pass without
    // the render having done the work itself.
    window.renderer().render();
    QWidget* row = widgetShowing(w, "Mailbox (chosen)");
    QWidget* website = widgetShowing(w, "Website");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(website, nullptr) << "the column's new content is shown";
    // QRect::right() is the last pixel inside the rectangle, left plus width minus one. A column
    // that starts right after the row therefore already satisfies this, and any overlap of more
    // than that one pixel fails.
    EXPECT_GE(placeOf(w, website).left(), placeOf(w, row).right()) << "laid out beside the row";
    EXPECT_TRUE(w->rect().contains(placeOf(w, website)));
    const QImage shot = w->grab().toImage();
    EXPECT_GT(inkIn(shot, placeOf(w, website)), 10) << "drawn where it is";
}

// A square whose opacity a shared value gives.
struct FadingSquare {
    std::shared_ptr<outside::Observable<double>> opacity;
    Element body(Context& cx) const {
        // Black on a white page makes the grey in the middle of the square a direct reading of its
        // opacity: 0 gives 255, a half gives about 127 and 1 gives 0. The three thresholds below
        // are set on that scale.
        return VStack({Spacer().style("fill", Color::rgb(0x000000)).frame(60, 60).opacity(observe(cx, *opacity)).accessibilityIdentifier("square")})
            .padding(20)
            .style("fill", Color::rgb(0xffffff));
    }
};

TEST_F(RendererTest, AnOpacityChangedInsideWithAnimationEasesToItsValue) {
    auto opacity = std::make_shared<outside::Observable<double>>(0.0);
    Window window(FadingSquare{opacity}, "Fade");
    window.resize(100, 100);
    window.show();
    settle();
    QWidget* w = window.widget();
    // Reads the grey at the middle of the square from a fresh picture of the window on each call.
    // The place is in widget coordinates and the picture in device pixels, so the point is
    // multiplied by the picture's ratio: at a ratio of 2 the middle (50, 50) is pixel (100, 100).
    auto centreGrey = [&] {
        QWidget* square = w->findChild<QWidget*>("square");
        const QImage shot = w->grab().toImage();
        const QPoint centre = placeOf(w, square).center();
        return qGray(shot.pixel(QPoint(int(centre.x() * shot.devicePixelRatio()), int(centre.y() * shot.devicePixelRatio()))));
    };
    EXPECT_GT(centreGrey(), 240) << "transparent: the white page shows";

    withAnimation([&] { opacity->set(1.0); });
    window.renderer().render();
    EXPECT_TRUE(window.graph().lastUpdateWasAnimated());
    // A grey of 120 corresponds to an opacity of about 0.53. The first picture after the render
    // has to lie above it, so a change that jumped straight to opaque black is caught here.
    EXPECT_GT(centreGrey(), 120) << "it starts from where it was";
    // Below 10 means an opacity of more than about 0.96. The exact end is left open because the
    // picture is taken repeatedly while the easing is still running, and the first one dark enough
    // ends the wait.
    EXPECT_TRUE(settleUntil([&] { return centreGrey() < 10; })) << "and ends opaque";

    // A plain change takes at once.
    opacity->set(0.0);
    window.renderer().render();
    // Measured straight after the render, without settling. A plain change that was still being
    // eased, or a left-over animation writing its own opacity afterwards, would show as a darker
    // grey here.
    EXPECT_GT(centreGrey(), 240);
}

// Runs the whole circle once: the states are drawn as widgets, and input on the widgets changes
// the states, which come back as new texts. Each step settles before it looks, because the new
// texts appear with the update that follows the input.
TEST_F(RendererTest, DrawsTextsAtTheirPlacesAndFollowsState) {
    Window window(Greeter{}, "Greeter");
    window.resize(360, 260);
    window.show();
    settle();
    QWidget* w = window.widget();

    QImage shot = w->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(inkIn(shot, shot.rect()), 200) << "the window is blank";

    QWidget* title = widgetShowing(w, "Greeter");
    QWidget* greeting = widgetShowing(w, "Hello, ");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(greeting, nullptr);
    EXPECT_LT(placeOf(w, title).top(), placeOf(w, greeting).top());  // a vertical stack, in order
    EXPECT_GT(inkIn(shot, placeOf(w, title)), 10) << "no ink where the title is";
    EXPECT_TRUE(shot.rect().contains(placeOf(w, greeting)));

    // Typing in the field reaches the state, and the greeting follows.
    auto* field = w->findChild<QLineEdit*>("name");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->setText("Ann");
    // QLineEdit sends textEdited for the person's edits but not for setText, which is a change by
    // the program. The signal is therefore sent by hand, to stand for typing; without it the state
    // would not be expected to hear of the new text.
    emit field->textEdited("Ann");
    settle();
    EXPECT_NE(widgetShowing(w, "Hello, Ann"), nullptr);
    // The update made a new element tree, which has to be matched to the widget already there. A
    // new line edit in its place would show the same text but lose the caret, the focus and the
    // undo history while the person is typing.
    EXPECT_EQ(w->findChild<QLineEdit*>("name"), field) << "the field is kept, not rebuilt";

    // A click goes through the graph like an inspector press.
    auto* check = w->findChild<QCheckBox*>();
    ASSERT_NE(check, nullptr);
    check->click();
    settle();
    EXPECT_NE(widgetShowing(w, "HELLO, Ann"), nullptr);
    // The button is looked up by its full title, so finding it also checks that the count starts
    // at 0. A static_cast of null stays null, which is why the assertion below still catches a
    // missing button.
    auto* counter = static_cast<QPushButton*>(widgetShowing(w, "Count 0"));
    ASSERT_NE(counter, nullptr);
    counter->click();
    settle();
    EXPECT_NE(widgetShowing(w, "Count 1"), nullptr);
}

// A label drawn white while its button is chosen, and in the primary colour otherwise.
struct ChosenLabel {
    Element body(Context& cx) const {
        // The state starts as true so that the first drawing is the white one. The click then
        // takes the label from an explicit colour back to the default, which is the direction in
        // which a colour set earlier could stay behind.
        auto chosen = cx.state<bool>("chosen", true);
        return VStack({Text("Tile").foregroundStyle(chosen.get() ? Color{Color::Kind::white, 0} : Color::primary()),
                       Button("Choose", [chosen] { chosen.set(!chosen.get()); })});
    }
};

TEST_F(RendererTest, ALabelBackInThePrimaryColourAfterWhiteIsDrawnInThePrimaryColour) {
    Window window(ChosenLabel{}, "Chosen");
    window.resize(200, 120);
    window.show();
    settle();
    QWidget* w = window.widget();
    QWidget* label = widgetShowing(w, "Tile");
    ASSERT_NE(label, nullptr);
    // The label's colour is read from its palette and not from pixels, so the result does not
    // depend on how the glyph edges are smoothed. This first check makes sure white really was
    // set, or the one after the click would prove nothing.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    auto* choose = static_cast<QPushButton*>(widgetShowing(w, "Choose"));
    ASSERT_NE(choose, nullptr);
    choose->click();
    settle();
    // The label is looked up again, since nothing in this test promises that the update keeps the
    // same widget.
    label = widgetShowing(w, "Tile");
    ASSERT_NE(label, nullptr);
    // The expected colour is the one the application gives a widget of this class, not a fixed
    // black. The check thus holds under a dark palette too, and fails when the white or any other
    // explicit colour is left in the label's palette.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QApplication::palette(label).color(QPalette::WindowText));
}

// An ampersand in a button's title is the title's own ("Use & Add Website"): shown and read
// out as written, never taken as the mark of a keyboard mnemonic.
TEST_F(RendererTest, AnAmpersandInAButtonsTitleIsShownAsWritten) {
    Window window(Button("Use & Add Website", [] {}), "Ampersand");
    window.resize(240, 80);
    window.show();
    settle();
    auto* button = window.widget()->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    // In a button's text Qt takes a single ampersand as the mark of a mnemonic and a doubled one
    // as the character itself. The text property may therefore hold the doubled form, and the name
    // given to assistive technologies, which has the marks resolved, is what gets compared.
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text(QAccessible::Name).toStdString(), "Use & Add Website");
    EXPECT_TRUE(button->shortcut().isEmpty()) << "a mnemonic was made of the title";
}

// Thirty lines in a scroll view, under a fixed vertical size or not, in a window too short for them.
Element thirtyLines(bool fixedHeight, std::shared_ptr<std::vector<double>> offsets) {
    std::vector<Element> lines;
    for (int i = 0; i < 30; ++i) lines.push_back(Text("Line " + std::to_string(i)));
    // The report is handed over as a shared pointer to a function of one offset. It keeps the
    // caller's vector alive by holding its pointer, so an offset told after the caller has let go
    // still has a place to be written.
    auto report = std::make_shared<const std::function<void(double)>>([offsets](double y) { offsets->push_back(y); });
    return VStack({ScrollView(VStack(std::move(lines))).style("scrollOffsetReport", report)}).fixedSize(false, fixedHeight);
}

TEST_F(RendererTest, AScrollViewUnderAFixedHeightTakesItsContentsHeightAndOthersScrollAndTellTheirOffset) {
    // Both windows below write into this one vector. The exact comparison at the end therefore
    // covers the fixed window too: any offset told by it, or told while either window was first
    // laid out, would make the list longer than the two expected entries.
    auto offsets = std::make_shared<std::vector<double>>();
    // Shows the window at a height of 120, far too little for thirty lines, and gives its scroll
    // area. The window under a fixed height is expected to end up taller than this request, the
    // other one to keep it and scroll.
    auto shown = [](Window& window) {
        window.resize(200, 120);
        window.show();
        settle();
        return window.widget()->findChild<QScrollArea*>();
    };
    Window fixed(thirtyLines(true, offsets), "Fixed");
    auto* area = shown(fixed);
    ASSERT_TRUE(area);
    // A scroll bar's maximum is the amount by which the content exceeds the viewport, so zero says
    // that all of it is in view. The next check compares the two heights directly.
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "nothing to scroll";
    EXPECT_GE(area->height(), area->widget()->height());
    EXPECT_GT(fixed.widget()->height(), 300) << "the window grew to hold every line";

    Window free(thirtyLines(false, offsets), "Free");
    auto* scrolling = shown(free);
    ASSERT_TRUE(scrolling);
    ASSERT_GT(scrolling->verticalScrollBar()->maximum(), 0);
    // Each scroll is followed by a settle so that the two offsets are told as two reports. Going
    // back to 0 matters as well: a report that left out zero would leave the list at 40 alone.
    scrolling->verticalScrollBar()->setValue(40);
    settle();
    scrolling->verticalScrollBar()->setValue(0);
    settle();
    EXPECT_EQ(*offsets, (std::vector<double>{40, 0}));
}

// A weight between the steps is drawn as given, in proportion between the steps around it.
TEST_F(RendererTest, AContinuousWeightIsDrawnBetweenTheSteps) {
    struct Case {
        double weight;
        int drawn;
    };
    // Between two steps the drawn weight is interpolated and rounded: 0 is 400 and 0.23 is 500, so
    // 0.1 gives 400 + 100 × 0.1 / 0.23 = 443.5, drawn as 443, and 0.2 gives 486.96, drawn as 487.
    // The exact 0.23 checks that a step itself comes out unchanged, and the last two cases cover
    // weights on the far sides of that span.
    for (auto c : {Case{0, 400}, Case{0.1, 443}, Case{0.2, 487}, Case{0.23, 500}, Case{0.35, 650}, Case{-0.4, 300}, Case{0.9, 800}}) {
        Window window(Text("Weight").font(Font::system(13, c.weight)), "Weights");
        window.show();
        settle();
        auto* label = window.widget()->findChild<QLabel*>();
        ASSERT_TRUE(label);
        EXPECT_EQ(int(label->font().weight()), c.drawn) << c.weight;
    }
}

// A line limit counts lines of the text's own font, also when the font is larger than the
// desktop's: a long text in a large font wraps onto its two lines, not onto two small ones.
TEST_F(RendererTest, ALineLimitCountsLinesOfTheTextsOwnFont) {
    Window window(Text("Saturn moons rings and every probe that visited them").font(Font::system(26)).lineLimit(2), "Limit");
    window.resize(200, 300);
    window.show();
    settle();
    auto* label = window.widget()->findChild<QLabel*>();
    ASSERT_TRUE(label);
    // The height of a line is taken from the label's own font, which is 26 points here. Measured
    // with the application's font instead, the bounds would be too small and a label cut to two
    // small lines would pass.
    const int line = QFontMetrics(label->font()).lineSpacing();
    // The limit shows in the label's maximum height. It has to hold two whole lines and stay below
    // three; the room between the bounds allows for margins around the text without fixing their
    // size.
    EXPECT_GE(label->maximumHeight(), 2 * line);
    EXPECT_LT(label->maximumHeight(), 3 * line);
    EXPECT_GE(label->height(), 2 * line) << "both lines are shown";
}

// A list whose first row says `first`, telling each height of its content.
Element reportingList(const std::string& first, std::shared_ptr<std::vector<double>> heights) {
    // Each height the list tells is appended in order, so the caller can check the last one
    // against the layout and also see whether one height was told twice in a row.
    auto report = std::make_shared<const std::function<void(double)>>([heights](double height) { heights->push_back(height); });
    return List({Text(first), Text("Second")}).style("scrollContentHeightReport", report);
}

// The height a list tells is its content's as laid out at the list's width: a row whose text
// wraps makes it taller, and each new height is told once.
TEST_F(RendererTest, AListTellsTheHeightOfItsContentAsLaidOutAtItsWidth) {
    // Builds, shows and measures one list, and gives the last height it told. The window lives
    // only inside the call, so the two measurements cannot influence each other.
    auto measured = [](const std::string& first) {
        auto heights = std::make_shared<std::vector<double>>();
        Window window(reportingList(first, heights), "Heights");
        window.resize(160, 400);
        window.show();
        settle();
        auto* area = window.widget()->findChild<QScrollArea*>();
        EXPECT_TRUE(area && !heights->empty());
        // A fatal assertion returns from a function without a value, so it cannot be used in a
        // lambda that gives a number. The missing case is recorded by the EXPECT above and left by
        // hand with 0, which also fails the check that one line has a height.
        if (!area || heights->empty()) return 0.0;
        // Only neighbours are compared: the height may change while the window is laid out and
        // even come back to an earlier value, but it must not be told twice running.
        for (std::size_t i = 1; i < heights->size(); ++i) EXPECT_NE((*heights)[i], (*heights)[i - 1]) << "told once per height";
        QWidget* content = area->widget();
        const int width = area->viewport()->width();
        // A content whose height depends on its width has to be asked for the height at the
        // viewport's width, which is what is left after frame and scroll bar. Its size hint would
        // be the height at the width it would like to have, too small once the long title wraps.
        EXPECT_EQ(heights->back(), double(content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height()));
        return heights->back();
    };
    const double oneLine = measured("Short");
    const double wrapped = measured("A title long enough to wrap over several lines of this narrow list");
    EXPECT_GT(oneLine, 0);
    EXPECT_GT(wrapped, oneLine);
}

TEST_F(RendererTest, ABorderIsDrawnInsideTheViewsCircle) {
    Window window(ZStack({Text("")})
                      .frame(40, 40)
                      .style("circleFill", Color::clear())
                      .style("strokeBorder", Color{Color::Kind::black})
                      .style("strokeWidth", 2.0)
                      .padding(10),
                  "Ring");
    window.resize(60, 60);
    window.show();
    settle();
    const QImage shot = window.widget()->grab().toImage();
    auto dark = [&](int x, int y) { return qGray(shot.pixel(x, y)) < 100; };
    // The frame is 40 points wide, so the circle's radius is 20 around this point, and a border 2
    // points wide drawn inside it covers roughly the last two points of that radius.
    const QPoint centre = window.widget()->rect().center();
    EXPECT_FALSE(dark(centre.x(), centre.y())) << "the circle is not filled";
    // The scan goes straight up from the middle and stops at the first dark pixel, so the value is
    // the distance to the inner side of the line. It stays at -1 when no line is found in 24
    // steps, which the next check reports as a failure.
    int line = -1;
    for (int dy = 1; dy < 25 && line < 0; ++dy)
        if (dark(centre.x(), centre.y() - dy)) line = dy;
    EXPECT_GT(line, 10) << "a line runs round the middle, near the view's edge";
    // The point as far to the left as it is up lies at 1.41 times the distance. With a line at
    // about 18 that is 25 points from the middle, outside a circle of radius 20 but right on the
    // corner of a square border, which is how the two shapes are told apart.
    EXPECT_FALSE(dark(centre.x() - line, centre.y() - line)) << "the corner stays outside the circle";
}

TEST_F(RendererTest, AnInvertedMaskCutsItsShapeOutOfTheViewSoWhatIsBehindShowsThrough) {
    struct Case {
        const char* name;
        InvertedMaskShape::Kind kind;
    };
    for (const Case c : {Case{"circle", InvertedMaskShape::Kind::circle}, Case{"rounded rectangle", InvertedMaskShape::Kind::roundedRectangle}}) {
        SCOPED_TRACE(c.name);
        // A red square over a blue one; the hole, a quarter of the red view at its bottom right.
        const InvertedMask hole = InvertedMask::of([kind = c.kind](double width, double height) {
            // The hole is computed from the size the view really has. For 40 by 40 it starts at
            // (20, 20) and is 20 wide and high, the bottom right quarter; the two fours give the
            // rounded rectangle its corners.
            return InvertedMaskShape{kind, width / 2, height / 2, width / 2, height / 2, 4, 4};
        });
        Element red = ZStack({Text("")}).frame(40, 40).style("fill", Color::rgb(0xff0000));
        Window window(ZStack({ZStack({Text("")}).frame(40, 40).style("fill", Color::rgb(0x0000ff)),
                              ZStack({red}).style("invertedMask", hole)})
                          .padding(10),
                      "Hole");
        window.resize(60, 60);
        window.show();
        settle();
        const QImage shot = window.widget()->grab().toImage();
        // The middle of the window is the top left corner of the hole. Ten points right and down
        // is thus the middle of the hole for both shapes, while ten up and left, or ten up and
        // right, are well away from it.
        const QPoint centre = window.widget()->rect().center();
        // The sample points are inner points of flat areas, so the colours can be compared
        // exactly. At the hole's own edge smoothing would mix red and blue.
        auto colour = [&](QPoint p) { return shot.pixelColor(p); };
        EXPECT_EQ(colour(centre + QPoint(-10, -10)), QColor(0xff, 0, 0)) << "the view outside the hole";
        EXPECT_EQ(colour(centre + QPoint(10, 10)), QColor(0, 0, 0xff)) << "under the hole the view draws nothing";
        EXPECT_EQ(colour(centre + QPoint(10, -10)), QColor(0xff, 0, 0));
    }
}

TEST_F(RendererTest, AGlyphCutOutOfItsDiscLetsWhatIsBehindShowThrough) {
    // Draws the same disc with or without the cut and counts clearly blue and clearly red pixels
    // around its middle. Pixels on glyph edges, mixed from two colours, fall between the
    // thresholds and are counted in neither number.
    auto bluePixelsInDisc = [](bool cutOut) {
        Element disc = Image("doc.on.doc").frame(40, 40).style("circleFill", Color::rgb(0xff0000));
        if (cutOut) disc = disc.style("glyphCutOut", true);
        Window window(ZStack({ZStack({Text("")}).frame(40, 40).style("fill", Color::rgb(0x0000ff)), disc}).padding(10), "Chiclet");
        window.resize(60, 60);
        window.show();
        settle();
        const QImage shot = window.widget()->grab().toImage();
        int blue = 0, red = 0;
        const QPoint centre = window.widget()->rect().center();
        // The square of 25 by 25 samples reaches at most 12 × 1.41 = 17 points from the middle and
        // so stays inside the disc's radius of 20. Any blue found here has come through the glyph;
        // a wider square would count the blue beside the disc as well.
        for (int dy = -12; dy <= 12; ++dy)
            for (int dx = -12; dx <= 12; ++dx) {
                const QColor c = shot.pixelColor(centre + QPoint(dx, dy));
                if (c.blue() > 200 && c.red() < 60) ++blue;
                if (c.red() > 200 && c.blue() < 60) ++red;
            }
        return std::pair{blue, red};
    };
    const auto [cutBlue, cutRed] = bluePixelsInDisc(true);
    const auto [wholeBlue, wholeRed] = bluePixelsInDisc(false);
    EXPECT_GT(cutBlue, 10) << "the glyph's pixels show the blue behind the disc";
    EXPECT_GT(cutRed, 10) << "the rest of the disc stays";
    // The uncut disc is the control. It shows that the blue counted in the first picture comes
    // from the cut and is not the colour of the glyph itself.
    EXPECT_EQ(wholeBlue, 0) << "without the hint the glyph is drawn on the disc";
    EXPECT_GT(wholeRed, 10);
}

TEST_F(RendererTest, AnEmptyShapeWithAFillIsDrawnAsTheViewsBackground) {
    // The shape of a hover highlight: rounded, filled, reaching out beyond the view.
    Element highlight = ZStack({}).style("fill", Color::rgb(0x00c000)).style("cornerRadius", 5.0).padding(EdgeInsets::all(-5));
    Window window(VStack({Text("").frame(60, 30).background(highlight)}).padding(20), "Highlight");
    // The window is just the view of 60 by 30 plus 20 points of padding on each side. The
    // highlight reaches 5 points beyond the view, so it starts 15 points from the window's edge,
    // and the pixel at (2, 2) is well outside it.
    window.resize(100, 70);
    window.show();
    settle();
    const QImage shot = window.widget()->grab().toImage();
    const QColor middle = shot.pixelColor(window.widget()->rect().center());
    EXPECT_GT(middle.green(), 150);
    EXPECT_LT(middle.red(), 60) << "the fill is drawn behind the view";
    const QColor corner = shot.pixelColor(2, 2);
    EXPECT_FALSE(corner.green() > 150 && corner.red() < 60) << "and nowhere far outside it";
}

TEST_F(RendererTest, LayersThatReachBeyondTheirViewAreDrawnWholeEvenWhereTheViewsStackIsNoLarger) {
    // Each view sits alone in a row as large as it is, 20 points from the window's edges.
    auto drawn = [](Element view, const char* shotName) {
        Window window(VStack({HStack({std::move(view).accessibilityIdentifier("host")}, 0)}, 0).padding(20), "Reach");
        window.resize(100, 80);
        window.show();
        settle();
        QWidget* top = window.widget();
        QWidget* host = top->findChild<QWidget*>("host");
        EXPECT_NE(host, nullptr);
        const QImage shot = top->grab().toImage();
        // The picture is kept for a look by eye; the checks work on the returned copy. When the
        // view is missing an empty rectangle is returned, so the size assertions of the callers
        // stop before any pixel is read at a wrong place.
        keepShot(shot, shotName);
        return std::pair{shot, host ? placeOf(top, host) : QRect()};
    };
    // The two tests ask for one strong channel and two weak ones, so the page's grey or white, in
    // which all channels are alike, counts as neither colour.
    auto green = [](QColor c) { return c.green() > 150 && c.red() < 60 && c.blue() < 60; };
    auto blue = [](QColor c) { return c.blue() > 150 && c.red() < 60 && c.green() < 60; };
    {
        SCOPED_TRACE("a background drawn 5 points out");
        // Qt clips what a widget paints to its own rectangle and to those of the widgets holding
        // it. With a row exactly as large as the view, a highlight reaching 5 points out would be
        // cut on every side if it were simply painted by a child of that row.
        Element highlight = ZStack({}).style("fill", Color::rgb(0x00c000)).padding(EdgeInsets::all(-5));
        const auto [shot, host] = drawn(Text("").frame(40, 30).background(highlight), "reach-background");
        ASSERT_EQ(host.size(), QSize(40, 30));
        EXPECT_TRUE(green(shot.pixelColor(host.center()))) << "behind the view";
        // Each side gets its own sample, 3 points outside the last pixel of the view. A layer that
        // is cut on one side alone, say where the row ends but the column still has room, fails
        // for that side, and the message names the point.
        for (const QPoint& out : {QPoint(host.left() - 3, host.center().y()), QPoint(host.right() + 3, host.center().y()),
                                  QPoint(host.center().x(), host.top() - 3), QPoint(host.center().x(), host.bottom() + 3)})
            EXPECT_TRUE(green(shot.pixelColor(out))) << "3 points outside at " << out.x() << "," << out.y();
        // Eight points out is past the 5 that were asked for. Without this check a highlight that
        // filled the whole padding would pass the four samples above.
        EXPECT_FALSE(green(shot.pixelColor(host.left() - 8, host.center().y()))) << "and no farther than 5";
    }
    {
        SCOPED_TRACE("an overlay moved past the view's corner");
        // The overlay is a square of 24 points that starts at the view's top left corner and is
        // moved by 23 both ways, so it covers 23 to 46. The view ends at 40: the sample at 30 lies
        // over the view, the one at 45 beyond its corner, and the one at 20 in the place the
        // square left.
        Element view = ZStack({Spacer().style("fill", Color::rgb(0xff0000)).frame(40, 40)})
                           .overlay(GeometryReader([](GeometryProxy) {
                               return Spacer().style("fill", Color::rgb(0x0000ff)).frame(24, 24).offset(23, 23);
                           }));
        const auto [shot, host] = drawn(std::move(view), "reach-overlay");
        ASSERT_EQ(host.size(), QSize(40, 40));
        EXPECT_TRUE(blue(shot.pixelColor(host.topLeft() + QPoint(30, 30)))) << "over the view";
        EXPECT_TRUE(blue(shot.pixelColor(host.topLeft() + QPoint(45, 45)))) << "beyond its corner";
        EXPECT_FALSE(blue(shot.pixelColor(host.topLeft() + QPoint(20, 20)))) << "where it was moved from";
    }
}

TEST_F(RendererTest, AButtonWhoseLabelShowsItsIconOnlyIsNamedByItsTitle) {
    Window window(VStack({Button(Label(std::string("Show Detail"), std::string("info.circle")), [] {})
                              .style("labelStyle", std::string("iconOnly"))
                              .accessibilityIdentifier("detail"),
                          Button(Label(std::string("Share"), std::string("square.and.arrow.up")), [] {}).accessibilityIdentifier("share")}),
                  "Icons");
    window.resize(200, 100);
    window.show();
    settle();
    auto* detail = window.widget()->findChild<QPushButton*>("detail");
    auto* share = window.widget()->findChild<QPushButton*>("share");
    ASSERT_NE(detail, nullptr);
    ASSERT_NE(share, nullptr);
    EXPECT_TRUE(detail->text().isEmpty()) << "the icon alone is shown";
    EXPECT_FALSE(detail->icon().isNull());
    // With no text drawn on the button, the label's title has to be handed over as the accessible
    // name. Otherwise a screen reader, and a test looking for the button by name, would have
    // nothing to go by.
    EXPECT_EQ(detail->accessibleName().toStdString(), "Show Detail");
    EXPECT_EQ(share->text().toStdString(), "Share") << "a label without the style keeps its title";
}

TEST_F(RendererTest, ASpacerKeepsItsLeastLength) {
    // The spacing of the stack is set to 0, so whatever gap stands between the two texts has to
    // come from the spacer. The window is narrow and the title long, which puts pressure on the
    // spacer to shrink to nothing.
    Window window(HStack({Text("A long title that fills the row").accessibilityIdentifier("title"), Spacer().style("minLength", 20.0),
                          Text("B").accessibilityIdentifier("end")}, 0),
                  "Gap");
    window.resize(120, 40);
    window.show();
    settle();
    QWidget* title = widgetShowing(window.widget(), "A long title that fills the row");
    QWidget* end = widgetShowing(window.widget(), "B");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_GE(placeOf(window.widget(), end).left() - placeOf(window.widget(), title).right(), 20);
}

// Shows the window at that size and gives its widget once it is drawn.
template <class W>
QWidget* shownAt(W& window, int width, int height) {
    // The size is set before the window is shown so that its first layout already happens at it.
    // The returned widget belongs to the window and is valid as long as the caller keeps that
    // window alive.
    window.resize(width, height);
    window.show();
    settle();
    return window.widget();
}

// A checkbox whose label is a title with a description below it, and what it is set to.
struct DescribedCheckbox {
    Element body(Context& cx) const {
        // The text at the bottom repeats the state in words. It lets the test tell a box that
        // merely looks checked from one whose click reached the binding.
        auto on = cx.state<bool>("on", false);
        return VStack({
            Toggle(VStack({Text("Show in Menu Bar"), Text("Reach your items from the menu bar.").font(Font{Font::Style::subheadline})},
                          std::nullopt, HorizontalAlignment::leading),
                   on.binding())
                .accessibilityIdentifier("described"),
            Text(on.get() ? "State on" : "State off"),
        });
    }
};

TEST_F(RendererTest, ACheckboxWithADescriptionDrawsBothLinesAndItsBoxToggles) {
    Window window(DescribedCheckbox{}, "Described");
    QWidget* w = shownAt(window, 360, 200);
    QWidget* title = widgetShowing(w, "Show in Menu Bar");
    QWidget* description = widgetShowing(w, "Reach your items from the menu bar.");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(description, nullptr) << "the description is not drawn";
    EXPECT_LT(placeOf(w, title).top(), placeOf(w, description).top());
    const QImage shot = w->grab().toImage();
    EXPECT_GT(inkIn(shot, placeOf(w, description)), 10) << "no ink where the description is";
    // QFontInfo describes the font that is really used. A QFont set in pixels answers -1 for its
    // point size, so comparing the fonts' own point sizes could go wrong however the renderer
    // chooses to set them.
    EXPECT_LT(QFontInfo(description->font()).pointSizeF(), QFontInfo(title->font()).pointSizeF()) << "the description is in a smaller font";

    auto* box = w->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    box->click();
    settle();
    EXPECT_NE(widgetShowing(w, "State on"), nullptr);
    // The box is found again for this last look, so the check is about what the window shows after
    // the update and does not rest on the earlier pointer.
    EXPECT_TRUE(w->findChild<QCheckBox*>()->isChecked());
}

// Two radio buttons over one chosen index, as rows of a list of choices have them.
struct TwoRadioButtons {
    Element body(Context& cx) const {
        auto chosen = cx.state<int>("chosen", 0);
        std::vector<Element> rows;
        // Each button's binding is on while the shared index equals its own, and its setter writes
        // that index whatever value it is given. Turning one button on therefore turns the other
        // off through the state, and a write of false cannot leave both of them off.
        for (int index : {0, 1})
            rows.push_back(RadioButton(Text(""), Binding<bool>([chosen, index] { return chosen.get() == index; },
                                                               [chosen, index](bool) mutable { chosen.set(index); })));
        rows.push_back(Text("Chosen " + std::to_string(chosen.get())));
        return VStack(std::move(rows));
    }
};

TEST_F(RendererTest, ARadioButtonIsDrawnOnOrOffAndAClickTurnsItOn) {
    Window window(TwoRadioButtons{}, "Radio");
    QWidget* w = shownAt(window, 200, 120);
    // The buttons are fetched anew at each use, so every check sees the widgets as they are after
    // the latest update.
    const auto buttons = [w] { return w->findChildren<QRadioButton*>(); };
    ASSERT_EQ(buttons().size(), 2);
    EXPECT_TRUE(buttons()[0]->isChecked());
    EXPECT_FALSE(buttons()[1]->isChecked());
    EXPECT_TRUE(buttons()[0]->text().isEmpty());
    buttons()[1]->click();
    settle();
    EXPECT_NE(widgetShowing(w, "Chosen 1"), nullptr);
    EXPECT_FALSE(buttons()[0]->isChecked()) << "the buttons are no group of their own: the binding decides";
    EXPECT_TRUE(buttons()[1]->isChecked());
    // A second click on the chosen button writes the index that is already there, so the state
    // reads the same before and after. The widget must therefore stay on without help from a
    // changed value.
    buttons()[1]->click();
    settle();
    EXPECT_TRUE(buttons()[1]->isChecked()) << "a click on the one that is on leaves it on";
    EXPECT_NE(widgetShowing(w, "Chosen 1"), nullptr);
}

TEST_F(RendererTest, APickerInAFormShowsItsLabelBeforeItsPopUp) {
    struct Styled {
        Element body(Context& cx) const {
            // The choice starts at 1, the second option. The pop-up has to take its first text
            // from the tag that matches the binding, because a pop-up that simply showed its first
            // entry would say "Titles".
            auto choice = cx.state<int>("choice", 1);
            return Form({Picker(Text("Show accounts as:"), choice.binding(), {Text("Titles").tag(AnyTag(0)), Text("Websites").tag(AnyTag(1))})
                             .accessibilityIdentifier("style")});
        }
    };
    Window window(Styled{}, "Picker");
    QWidget* w = shownAt(window, 360, 160);
    QWidget* label = widgetShowing(w, "Show accounts as:");
    ASSERT_NE(label, nullptr) << "the picker's label is not drawn";
    auto* popUp = w->findChild<QComboBox*>();
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(popUp->currentText().toStdString(), "Websites");
    EXPECT_LT(placeOf(w, label).left(), placeOf(w, popUp).left());
    const QImage shot = w->grab().toImage();
    EXPECT_GT(inkIn(shot, placeOf(w, label)), 10) << "no ink where the label is";
    // Qt sends activated when the person picks an entry, and not when the program changes the
    // index. Sending it by hand stands for that pick, and the text checked afterwards has to come
    // from the binding's new value.
    emit popUp->activated(0);
    settle();
    EXPECT_EQ(w->findChild<QComboBox*>()->currentText().toStdString(), "Titles");
}

// A menu picker's sections: each group of options after a separator, the options chosen by
// their own tags across the groups.
TEST_F(RendererTest, AMenuPickersSectionsAreGroupsOfItsPopUpAfterSeparators) {
    auto chosen = std::make_shared<int>(2);
    struct Sectioned {
        std::shared_ptr<int> chosen;
        bool operator==(const Sectioned&) const = default;
        Element body(Context&) const {
            // The binding reads and writes a plain shared integer instead of a state of the graph.
            // The test can then read the outcome directly, and the closures keep the integer alive
            // by holding a copy of its pointer.
            auto held = chosen;
            Binding<int> choice([held] { return *held; }, [held](int v) { *held = v; });
            return Picker(Text("Address"), choice,
                          {Section({Text("a@example.com").tag(AnyTag(0)), Text("Other…").tag(AnyTag(1))}),
                           Section({Text("Random Address").tag(AnyTag(2))}), Section({Text("Use Phone Number").tag(AnyTag(3))})});
        }
    };
    Window window(Sectioned{chosen}, "Sections");
    QWidget* w = shownAt(window, 360, 160);
    auto* popUp = w->findChild<QComboBox*>();
    ASSERT_NE(popUp, nullptr);
    QStringList texts;
    for (int i = 0; i < popUp->count(); ++i) texts << popUp->itemText(i);
    EXPECT_EQ(texts, (QStringList{"a@example.com", "Other…", "", "Random Address", "", "Use Phone Number"})) << "separators between the groups";
    EXPECT_EQ(popUp->currentText().toStdString(), "Random Address");
    // The entries of the pop-up include the separators, so an entry's index is not the option's
    // place. Entry 5 comes after the separators at 2 and 4 and is thus the option at place 3,
    // whose tag is 3; taking the index as it stands would run past the four options.
    emit popUp->activated(5);
    settle();
    EXPECT_EQ(*chosen, 3) << "the option after two separators is the fourth";
    EXPECT_EQ(w->findChild<QComboBox*>()->currentText().toStdString(), "Use Phone Number");
}

// A labelled progress bar shows its label above the bar and its current value's label below;
// a view's accessibility hint is what assistive technologies read after its name.
TEST_F(RendererTest, AProgressBarShowsItsLabelAndCurrentValueAndAHintDescribesItsView) {
    Window window(VStack({ProgressView(0.3, Text("Deleting…"), Text("4 of 10")).accessibilityIdentifier("bulk"),
                          Image("eye.slash.circle.fill").accessibilityLabel("Hidden").accessibilityHint("").accessibilityIdentifier("hinted"),
                          Button("Go", [] {}).accessibilityHint("Starts it").accessibilityIdentifier("go")}),
                  "Progress");
    QWidget* w = shownAt(window, 320, 200);
    auto* label = w->findChild<QLabel*>("ProgressLabel");
    auto* value = w->findChild<QLabel*>("ProgressValueLabel");
    ASSERT_TRUE(label && value);
    EXPECT_EQ(label->text().toStdString(), "Deleting…");
    EXPECT_EQ(value->text().toStdString(), "4 of 10");
    auto* bar = w->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    // The fraction 0.3 is drawn as 300, so the bar counts in thousandths. Whole steps are needed
    // because QProgressBar holds integers.
    EXPECT_EQ(bar->value(), 300);
    // Strict comparisons of bottom with top keep the three parts from sharing a single row of
    // pixels: the label ends before the bar starts, and the bar ends before the value's text
    // starts.
    EXPECT_LT(placeOf(w, label).bottom(), placeOf(w, bar).top());
    EXPECT_LT(placeOf(w, bar).bottom(), placeOf(w, value).top());
    keepShot(w->grab().toImage(), "labelled-progress");
    QWidget* go = w->findChild<QWidget*>("go");
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->accessibleDescription().toStdString(), "Starts it");
}

// A sheet whose content asks for form sizing fitted both ways keeps its content's size; its
// title bar shows the content's navigation title.
TEST_F(RendererTest, ASheetFittedToItsContentKeepsItsContentsSize) {
    struct Fitted {
        bool fitted = false;
        bool operator==(const Fitted&) const = default;
        Element body(Context& cx) const {
            // The flag starts as true, so the sheet opens together with the window and no click is
            // needed to bring it up.
            auto shown = cx.state<bool>("shown", true);
            // The flag is copied into a local so that the closure holds its own value. Capturing
            // this would tie the closure to a view value that may be gone when the sheet's content
            // is built.
            const bool fits = fitted;
            return Text("Behind").sheet(shown.binding(), [fits] {
                Element content = Text("Inside").frame(220, 140).navigationTitle("Inside Sheet");
                return fits ? content.presentationSizing(PresentationSizing::form().fitted(true, true)) : content;
            });
        }
    };
    for (const bool fitted : {false, true}) {
        SCOPED_TRACE(fitted ? "fitted" : "free");
        Window window(Fitted{fitted}, "Fitted");
        window.resize(480, 360);
        window.show();
        settle();
        ASSERT_EQ(window.renderer().presentedDialogCount(), 1u);
        QWidget* sheet = window.renderer().presentedDialog(0);
        ASSERT_TRUE(sheet && sheet->isVisible());
        EXPECT_EQ(sheet->windowTitle().toStdString(), "Inside Sheet") << "the content's navigation title names the sheet";
        const QSize opened = sheet->size();
        // This stands for the person dragging the sheet's edge. QWidget::resize keeps within the
        // widget's minimum and maximum size, so a sheet whose two limits are equal stays as it
        // was, while the free one grows by exactly 60 by 40.
        sheet->resize(opened + QSize(60, 40));
        settle();
        if (fitted) {
            EXPECT_EQ(sheet->size(), opened) << "the person cannot resize it away from its content";
            EXPECT_EQ(sheet->minimumSize(), sheet->maximumSize());
        } else {
            EXPECT_EQ(sheet->size(), opened + QSize(60, 40));
        }
    }
}

TEST_F(RendererTest, HiddenAndDisabledAndIdentifiers) {
    Window window(VStack({
                      Text("Shown"),
                      Text("Hidden").hidden(),
                      Button("Off", [] {}).disabled(true).accessibilityIdentifier("off").help("Not now"),
                  }),
                  "Flags");
    window.resize(200, 150);
    window.show();
    settle();
    QWidget* w = window.widget();
    EXPECT_NE(widgetShowing(w, "Shown"), nullptr);
    // The search looks at widgets that are shown, so a hidden text may exist in the tree or be
    // left out of it; both satisfy this check.
    EXPECT_EQ(widgetShowing(w, "Hidden"), nullptr);
    auto* off = w->findChild<QPushButton*>("off");
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(off->isEnabled());
    EXPECT_EQ(off->toolTip().toStdString(), "Not now");
}

TEST_F(RendererTest, AContextMenuMadeWhenItOpensShowsItsItemsThenAndRunsTheChosenOne) {
    auto made = std::make_shared<int>(0);
    auto chosen = std::make_shared<int>(0);
    // The items are made by a closure that counts its calls. The count is still 0 when the window
    // has been shown and 1 once the menu has been opened, which proves that the items are made at
    // opening time and made once.
    Window window(VStack({Text("Row").accessibilityIdentifier("row").contextMenu([made, chosen] {
                      ++*made;
                      return std::vector<Element>{Button("Copy", [chosen] { ++*chosen; })};
                  })}),
                  "Menu");
    window.resize(200, 100);
    window.show();
    settle();
    EXPECT_EQ(*made, 0);
    QWidget* row = window.widget()->findChild<QWidget*>("row");
    ASSERT_NE(row, nullptr);
    // Under this policy Qt sends a signal in place of opening a menu of its own. It is set
    // although no item exists yet, because the renderer has to hear of the request before it can
    // ask the closure for the items.
    ASSERT_EQ(row->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(openContextMenu(row, "Copy"), std::vector<std::string>{"Copy"});
    EXPECT_EQ(*made, 1);
    EXPECT_EQ(*chosen, 1) << "the chosen item had gone before its command ran";
}

TEST_F(RendererTest, ARowsSwipeActionsJoinItsContextMenuUnlessTheMenuOffersTheSameCommand) {
    auto ran = std::make_shared<std::vector<std::string>>();
    // Makes a button that records its own title when it runs. The title tells afterwards which of
    // two similar commands was chosen, the menu's "Delete…" or the swipe's "Delete".
    auto button = [ran](const std::string& title, const std::string& symbol, ButtonRole role = ButtonRole::none) {
        return Button(Label(title, symbol), [ran, title] { ran->push_back(title); }, role);
    };
    const Element swipeDelete = button("Delete", "trash.fill");
    struct Case {
        const char* name;
        Element row;
        std::vector<std::string> menu;
        QString choice;
        std::string runs;
    };
    // The expected lists show the rule: swipe actions come after the menu's own items behind a
    // separator, given as "-", and an action is left out when an enabled item of the menu offers
    // the same command, also from inside a section. In the first case the separator stands before
    // the section; in the last one the disabled item does not count, so both titles appear.
    const std::vector<Case> cases = {
        {"a menu's \"Delete…\" stands for the swipe's \"Delete\"",
         Text("Row").contextMenu([button] {
             return std::vector<Element>{button("Copy", "doc.on.doc"), Section({button("Delete…", "trash", ButtonRole::destructive)})};
         }).swipeActions({swipeDelete}),
         {"Copy", "-", "Delete…"}, "Delete…", "Delete…"},
        {"only swipe actions", Text("Row").swipeActions({swipeDelete}), {"Delete"}, "Delete", "Delete"},
        {"a menu without the command",
         Text("Row").contextMenu({button("Copy", "doc.on.doc")}).swipeActions({swipeDelete}, Edge::leading),
         {"Copy", "-", "Delete"}, "Delete", "Delete"},
        {"a disabled \"Delete…\" leaves the swipe's \"Delete\" reachable",
         Text("Row").contextMenu({button("Delete…", "trash", ButtonRole::destructive).disabled(true)}).swipeActions({swipeDelete}),
         {"Delete…", "-", "Delete"}, "Delete", "Delete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is shared by the closures of every case, so it is emptied before each one.
        // The comparison at the end expects exactly one entry.
        ran->clear();
        Window window(VStack({c.row.accessibilityIdentifier("row")}), "Swipe");
        window.resize(200, 100);
        window.show();
        settle();
        QWidget* row = window.widget()->findChild<QWidget*>("row");
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->contextMenuPolicy(), Qt::CustomContextMenu);
        EXPECT_EQ(openContextMenu(row, c.choice), c.menu);
        EXPECT_EQ(*ran, std::vector<std::string>{c.runs});
    }
}

TEST_F(RendererTest, AWrappingTextWrapsOnlyWhenItsLineHasNoRoom) {
    const std::string password = "Horse-Battery-Staple-7";
    Window window(HStack({Text("Password"), Spacer(), Text(password).font(Font{}.monospacedFont())}).padding(8), "Wrap");
    window.resize(480, 120);
    window.show();
    settle();
    auto* label = qobject_cast<QLabel*>(widgetShowing(window.widget(), password));
    ASSERT_NE(label, nullptr);
    // Less than two line spacings means that the text stands on one line, whatever margins the
    // label adds. The hyphens would give Qt places to break it, so this checks that the row offers
    // the label its full width before the spacer takes the rest.
    EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing()) << "broken over lines beside room enough";
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(QString::fromStdString(password)));

    // With less room than its line, it wraps and grows.
    window.resize(150, 200);
    settle();
    // At 150 points the two texts no longer fit side by side. The label has to grow in height as
    // well; wrapping inside an unchanged height would cut off the second line.
    EXPECT_GE(label->height(), 2 * label->fontMetrics().lineSpacing());
}

struct FocusedField {
    // The body copies its focus state into this pointer each time it runs. The test thus reads
    // what the view itself last believed about the focus, which may differ from where the
    // desktop's focus is at that moment.
    std::shared_ptr<bool> focused;
    Element body(Context& cx) const {
        auto text = cx.state<std::string>("text");
        auto isFocused = cx.state<bool>("focused", false);
        *focused = isFocused.get();
        return VStack({TextField("Site", text.binding()).focused(isFocused.binding()).accessibilityIdentifier("site"),
                       Text(isFocused.get() ? "editing" : "idle")});
    }
};

TEST_F(RendererTest, AFieldThePersonLeavesLosesTheViewsFocusAndKeepsItWhileItsWindowIsAway) {
    auto focused = std::make_shared<bool>(false);
    Window window(FocusedField{focused}, "Focus");
    window.resize(240, 120);
    window.show();
    settle();
    auto* field = window.widget()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    window.widget()->activateWindow();
    // A widget has the keyboard focus only while its window is the active one. Setting the active
    // window directly avoids waiting for a window system, which on the offscreen platform would
    // have nothing to answer with.
    QApplication::setActiveWindow(window.widget()->window());
    field->setFocus(Qt::MouseFocusReason);
    settle();
    ASSERT_TRUE(*focused);

    // A menu opening takes the keyboard for a while: the field stays the focused view.
    QFocusEvent away(QEvent::FocusOut, Qt::PopupFocusReason);
    // The event is sent to the field alone, so Qt's own focus stays where it is, as it does while
    // a menu is open. The reason carried by the event is what tells this short absence from a real
    // departure.
    QApplication::sendEvent(field, &away);
    settle();
    EXPECT_TRUE(*focused);

    // Moving on from it (a click elsewhere, the focus cleared) ends its focus, for good.
    field->clearFocus();
    settle();
    EXPECT_FALSE(*focused);
    // The focus state has changed, and that change can bring an update of its own. This extra
    // round gives such an update the chance to focus the field again, which is what the next check
    // rules out.
    settle();
    EXPECT_FALSE(field->hasFocus()) << "the next update gave the field its focus back";
}

// A field that grows downwards: never fewer lines than it asks for, Return a line break where
// the field does not submit on it, a submit where it does.
struct GrowingFields {
    std::shared_ptr<int> submits;
    Element body(Context& cx) const {
        auto notes = cx.state<std::string>("notes");
        auto title = cx.state<std::string>("title");
        // The member's pointer is copied into a local of the same name so that the submit closure
        // can hold the pointer itself and does not depend on this view value living on.
        auto submits = this->submits;
        return VStack({TextField("Notes", notes.binding())
                           .style("axis", std::string("vertical"))
                           .style("minimumLineCount", 3)
                           .style("submitsOnReturn", false)
                           .accessibilityIdentifier("notes"),
                       TextField("Title", title.binding())
                           .style("axis", std::string("vertical"))
                           .onSubmit([submits] { ++*submits; })
                           .accessibilityIdentifier("title"),
                       Text("notes: " + notes.get())});
    }
};

TEST_F(RendererTest, AFieldThatGrowsDownwardsShowsItsLeastLinesAndTakesReturnAsItsViewSays) {
    auto submits = std::make_shared<int>(0);
    Window window(GrowingFields{submits}, "Growing");
    window.resize(300, 300);
    window.show();
    settle();
    auto* notes = window.widget()->findChild<QPlainTextEdit*>("notes");
    auto* title = window.widget()->findChild<QPlainTextEdit*>("title");
    ASSERT_NE(notes, nullptr);
    ASSERT_NE(title, nullptr);
    const int line = notes->fontMetrics().lineSpacing();
    EXPECT_GE(notes->height(), 3 * line) << "at least three lines";
    EXPECT_LT(title->height(), 2 * line) << "one line";
    // The two fields differ by their least number of lines, three against one, and margins and
    // frame cancel out in the subtraction. One pixel is allowed for rounding.
    EXPECT_GE(notes->height() - title->height(), 2 * line - 1);

    notes->setFocus();
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    // The three events together type "a", a line break and "a". sendEvent delivers at once and
    // takes no ownership, so the same event objects on the stack can be sent again further down.
    QApplication::sendEvent(notes, &a);
    QApplication::sendEvent(notes, &ret);
    QApplication::sendEvent(notes, &a);
    settle();
    EXPECT_NE(widgetShowing(window.widget(), "notes: a\na"), nullptr) << "Return is a line break here";
    // Together with the first three keys this makes four lines, one more than the least number of
    // three. Up to three lines the field would keep its height, so the growth only becomes visible
    // with the fourth.
    QApplication::sendEvent(notes, &ret);
    QApplication::sendEvent(notes, &a);
    QApplication::sendEvent(notes, &ret);
    QApplication::sendEvent(notes, &a);
    settle();
    EXPECT_GE(notes->height(), 4 * line) << "it grows with its lines";
    EXPECT_EQ(*submits, 0);

    title->setFocus();
    QApplication::sendEvent(title, &ret);
    settle();
    EXPECT_EQ(*submits, 1) << "Return submits a field that does not say otherwise";
    // Besides submitting, Return must not also leave a line break behind in the field, which is a
    // text edit underneath and would insert one by default.
    EXPECT_EQ(title->toPlainText(), "");
}

// An empty place bound to a focus value holds the keys when the window opens, so the field
// beside it shows no caret until the person goes there; then the place lets the focus go.
struct EmptyFocusForm {
    std::shared_ptr<bool> placeHolds;
    Element body(Context& cx) const {
        auto text = cx.state<std::string>("text");
        auto holds = this->placeHolds;
        // The place's focus value is a plain shared flag and no state of the graph. When the focus
        // moves to the field the binding writes false, and a body that runs after that leaves the
        // place out altogether.
        Binding<bool> place([holds] { return *holds; }, [holds](bool on) { *holds = on; });
        // The form is built first and returned bare once the flag is off. The place goes into its
        // background, where it takes no room in the column and cannot shift the field.
        Element form = VStack({TextField("Notes", text.binding()).accessibilityIdentifier("field"), Spacer()});
        if (!*holds) return form;
        return form.background(Spacer().focused(place).accessibilityIdentifier("place"));
    }
};

TEST_F(RendererTest, AnEmptyPlaceBoundToAFocusValueTakesTheFocusBeforeAnyField) {
    auto holds = std::make_shared<bool>(true);
    Window window(EmptyFocusForm{holds}, "Empty focus");
    window.resize(240, 160);
    window.show();
    window.widget()->activateWindow();
    QApplication::setActiveWindow(window.widget()->window());
    settle();
    auto* field = window.widget()->findChild<QLineEdit*>("field");
    auto* place = window.widget()->findChild<QWidget*>("place");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(place, nullptr);
    EXPECT_FALSE(field->hasFocus()) << "no field starts focused";
    // QWidget::focusWidget gives the last child of the window that was given the focus, also while
    // the window is not active. It names the place directly, where hasFocus would depend on the
    // activation having gone through.
    EXPECT_EQ(window.widget()->window()->focusWidget(), place);
    field->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_FALSE(*holds) << "the place let the focus go";
    EXPECT_TRUE(field->hasFocus());
}

// Delete on a selected row runs the list's delete command with the rows' places; a row whose
// delete is disabled is left out.
struct DeletableRows {
    std::shared_ptr<std::vector<std::vector<std::size_t>>> deleted;
    Element body(Context& cx) const {
        auto selection = cx.state<std::set<int>>("selection");
        auto deleted = this->deleted;
        // The tags are the values that go into the selection, while the delete command is told
        // places counted from 0. The third row has tag 3 and place 2, so the expected result shows
        // which of the two was passed on.
        std::vector<Element> rows{Text("first").tag(1), Text("kept").tag(2).style("deleteDisabled", true),
                                  Text("third").tag(3)};
        return List(selection.binding(), std::move(rows)).onDeleteCommand([deleted](const std::vector<std::size_t>& offsets) {
            deleted->push_back(offsets);
        });
    }
};

TEST_F(RendererTest, DeleteOnSelectedRowsRunsTheListsDeleteCommandWithTheirPlaces) {
    auto deleted = std::make_shared<std::vector<std::vector<std::size_t>>>();
    Window window(DeletableRows{deleted}, "Delete");
    window.resize(240, 200);
    window.show();
    settle();
    // Finds the text's widget and climbs to the frame named "Row" around it, which is what takes
    // clicks and keys. It looks the row up anew each time, since a selection may bring an update
    // in between; null comes back when the text is not shown or has no such frame.
    auto rowShowing = [&](const char* text) {
        QWidget* w = widgetShowing(window.widget(), text);
        while (w && w->objectName() != "Row") w = w->parentWidget();
        return w;
    };
    QWidget* third = rowShowing("third");
    QWidget* kept = rowShowing("kept");
    ASSERT_NE(third, nullptr);
    ASSERT_NE(kept, nullptr);
    // The press alone selects the row; no release is sent here. The position is given both inside
    // the row and on the screen, as Qt's mouse events carry both.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), third->mapToGlobal(QPointF(4, 4)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(third, &press);
    settle();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(rowShowing("third"), &del);
    settle();
    ASSERT_EQ(deleted->size(), 1u);
    EXPECT_EQ(deleted->back(), (std::vector<std::size_t>{2}));
    QMouseEvent pressKept(QEvent::MouseButtonPress, QPointF(4, 4), kept->mapToGlobal(QPointF(4, 4)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rowShowing("kept"), &pressKept);
    settle();
    QApplication::sendEvent(rowShowing("kept"), &del);
    settle();
    // The second row was selected and got the key, but its delete is disabled, so no row is left
    // to report. The count still at 1 shows that the command is then not run at all, not even with
    // an empty list.
    EXPECT_EQ(deleted->size(), 1u) << "a row whose delete is disabled is not offered";
}

// A view's Delete command takes the Delete or Backspace key that nothing inside it took, and
// the graph's focus follows the desktop's into the view; a field inside keeps the key for its
// text, and a view outside the command's never reaches it.
struct DeleteCommandRows {
    std::shared_ptr<int> deleted;
    Element body(Context& cx) const {
        auto text = cx.state<std::string>("text");
        auto deleted = this->deleted;
        // The command wraps the inner column, which holds both a text field and a button, while
        // "Elsewhere" stands beside that column. The three give the three outcomes: a key that
        // reaches the command, a key the field uses itself, and a key outside its reach.
        return VStack({onDeleteCommand(VStack({TextField("Name", text.binding()).accessibilityIdentifier("name"),
                                               Button("Row", [] {}).accessibilityIdentifier("row")})
                                           .accessibilityIdentifier("rows"),
                                       [deleted] { ++*deleted; }),
                       Button("Elsewhere", [] {}).accessibilityIdentifier("elsewhere")});
    }
};

TEST_F(RendererTest, TheDeleteKeyRunsTheDeleteCommandOfTheViewAroundTheFocus) {
    auto deleted = std::make_shared<int>(0);
    Window window(DeleteCommandRows{deleted}, "Delete command");
    window.resize(240, 200);
    window.show();
    settle();
    QWidget* row = window.widget()->findChild<QWidget*>("row");
    QWidget* elsewhere = window.widget()->findChild<QWidget*>("elsewhere");
    QLineEdit* name = window.widget()->findChild<QLineEdit*>();
    ASSERT_NE(row, nullptr);
    ASSERT_NE(elsewhere, nullptr);
    ASSERT_NE(name, nullptr);
    // The policy is set here so that the test does not rest on which one the renderer gives to a
    // button. Platforms and styles differ in whether a push button takes the keyboard focus.
    row->setFocusPolicy(Qt::StrongFocus);
    row->setFocus();
    settle();
    ASSERT_TRUE(window.graph().focusedNode());
    // The desktop's focus is on the button, but the graph's focus is on the node that has the
    // command, the column named "rows" around it. That is how a key pressed on an inner view finds
    // the command.
    EXPECT_EQ(window.graph().focusedNode()->identifier(), "rows") << "the graph's focus follows into the view";
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(row, &press);
        settle();
    }
    EXPECT_EQ(*deleted, 2) << "once per key";
    name->setFocus();
    settle();
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    // The key goes to an empty field, where a backspace has nothing to remove. Even so it must not
    // travel on to the command, or clearing a text one stroke too far would delete the row.
    QApplication::sendEvent(name, &backspace);
    settle();
    EXPECT_EQ(*deleted, 2) << "the field keeps the key";
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    elsewhere->setFocus();
    settle();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(elsewhere, &del);
    settle();
    EXPECT_EQ(*deleted, 2) << "a view outside never reaches it";
    // Moving to a view that is outside the command has to clear the graph's focus as well. A node
    // left focused there would keep receiving commands for a view the person has left.
    EXPECT_FALSE(window.graph().focusedNode()) << "the graph's focus is let go with the desktop's";
}

// A field's completions show in a list under it while it has the focus; choosing one runs its
// button (sections add their entries in order) and the field becomes what the button says.
struct CompletingField {
    Element body(Context& cx) const {
        auto text = cx.state<std::string>("text");
        auto focused = cx.state<bool>("focused", false);
        std::vector<Element> completions;
        // Completions are offered under two conditions, the focus and an empty text. Choosing one
        // fills the text, so the next body offers none and the list closes without being told to.
        if (focused.get() && text.get().empty())
            completions = {Button("ann@example.com", [text] { text.set("ann@example.com"); }),
                           Section({Button(VStack({Text("Relay"), Text("r1@relay.example")}), [text] { text.set("r1@relay.example"); })})};
        return VStack({TextField("User", text.binding()).focused(focused.binding()).textInputSuggestions(std::move(completions)).accessibilityIdentifier("user"),
                       Text("user: " + text.get())});
    }
};

TEST_F(RendererTest, AFieldsCompletionsShowWhileItHasTheFocusAndChoosingOneRunsIt) {
    Window window(CompletingField{}, "Completions");
    window.resize(260, 120);
    window.show();
    window.widget()->activateWindow();
    QApplication::setActiveWindow(window.widget()->window());
    settle();
    auto* field = window.widget()->findChild<QLineEdit*>("user");
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::MouseFocusReason);
    settle();
    auto* completer = field->findChild<QCompleter*>("TextInputSuggestions");
    ASSERT_NE(completer, nullptr);
    // The second entry comes from a button whose label is a column of two texts. The list shows
    // them on one line joined by a space, and the section around the button adds no entry of its
    // own.
    EXPECT_EQ(static_cast<QStringListModel*>(completer->model())->stringList(),
              (QStringList{"ann@example.com", "Relay r1@relay.example"}));
    emit completer->activated(completer->model()->index(1, 0));
    settle();
    EXPECT_EQ(field->text(), "r1@relay.example");
    EXPECT_NE(widgetShowing(window.widget(), "user: r1@relay.example"), nullptr);
    EXPECT_FALSE(completer->popup()->isVisible()) << "a filled field is offered nothing";
}

TEST_F(RendererTest, ATurnedSymbolIsDrawnTurned) {
    Window window(HStack({Image("chevron.forward").accessibilityIdentifier("upright"),
                          Image("chevron.forward").style("rotationRadians", 1.5707963267948966).accessibilityIdentifier("turned")}),
                  "Turn");
    window.resize(200, 80);
    window.show();
    settle();
    auto* upright = window.widget()->findChild<QLabel*>("upright");
    auto* turned = window.widget()->findChild<QLabel*>("turned");
    ASSERT_TRUE(upright && turned);
    // The expected picture is made from the upright symbol turned by the same angle, a quarter
    // turn. The test thus depends neither on the icon theme nor on how the symbol looks.
    QTransform quarter;
    quarter.rotateRadians(1.5707963267948966);
    const QImage expected = upright->pixmap().transformed(quarter, Qt::SmoothTransformation).toImage();
    ASSERT_FALSE(expected.isNull());
    // Two QImages are equal only when their formats agree too, so both are brought to the same
    // format first; otherwise equal pixels stored in another way would count as different.
    EXPECT_EQ(turned->pixmap().toImage().convertToFormat(expected.format()), expected);
    // A symbol that looks the same after a quarter turn would pass the check above without being
    // turned. That the picture differs from the upright one shows that the turn can be seen at
    // all.
    EXPECT_NE(turned->pixmap().toImage().convertToFormat(expected.format()), upright->pixmap().toImage().convertToFormat(expected.format()));
}

TEST_F(RendererTest, AFrameAsLargeAsTheLargestNumberIsAsLargeAsAWidgetMayBe) {
    Frame frame;
    // Such a height cannot be turned into an int, where a plain cast would be undefined. It has to
    // be brought into range first, and the largest height Qt allows for a widget, QWIDGETSIZE_MAX,
    // is what "no limit" means there.
    frame.maxHeight = std::numeric_limits<double>::max();
    frame.minHeight = 10;
    Window window(VStack({Text("Any height").frame(frame).accessibilityIdentifier("tall")}), "Frame");
    window.resize(200, 100);
    window.show();
    settle();
    QWidget* tall = window.widget()->findChild<QWidget*>("tall");
    ASSERT_NE(tall, nullptr);
    EXPECT_EQ(tall->maximumHeight(), QWIDGETSIZE_MAX);
}

TEST_F(RendererTest, SymbolNamesMapToThemeIcons) {
    application();
    EXPECT_EQ(themeIconName("doc.on.doc"), "edit-copy");
    // A known symbol is mapped to the desktop's name for it. Any other name is passed on with its
    // dots turned into dashes, which gives the theme a name in its own spelling to try.
    EXPECT_EQ(themeIconName("some.unknown"), "some-unknown");
    EXPECT_FALSE(iconForSymbol("doc.on.doc").isNull()) << "the icon theme is not installed";
}

}  // namespace

namespace {

struct Pages {
    Element body(Context& cx) const {
        // The path holds the values of the levels above the home page. The link carries the value
        // 1, so clicking it appends 1, and the closure at the end turns that value into "Page 1".
        auto path = cx.state<std::vector<int>>("path");
        return NavigationStack(path.binding(), VStack({Text("Home page"), NavigationLink(Text("Open 1"), 1)}),
                               [](int n) { return Text("Page " + std::to_string(n)); });
    }
};

TEST_F(RendererTest, NavigationShowsOnlyTheTopLevel) {
    Window window(Pages{}, "Pages");
    window.resize(300, 200);
    window.show();
    settle();
    QWidget* w = window.widget();
    EXPECT_NE(widgetShowing(w, "Home page"), nullptr);
    auto* open = static_cast<QPushButton*>(widgetShowing(w, "Open 1"));
    ASSERT_NE(open, nullptr);
    open->click();
    settle();
    EXPECT_NE(widgetShowing(w, "Page 1"), nullptr);
    // The home page must be out of sight and not merely covered: two levels visible at once would
    // overlap, and the lower one could still be reached by the keyboard.
    EXPECT_EQ(widgetShowing(w, "Home page"), nullptr);
}

// A stack that opens one level deep: its home level is never on screen.
struct DeepPages {
    Element body(Context& cx) const {
        auto path = cx.state<std::vector<int>>("path", {1});
        return NavigationStack(path.binding(), Text("Home page"), [](int n) { return Text("Page " + std::to_string(n)); });
    }
};

TEST_F(RendererTest, LevelsBelowTheTopGoWithTheWindow) {
    // The pointer is declared outside the block so that it can be asked after the window is
    // destroyed. It turns null by itself when the label goes, which a raw pointer could not tell.
    QPointer<QWidget> home;
    {
        Window window(DeepPages{}, "Pages");
        window.show();
        settle();
        EXPECT_NE(widgetShowing(window.widget(), "Page 1"), nullptr);
        // The home level is not on screen, so a search for shown widgets would miss it, and it may
        // not even have the window as its parent. The list of all widgets of the application finds
        // it in either case, and that is also why it could outlive the window unnoticed.
        for (QWidget* w : QApplication::allWidgets()) {
            auto* label = qobject_cast<QLabel*>(w);
            if (label && label->text() == "Home page") home = label;
        }
        ASSERT_TRUE(home);
        EXPECT_FALSE(home->isVisible());
    }
    EXPECT_FALSE(home) << "a hidden level outlived its window";
}

// Two tiles whose labels hold a count and a title; the chosen one says it is selected.
struct Tiles {
    Element body(Context& cx) const {
        auto chosen = cx.state<int>("chosen", 0);
        // Each tile's closures hold the state handle and the tile's own index. Whether it is
        // selected is worked out while the body runs, and it travels in the traits string beside
        // "button".
        auto tile = [chosen](int index, const std::string& title) {
            const bool selected = chosen.get() == index;
            return Button(VStack({Text(std::to_string(index + 1)), Text(title)}), [chosen, index] { chosen.set(index); })
                .accessibilityTraits(selected ? "button,selected" : "button");
        };
        return HStack({tile(0, "All"), tile(1, "Passkeys")});
    }
};

// The tile (a button drawn with its label's layout) holding a widget.
QWidget* tileHolding(QWidget* w) {
    // The search starts at the widget itself and accepts the first one that has the property at
    // all, whatever its value. Asking for a true value would pass over tiles that are not
    // selected; null goes in and out unchanged.
    for (; w; w = w->parentWidget())
        if (w->property("selected").isValid()) return w;
    return nullptr;
}

void click(QWidget* w) {
    // Press and release are sent to the widget itself, at its middle. No search for the child
    // under that point takes place, so a label lying there does not get in the way; the release
    // carries no held buttons, because the button is up by then.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

TEST_F(RendererTest, AButtonWithALaidOutLabelIsATileThatShowsItsSelection) {
    Window window(Tiles{}, "Tiles");
    window.resize(320, 120);
    window.show();
    settle();
    QWidget* all = tileHolding(widgetShowing(window.widget(), "All"));
    QWidget* passkeys = tileHolding(widgetShowing(window.widget(), "Passkeys"));
    ASSERT_NE(all, nullptr);
    ASSERT_NE(passkeys, nullptr);
    ASSERT_NE(all, passkeys);
    // The count sits above the title inside the tile, as the label lays them out.
    QWidget* count = widgetShowing(window.widget(), "1");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(tileHolding(count), all);
    EXPECT_LT(placeOf(window.widget(), count).top(), placeOf(window.widget(), widgetShowing(window.widget(), "All")).top());
    EXPECT_TRUE(all->property("selected").toBool());
    EXPECT_FALSE(passkeys->property("selected").toBool());
    // The selected tile is filled: its pixels differ from the other one's.
    const QImage shot = window.widget()->grab().toImage();
    // The sample lies 6 points in from the tile's left side, halfway down. That is inside the tile
    // but beside the centred texts, so the two pixels compare fill with fill.
    const QPoint inAll = placeOf(window.widget(), all).topLeft() + QPoint(6, all->height() / 2);
    const QPoint inPasskeys = placeOf(window.widget(), passkeys).topLeft() + QPoint(6, passkeys->height() / 2);
    EXPECT_NE(shot.pixelColor(inAll), shot.pixelColor(inPasskeys));

    click(passkeys);
    settle();
    // The tiles are looked up again through their titles after the click, so the two checks hold
    // whether the update kept the widgets or replaced them.
    EXPECT_FALSE(tileHolding(widgetShowing(window.widget(), "All"))->property("selected").toBool());
    EXPECT_TRUE(tileHolding(widgetShowing(window.widget(), "Passkeys"))->property("selected").toBool());
}

// A list whose rows follow their own selected state (the list binds the selection without
// observing it), over items a model changes.
struct Shelf {
    outside::Observable<std::vector<std::pair<int, std::string>>> items;
    outside::Observable<std::set<int>> selected;
};

struct ShelfRow {
    int id;
    std::string title;
    std::shared_ptr<MembershipWatch<std::set<int>>> selection;
    bool operator==(const ShelfRow&) const = default;
    Element body(Context& cx) const {
        // The result is not used; the call is made for its effect. By asking whether its own id is
        // selected, the row registers for changes to that one answer, and a selection that moves
        // elsewhere leaves it alone.
        selection->contains(cx, id);
        return Text(title);
    }
};

struct ShelfList {
    std::shared_ptr<Shelf> model;
    Element body(Context& cx) const {
        // The list observes the items but binds the selection without observing it. New items run
        // this body again, whereas a new selection runs only the rows whose own membership
        // changed; the watch handed to every row is what makes that possible.
        auto watch = observeMembership(cx, model, &Shelf::selected);
        return List(unobservedBinding(model, &Shelf::selected),
                    {ForEach(observe(cx, model->items), [](const auto& item) { return item.first; },
                             [&watch](const auto& item) { return ShelfRow{item.first, item.second, watch}; })});
    }
};

QWidget* rowFrameOf(QWidget* w) {
    // Climbs from any widget inside a row to the frame that stands for the row. A widget outside
    // every row, or null, gives null.
    for (; w; w = w->parentWidget())
        if (w->objectName() == "Row") return w;
    return nullptr;
}

// A list of two rows, 1 and 2, over the shelf's selection; with `opened`, its primary action
// records the selection it opens.
Element twoRowShelf(const std::shared_ptr<Shelf>& model, std::shared_ptr<std::vector<std::set<int>>> opened) {
    model->items.set({{1, "Row 1"}, {2, "Row 2"}});
    Element list = List(unobservedBinding(model, &Shelf::selected), {Text("Row 1").tag(1), Text("Row 2").tag(2)});
    if (!opened) return list;
    // The action reads the selection from the model at the moment it runs, so what is recorded is
    // the selection as the earlier click left it and not the one from when the list was built.
    return list.style("selectionPrimaryAction", SelectionPrimaryAction::make([model, opened] { opened->push_back(model->selected.get()); }));
}

// Shows the window and clicks the row of "Row 2", which selects it; that row's frame.
QWidget* clickedSecondRow(Window& window) {
    // The first settle lays out the rows so that the text can be found; the second one lets the
    // selection made by the click reach the model and the rows. Callers can rely on both having
    // happened when the frame is returned, and get null when the row is not shown.
    window.resize(300, 200);
    window.show();
    settle();
    QWidget* row = rowFrameOf(widgetShowing(window.widget(), "Row 2"));
    if (!row) return nullptr;
    click(row);
    settle();
    return row;
}

TEST_F(RendererTest, ListRowsKeepTheirWidgetsWhileUnchangedAndFollowTheirOwnSelection) {
    auto model = std::make_shared<Shelf>();
    std::vector<std::pair<int, std::string>> items;
    for (int i = 0; i < 60; ++i) items.emplace_back(i, "Row " + std::to_string(i));
    model->items.set(items);
    Window window(ShelfList{model}, "Shelf");
    window.resize(300, 400);
    window.show();
    settle();
    QWidget* w = window.widget();
    QPointer<QWidget> kept = widgetShowing(w, "Row 1");
    ASSERT_TRUE(kept);

    // One row changed: its text follows, the others keep their widgets.
    items[2].second = "Changed";
    // The erase shifts every later row up by one place. Rows matched by position would then all
    // change their texts, while rows matched by their id keep their widgets.
    items.erase(items.begin() + 5);
    model->items.set(items);
    settle();
    EXPECT_NE(widgetShowing(w, "Changed"), nullptr);
    EXPECT_EQ(widgetShowing(w, "Row 2"), nullptr);
    EXPECT_EQ(widgetShowing(w, "Row 5"), nullptr) << "a row that went is no longer shown";
    // The same pointer means the same widget. This covers a row above both changes whose id and
    // title stayed the same.
    EXPECT_EQ(widgetShowing(w, "Row 1"), kept.data());

    auto pixelOf = [&](const QImage& shot, const char* text) {
        // The sample lies near the right end of the row, past the end of these short titles, so it
        // reads the row's background and not a letter.
        const QRect r = placeOf(w, rowFrameOf(widgetShowing(w, text)));
        return shot.pixelColor(r.right() - 4, r.center().y());
    };
    // Selected through the model: only that row is evaluated, and it is drawn selected.
    const std::size_t before = window.graph().bodyCount();
    model->selected.set({1});
    settle();
    // Exactly one body ran for the new selection: that of the row whose membership changed. A list
    // that observed the selection itself would run its own body too, and with it possibly all 60
    // rows.
    EXPECT_EQ(window.graph().bodyCount() - before, 1u);
    QImage shot = w->grab().toImage();
    EXPECT_NE(pixelOf(shot, "Row 1"), pixelOf(shot, "Row 3")) << "the selected row is not highlighted";

    // A click on another row moves the selection there.
    click(rowFrameOf(widgetShowing(w, "Row 3")));
    settle();
    // The selection is compared as a whole set, so the click has to replace the old choice. Adding
    // to it would give 1 and 3.
    EXPECT_EQ(model->selected.get(), std::set<int>{3});
    shot = w->grab().toImage();
    EXPECT_NE(pixelOf(shot, "Row 3"), pixelOf(shot, "Row 1"));
    // Row 4 is not selected at any point of this test, so its background is what a plain row looks
    // like. The row selected before has to match it exactly.
    EXPECT_EQ(pixelOf(shot, "Row 1"), pixelOf(shot, "Row 4")) << "the row left behind is still highlighted";
    EXPECT_EQ(widgetShowing(w, "Row 1"), kept.data());
}

TEST_F(RendererTest, ADoubleClickOnARowOpensTheSelectionThroughTheListsPrimaryAction) {
    auto model = std::make_shared<Shelf>();
    auto opened = std::make_shared<std::vector<std::set<int>>>();
    Window window(twoRowShelf(model, opened), "Shelf");
    QWidget* row = clickedSecondRow(window);
    ASSERT_TRUE(row);
    EXPECT_TRUE(opened->empty()) << "a single click only selects";
    const QPointF at(row->width() / 2.0, row->height() / 2.0);
    // Only the double click event is sent here. The selection it is meant to open was made by the
    // single click before it, so the action must not need another press in front of it.
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, row->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &twice);
    settle();
    ASSERT_EQ(opened->size(), 1u);
    EXPECT_EQ(opened->front(), std::set<int>{2}) << "the selection the click made is opened";
}

TEST_F(RendererTest, ReturnOnTheFocusedRowOpensTheSelectionWhereTheListHasAPrimaryAction) {
    auto model = std::make_shared<Shelf>();
    auto opened = std::make_shared<std::vector<std::set<int>>>();
    for (bool withAction : {true, false}) {
        SCOPED_TRACE(withAction ? "with a primary action" : "without one");
        opened->clear();
        Window window(twoRowShelf(model, withAction ? opened : nullptr), "Shelf");
        QWidget* row = clickedSecondRow(window);
        ASSERT_TRUE(row);
        // A list without an action has no use for keys on its rows. If those rows took the focus
        // all the same, the person would have to step through them with Tab to no effect.
        EXPECT_EQ(row->focusPolicy() != Qt::NoFocus, withAction) << "only a row that can open takes the keyboard focus";
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(row, &press);
        settle();
        // An unaccepted key press is offered by Qt to the widgets above. Without an action the row
        // has to leave it unaccepted, so that Return can still reach, for example, the default
        // button of the window around it.
        EXPECT_EQ(press.isAccepted(), withAction);
        if (withAction) {
            ASSERT_EQ(opened->size(), 1u);
            EXPECT_EQ(opened->front(), std::set<int>{2});
        } else {
            EXPECT_TRUE(opened->empty());
        }
    }
}

TEST_F(RendererTest, ADragOfSeveralItemsShowsAPileOfAtMostThreeCards) {
    QLabel card("Card");
    card.resize(80, 20);
    const QSize one = dragPicture(&card, 1).deviceIndependentSize().toSize();
    // Each further card adds 4 points to both sides: two cards of 80 by 20 give 84 by 24. Seven
    // give 88 by 28, which is 80 + 2 × 4, so the pile stops growing at the third card. The sizes
    // are compared in points because the picture may have more pixels than that.
    EXPECT_EQ(one, QSize(80, 20));
    EXPECT_EQ(dragPicture(&card, 2).deviceIndependentSize().toSize(), QSize(84, 24));
    EXPECT_EQ(dragPicture(&card, 7).deviceIndependentSize().toSize(), QSize(88, 28)) << "a pile has three cards at most";
}

TEST_F(RendererTest, ALongListMakesWidgetsForTheRowsInViewAndScrollsOverAllOfThem) {
    auto model = std::make_shared<Shelf>();
    std::vector<std::pair<int, std::string>> items;
    for (int i = 0; i < 5'000; ++i) items.emplace_back(i, "Row " + std::to_string(i));
    model->items.set(items);
    Window window(ShelfList{model}, "Shelf");
    window.resize(300, 400);
    window.show();
    settle();
    settle();
    QWidget* w = window.widget();
    // Counts the row frames that exist anywhere in the window, in view or not. This is the number
    // that has to stay small however many items the list has.
    auto rowWidgets = [&] { return w->findChildren<QFrame*>("Row").size(); };
    EXPECT_GT(rowWidgets(), 10);
    EXPECT_LT(rowWidgets(), 60) << "widgets for the rows in view and a margin, not for every row";
    auto* area = w->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    ASSERT_NE(widgetShowing(w, "Row 0"), nullptr);
    const int rowHeight = rowFrameOf(widgetShowing(w, "Row 0"))->height();
    // The area has to be about as tall as 5,000 rows so that the scroll bar shows the true extent.
    // A tenth is left open, because the heights of rows without widgets can only be estimated.
    EXPECT_GE(area->widget()->height(), 5'000 * rowHeight * 9 / 10) << "the area is sized for every row";
    // Having a widget is not enough here, as rows in the margin have one too. The row's place is
    // therefore brought into the viewport's coordinates and has to lie inside it completely.
    auto inView = [&](const char* text) {
        QWidget* shown = widgetShowing(w, text);
        if (!shown) return false;
        const QRect place(shown->mapTo(area->viewport(), QPoint(0, 0)), shown->size());
        return area->viewport()->rect().contains(place);
    };

    // Scrolled to the end: the last rows have widgets where the area shows them.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    settle();
    EXPECT_TRUE(inView("Row 4999"));
    // The first row's widget must be gone or hidden at the far end. Together with the count below
    // it shows that rows out of view are let go and do not pile up while scrolling.
    EXPECT_EQ(widgetShowing(w, "Row 0"), nullptr);
    EXPECT_LT(rowWidgets(), 60);

    // A click there selects the row; scrolling to a row by its id shows it.
    click(rowFrameOf(widgetShowing(w, "Row 4990")));
    settle();
    // The tenth row from the end has to write its own id. A click that was resolved by the place
    // among the existing widgets would give a small number instead.
    EXPECT_EQ(model->selected.get(), std::set<int>{4990});
    // This row has no widget when the call is made, since the list stands at its end. Its place
    // has to be worked out from the items, and its widget is made only once the area gets there.
    window.renderer().scrollTo(AnyTag(2'500));
    settle();
    settle();
    EXPECT_TRUE(inView("Row 2500"));
    keepShot(w->grab().toImage(), "renderer-long-list");
}

}  // namespace

namespace {

// Three columns whose visibility a button outside the split view can change too.
struct ThreeColumns {
    std::shared_ptr<NavigationSplitViewVisibility> seen;
    Element body(Context& cx) const {
        // The state starts with the detail alone, so the first sizes checked already differ from
        // what a splitter would choose by itself.
        auto visibility = cx.state<NavigationSplitViewVisibility>("visibility", NavigationSplitViewVisibility::detailOnly);
        *seen = visibility.get();
        return VStack({Button(std::string("Show all"), [visibility] { visibility.set(NavigationSplitViewVisibility::all); }),
                       NavigationSplitView(visibility.binding(), {Text("Sources"), Text("Items"), Text("Details")})});
    }
};

TEST_F(RendererTest, TheSplitViewShowsTheColumnsItsVisibilitySaysAndReportsTheUsersChanges) {
    auto seen = std::make_shared<NavigationSplitViewVisibility>();
    Window window(ThreeColumns{seen}, "Columns");
    window.resize(900, 300);
    window.show();
    settle();
    auto* split = window.widget()->findChild<QSplitter*>();
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(split->count(), 3);
    auto sizes = split->sizes();
    // A column that is shut still counts as a column of the splitter, with a size of 0. That is
    // why the count of 3 is asserted first and the visibility is then read from the sizes.
    EXPECT_EQ(sizes[0], 0) << "detail only: the sidebar is shut";
    EXPECT_EQ(sizes[1], 0) << "detail only: the content column is shut";
    EXPECT_GT(sizes[2], 0);

    static_cast<QPushButton*>(widgetShowing(window.widget(), "Show all"))->click();
    settle();
    sizes = split->sizes();
    EXPECT_GT(sizes[0], 0);
    EXPECT_GT(sizes[1], 0);

    // The user drags the sidebar shut: the binding hears "the last two columns".
    split->setSizes({0, sizes[0] + sizes[1], sizes[2]});
    // QSplitter sends splitterMoved when the person moves a handle, and not for setSizes. It is
    // sent by hand, with position 0 and handle 1, to stand for the end of that drag; the sizes set
    // just before are what a listener then finds.
    emit split->splitterMoved(0, 1);
    settle();
    EXPECT_EQ(*seen, NavigationSplitViewVisibility::doubleColumn);
    // After the binding has changed, the update that follows must leave the sidebar shut. Opening
    // it again would undo the person's drag.
    EXPECT_EQ(split->sizes()[0], 0);
}

struct Volume {
    std::shared_ptr<std::vector<bool>> editing;
    Element body(Context& cx) const {
        auto level = cx.state<double>("level", 2.0);
        auto seen = editing;
        // The text shows ten times the value, so that half steps appear as whole numbers: 6.5
        // reads "at 65". The closure records each call with whether editing begins or ends, in the
        // order they come.
        return VStack({Slider(level.binding(), 0.0, 10.0, 0.5, Text("Level"), [seen](bool begins) { seen->push_back(begins); }),
                       Text("at " + std::to_string(int(level.get() * 10)))});
    }
};

TEST_F(RendererTest, ASliderDrawsItsValueAndADragWritesItBetweenTheStartAndTheEndOfEditing) {
    auto editing = std::make_shared<std::vector<bool>>();
    Window window(Volume{editing}, "Volume");
    window.resize(360, 120);
    window.show();
    settle();
    auto* bar = window.widget()->findChild<QSlider*>();
    ASSERT_NE(bar, nullptr);
    // The slider widget counts in whole steps: the range from 0 to 10 in steps of a half has 20 of
    // them. The starting value 2.0 is step 4, and a value is found from its step by multiplying
    // with 0.5.
    EXPECT_EQ(bar->maximum(), 20) << "ten in steps of a half";
    EXPECT_EQ(bar->value(), 4);
    EXPECT_NE(widgetShowing(window.widget(), "Level"), nullptr);

    // With the handle held down, a change of value is part of a drag. Step 13 is 13 × 0.5 = 6.5,
    // and the state has to follow already during the drag, while only the beginning of the editing
    // has been told.
    bar->setSliderDown(true);
    bar->setValue(13);
    settle();
    EXPECT_NE(widgetShowing(window.widget(), "at 65"), nullptr) << "the value follows the drag";
    EXPECT_EQ(*editing, std::vector<bool>{true});
    bar->setSliderDown(false);
    settle();
    EXPECT_EQ(*editing, (std::vector<bool>{true, false}));

    // A key press moves it in one go: one editing of its own.
    bar->setValue(20);
    settle();
    EXPECT_NE(widgetShowing(window.widget(), "at 100"), nullptr);
    // Moving the value without holding the handle gives a beginning and an end together. Step 20
    // is the top of the range, 10.0, which reads "at 100".
    EXPECT_EQ(*editing, (std::vector<bool>{true, false, true, false}));
}

// A draggable card and three drop places: the second switched off, the third one that
// moves what it takes.
struct DragAndDrop {
    std::shared_ptr<std::vector<std::string>> dropped;
    Element body(Context&) const {
        auto log = dropped;
        auto target = [log](const char* name, bool enabled, std::optional<DropOperation> operation = std::nullopt) {
            return Text(name).padding(20).dropDestination(
                [log, name](const std::vector<AnyTag>& payloads) {
                    // Payloads that are not strings are passed over. Each string is recorded with
                    // the name of the place, so the order and the target of every drop can be read
                    // from one list.
                    for (const auto& p : payloads)
                        if (const auto* text = p.get<std::string>()) log->push_back(std::string(name) + ":" + *text);
                    return true;
                },
                enabled, {}, operation);
        };
        return VStack({Text("Card").padding(20).draggable(std::string("card-7")), target("Open", true), target("Closed", false),
                       target("Moving", true, DropOperation::move)});
    }
};

// The widget at or above `w` that takes drops.
QWidget* dropPlace(QWidget* w) {
    // The destination that is switched off is expected to be found here as well. Its refusal
    // therefore has to come from how it answers the drag, not from the widget being closed to
    // drops.
    for (; w; w = w->parentWidget())
        if (w->acceptDrops()) return w;
    return nullptr;
}

// Sends a drop of `data` on the middle of `w`, offering a copy or a move, with the keys `held`
// (Control proposes a copy, no key a move); true when it was accepted, with the operation it
// was accepted with in `taken`.
bool dropOn(QWidget* w, QMimeData* data, Qt::KeyboardModifiers held = Qt::NoModifier, Qt::DropAction* taken = nullptr) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, held);
    QApplication::sendEvent(w, &enter);
    // As in a real drag, the drop is sent only where the entering drag was accepted. After a
    // refusal the operation in `taken` is left as the caller set it, so a starting value there
    // stays visible.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, held);
    QApplication::sendEvent(w, &drop);
    // The operation is read after the handler has run, because the handler may replace the one
    // that was proposed.
    if (taken) *taken = drop.dropAction();
    return drop.isAccepted();
}

TEST_F(RendererTest, ADragCarriesTheViewsPayloadToAnEnabledDropDestinationOnly) {
    auto dropped = std::make_shared<std::vector<std::string>>();
    Window window(DragAndDrop{dropped}, "Drag");
    window.resize(300, 300);
    window.show();
    settle();
    QWidget* open = dropPlace(widgetShowing(window.widget(), "Open"));
    QWidget* closed = dropPlace(widgetShowing(window.widget(), "Closed"));
    QWidget* moving = dropPlace(widgetShowing(window.widget(), "Moving"));
    ASSERT_NE(moving, nullptr);
    ASSERT_NE(open, nullptr);
    // All three places have to exist before the first drop is sent, since a null target would end
    // in a crash and not in a readable failure.
    ASSERT_NE(closed, nullptr);

    // A drop from outside the process carries no payload of ours and is refused.
    QMimeData foreign;
    foreign.setText("card-7");
    EXPECT_FALSE(dropOn(open, &foreign));
    // A drag needs a window system (the offscreen platform ends one at once); under-xvfb.sh
    // runs this test on an X server.
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "drags are tried on an X server";

    // Dragging the card: while the drag runs, it is dropped on both places, then ended.
    bool droppedOnOpen = false, droppedOnClosed = true, droppedOnMoving = false;
    // The results start out opposite to what is expected: false where a drop should be taken, true
    // where it should be refused, and no operation at all. If the timer below never ran, the
    // checks at the end would fail and not pass by accident.
    Qt::DropAction openTook = Qt::IgnoreAction, movingTook = Qt::IgnoreAction;
    // A drag runs an event loop of its own and does not return until it is over. What has to
    // happen during the drag is therefore queued first and is carried out by that inner loop.
    QTimer::singleShot(0, [&] {
        QDrag* drag = window.widget()->findChild<QDrag*>();
        const QMimeData* carried = drag ? drag->mimeData() : nullptr;
        ASSERT_NE(carried, nullptr) << "the drag started";
        // The drag owns the data it carries. Each drop gets a copy of its own, format by format,
        // so that no destination can change what the next one sees.
        auto copy = [carried] {
            auto* data = new QMimeData;
            for (const QString& format : carried->formats()) data->setData(format, carried->data(format));
            return std::unique_ptr<QMimeData>(data);
        };
        auto first = copy();
        // Control proposes a copy. This destination names no operation and so has to take the
        // proposal, while the third place gets the same proposal below and has to answer with a
        // move.
        droppedOnOpen = dropOn(open, first.get(), Qt::ControlModifier, &openTook);
        auto second = copy();
        droppedOnClosed = dropOn(closed, second.get());
        auto third = copy();
        droppedOnMoving = dropOn(moving, third.get(), Qt::ControlModifier, &movingTook);
        // Ends the drag and with it the inner event loop, so that the mouse move sent further down
        // can return.
        QDrag::cancel();
    });
    QTimer::singleShot(5000, [] { QDrag::cancel(); });  // a drag that would never end
    QWidget* card = widgetShowing(window.widget(), "Card");
    ASSERT_NE(card, nullptr);
    const QPointF from(card->width() / 2.0, card->height() / 2.0);
    // The pointer moves by 40 points both ways, well beyond the distance Qt asks for before a
    // press and a move count as a drag.
    const QPointF to = from + QPointF(40, 40);
    // The press and the move go to the card and up through its holders, as far as the one
    // that starts drags.
    for (QWidget* w = card; w && w != window.widget(); w = w->parentWidget()) {
        QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &move);
        // When the drag has started, the call above returns only after it has ended, and the timer
        // has done its drops by then. The flag therefore tells that the right widget was reached,
        // and no second drag is begun from a widget higher up.
        if (droppedOnOpen) break;
    }
    settle();
    EXPECT_TRUE(droppedOnOpen);
    EXPECT_FALSE(droppedOnClosed) << "a switched-off destination takes nothing";
    EXPECT_TRUE(droppedOnMoving);
    EXPECT_EQ(openTook, Qt::CopyAction) << "without an operation of its own a destination takes the drag's proposal";
    EXPECT_EQ(movingTook, Qt::MoveAction) << "a destination that moves takes the drag as a move";
    // The exact list shows that the payload arrived once at each open place, in the order of the
    // drops, and that neither the foreign data nor the closed place left an entry.
    EXPECT_EQ(*dropped, (std::vector<std::string>{"Open:card-7", "Moving:card-7"}));
}

}  // namespace

// An icon and a badge whose guides put it 10 points past the icon's trailing edge and 7 below.
struct BadgedIcon {
    Element body(Context&) const {
        Element icon = ZStack({}).frame(56, 56).style("fill", Color::custom(0xff0000ff)).accessibilityIdentifier("Icon");
        // A guide says which point of the badge is laid on the common line. The trailing guide at
        // 34 - 10 = 24 leaves 10 points of the badge beyond the icon's edge, and the bottom guide
        // at 34 - 7 = 27 leaves 7 below it.
        Element badge = ZStack({})
                            .frame(34, 34)
                            .style("fill", Color::custom(0x0000ffff))
                            .alignmentGuide(HorizontalAlignment::trailing, [](ViewDimensions d) { return d.width - 10; })
                            .alignmentGuide(VerticalAlignment::bottom, [](ViewDimensions d) { return d.height - 7; })
                            .accessibilityIdentifier("Badge");
        return VStack({ZStack({icon, badge}, Alignment{HorizontalAlignment::trailing, VerticalAlignment::bottom}).accessibilityIdentifier("Layers")},
                      std::nullopt, HorizontalAlignment::leading);
    }
};

TEST_F(RendererTest, ALayerThatMovesItsGuidesReachesPastTheOtherLayersInEitherDirection) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        Window window(BadgedIcon{}, "Badge");
        // The direction is set before the window is shown, so the first layout already uses it.
        // Trailing means right in one case and left in the other, while the vertical result stays
        // the same.
        window.widget()->setLayoutDirection(direction);
        window.resize(200, 200);
        window.show();
        settle();
        QWidget* icon = window.widget()->findChild<QWidget*>("Icon");
        QWidget* badge = window.widget()->findChild<QWidget*>("Badge");
        QWidget* layers = window.widget()->findChild<QWidget*>("Layers");
        ASSERT_TRUE(icon && badge && layers);
        const QRect i(icon->mapTo(window.widget(), QPoint()), icon->size());
        const QRect b(badge->mapTo(window.widget(), QPoint()), badge->size());
        EXPECT_EQ(i.size(), QSize(56, 56));
        EXPECT_EQ(b.size(), QSize(34, 34));
        EXPECT_EQ(b.bottom(), i.bottom() + 7);
        if (direction == Qt::LeftToRight) EXPECT_EQ(b.right(), i.right() + 10);
        else EXPECT_EQ(b.left(), i.left() - 10) << "mirrored: the trailing side is the left";
        // The size has to include the overhang: 56 + 10 = 66 wide and 56 + 7 = 63 high. A stack
        // that only took its largest child would answer 56 by 56, and whatever stands beside it
        // would overlap the badge.
        EXPECT_EQ(layers->sizeHint(), QSize(66, 63)) << "the stack holds the badge's overhang";
    }
}

TEST_F(RendererTest, AStretchOfAnotherWeightIsMarkedUpInItsText) {
    const std::string text = "Organize your tabs. Not Now";
    // Runs are given as a start and an end, the end not included. The stretch begins at 20 and
    // ends at 27, the length of the text. Link and weight cover the same stretch, so the two kinds
    // of markup have to nest without breaking each other.
    const std::size_t begin = text.find("Not Now");
    Window window(VStack({Text(text)
                              .style("linkRuns", std::vector<TextLinkRun>{{begin, text.size(), "dismiss"}})
                              .style("weightRuns", std::vector<TextWeightRun>{{begin, text.size(), Font::Weight::semibold}})
                              .font(Font{Font::Style::footnote})}),
                  "Weights");
    window.resize(320, 80);
    window.show();
    settle();
    QWidget* w = window.widget();
    QLabel* label = nullptr;
    // The label is found by a part of its text, because its full text is the markup, which the
    // test does not want to know in advance.
    for (auto* l : w->findChildren<QLabel*>())
        if (l->text().contains("Not Now")) label = l;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    const std::string markup = label->text().toStdString();
    EXPECT_NE(markup.find("<span style=\"font-weight:600\">Not Now</span>"), std::string::npos) << markup;
    // The markup must not open the bold span at the start of the text. A weight applied to the
    // whole text would contain the wanted stretch too, but it would begin there.
    EXPECT_EQ(markup.find("font-weight:600\">Organize"), std::string::npos) << "the rest keeps the text's weight: " << markup;
    keepShot(w->grab().toImage(), "weight-runs");
}

TEST_F(RendererTest, StyleRunsSlantSetInMonospaceOrStrikeTheirStretches) {
    const std::string text = "slanted code struck plain";
    // Each run names its stretch and then whether it is slanted, set in monospace or struck. In
    // "slanted code struck plain" the words take 0 to 7, 8 to 12 and 13 to 19, with the ends not
    // included; the spaces between and the last word belong to no run.
    Window window(VStack({Text(text).style("styleRuns", std::vector<TextStyleRun>{{0, 7, true, false, false},
                                                                                  {8, 12, false, true, false},
                                                                                  {13, 19, false, false, true}})}),
                  "Styles");
    window.resize(320, 80);
    window.show();
    settle();
    QLabel* label = nullptr;
    for (auto* l : window.widget()->findChildren<QLabel*>())
        if (l->text().contains("plain")) label = l;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    const std::string markup = label->text().toStdString();
    EXPECT_NE(markup.find("<i>slanted</i>"), std::string::npos) << markup;
    EXPECT_NE(markup.find("<span style=\"font-family:monospace\">code</span>"), std::string::npos) << markup;
    EXPECT_NE(markup.find("<s>struck</s>"), std::string::npos) << markup;
    EXPECT_NE(markup.find(" plain"), std::string::npos) << markup;
}

TEST_F(RendererTest, ColouredRunsMarkUpTheirStretchesAndARingDrawsItsArc) {
    const std::string text = "a<b> & c";
    // The first run covers the whole text and the second one lies inside it, on the single
    // character at place 2, the "b" between the brackets. The later run has to win there, while
    // the rest keeps the first one's colour.
    Window window(VStack({Text(text).style("foregroundRuns", std::vector<TextForegroundRun>{{0, text.size(), Color::secondary()},
                                                                                                {2, 3, Color::red()}}),
                          ProgressView(0.5).style("progressRing", ProgressRing{3}).frame(28, 28),
                          ProgressView(0.25).style("progressViewStyle", std::string("circular"))}),
                  "Runs");
    window.resize(240, 160);
    window.show();
    settle();
    QWidget* w = window.widget();
    QLabel* label = nullptr;
    for (auto* l : w->findChildren<QLabel*>())
        if (l->text().contains("&lt;")) label = l;
    ASSERT_NE(label, nullptr) << "the text's markup escapes what it shows";
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    // The "b" has to stand alone inside a span of its own. Offsets counted in the escaped text,
    // where "<" has become four characters, would put the span somewhere else.
    EXPECT_TRUE(label->text().contains(">b</span>")) << label->text().toStdString();

    keepShot(w->grab().toImage(), "coloured-runs-and-ring");
    const auto rings = w->findChildren<QWidget*>("ProgressRing");
    ASSERT_EQ(rings.size(), 2) << "a circular progress view is a ring too";
    // The second ring has no frame, so it gets its size from the renderer. The bound makes sure
    // that it does not collapse to a few pixels, in which no arc could be seen.
    for (QWidget* each : rings) EXPECT_GE(std::min(each->width(), each->height()), 14);
    QWidget* ring = w->findChild<QWidget*>("ProgressRing");
    ASSERT_NE(ring, nullptr);
    const QImage shot = ring->grab().toImage();
    int green = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The arc is found by its colour. The limits on red and blue are loose enough for
            // different greens and still leave out the grey of the track and the page.
            if (c.green() > 150 && c.red() < 120 && c.blue() < 140) ++green;
        }
    EXPECT_GT(green, 10) << "no arc drawn";
}

namespace {

// A layer-backed view of the app's own: a green circle stroked 4 points wide around its
// centre from the top, whose stroke end the test animates; it counts its layouts.
class StrokedCircle final : public LayerHostingView {
public:
    // The view starts with an empty rectangle, since its host gives it a size later. It asks for a
    // layer before the circle is added to that layer, and the circle itself already exists,
    // because members are initialised before the constructor's body runs.
    StrokedCircle() : LayerHostingView(Rect{}) {
        setWantsLayer(true);
        circle->setFillColor({Color::clear()});
        circle->setStrokeColor({Color::green()});
        circle->setLineWidth(4);
        circle->setAllowsEdgeAntialiasing(true);
        layer()->addSublayer(circle);
    }
    std::shared_ptr<ShapeLayer> circle = std::make_shared<ShapeLayer>();
    int layouts = 0;
    Rect laidOutIn;

protected:
    void layout() override {
        LayerHostingView::layout();
        ++layouts;
        laidOutIn = bounds();
        Path path;
        path.addArc({bounds().width / 2, bounds().height / 2}, (std::min(bounds().width, bounds().height) - 4) / 2, 3.14159265358979 / 2,
                    -3 * 3.14159265358979 / 2, true);
        circle->setPath(path);
    }
};

int greenIn(const QImage& shot, QRect area) {
    int green = 0;
    // QRect's right and bottom are the last pixels inside, so the loops include them: QRect(22, 0,
    // 18, 18) covers the columns 22 to 39. The area has to lie within the picture.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.green() > 150 && c.red() < 120 && c.blue() < 140) ++green;
        }
    return green;
}

}  // namespace

TEST_F(RendererTest, AHostedViewIsLaidOutAtItsSizeAndDrawsItsLayersAnimations) {
    auto view = std::make_shared<StrokedCircle>();
    // A quarter of the stroke is enough to see where the path starts and which way it runs, which
    // a whole circle would hide.
    view->circle->setStrokeEnd(0.25);
    Window window(VStack({hostedView(view).frame(40, 40).accessibilityIdentifier("circle")}), "Hosted");
    window.resize(120, 120);
    window.show();
    settle();
    EXPECT_GE(view->layouts, 1);
    EXPECT_EQ(view->laidOutIn, (LayerHostingView::Rect{0, 0, 40, 40})) << "the view is given the frame's size";

    // Takes a picture of the host of the 40 by 40 view. Several widgets nested in each other may
    // have that size, so a candidate gives way to one that contains it, and the outermost is used;
    // without any, the picture is empty.
    auto shotOf = [&] {
        QWidget* w = window.widget();
        QWidget* host = nullptr;
        for (QWidget* each : w->findChildren<QWidget*>())
            if (each->width() == 40 && each->height() == 40 && (!host || each->isAncestorOf(host))) host = each;
        return host ? host->grab().toImage() : QImage();
    };
    // A quarter clockwise from the top lies in the top right; y grows upwards in the view.
    const QImage quarter = shotOf();
    ASSERT_FALSE(quarter.isNull());
    EXPECT_GT(greenIn(quarter, QRect(22, 0, 18, 18)), 10) << "the top right quarter drawn";
    // The opposite quarter has to be free of green altogether. A path running the other way, or a
    // picture turned upside down, would fill another corner than the top right one.
    EXPECT_EQ(greenIn(quarter, QRect(0, 22, 18, 18)), 0) << "nothing of the bottom left";

    // An animation of the stroke end runs while the window is shown and ends at the model value.
    view->circle->setStrokeEnd(1);
    BasicAnimation grow;
    grow.keyPath = "strokeEnd";
    // The model value is already 1 when the animation is added, and the animation only changes
    // what is drawn meanwhile. When it is taken away the circle shows the model value; had that
    // been left at 0.25, the circle would jump back.
    grow.fromValue = 0.25;
    grow.toValue = 1;
    grow.duration = std::chrono::milliseconds(300);
    view->circle->addAnimation(grow, "grow");
    EXPECT_TRUE(settleUntil([&] { return !view->circle->animationForKey("grow"); })) << "a finished animation is taken away";
    settle();
    const QImage whole = shotOf();
    keepShot(whole, "hosted-layer-view");
    EXPECT_GT(greenIn(whole, QRect(0, 22, 18, 18)), 10) << "the whole circle drawn at the end";
}

void paintAsAnotherProgramsWindow(QWidget& w, Qt::GlobalColor colour);

TEST_F(RendererTest, AnOverlayWindowDrawsItsViewsAtTheirFramesOverTheScreenAndLetsInputThrough) {
    // Another program's window under it.
    QWidget under;
    paintAsAnotherProgramsWindow(under, Qt::white);
    // The window reaches from (80, 40) to (219, 159) and so covers the whole room of 96 by 96 at
    // (92, 52) that the overlay will take. Every pixel looked at there has white beneath it.
    under.setGeometry(80, 40, 140, 120);
    under.show();
    settle();
    // The window under it is drawn on the screen before the overlay takes what the screen shows.
    if (QGuiApplication::platformName() == "xcb")
        ASSERT_TRUE(settleUntil([&] { return under.screen()->grabWindow(0, 92, 52, 96, 96).toImage().pixelColor(5, 90) == QColor(Qt::white); }));
    auto overlay = OverlayWindow::make({100, 50, 200, 100});
    ASSERT_TRUE(overlay) << "a widget application makes overlay windows";
    // The view's frame counts from the overlay's bottom, so its top is 50 + (100 - 30 - 40) = 80
    // on the screen and its left is 100 + 20 = 120. Grown by 20 + 8 = 28 on each side this gives a
    // room at (92, 52) of 40 + 56 = 96 points, which the native window has to match.
    auto view = std::make_shared<LayerHostingView>(LayerHostingView::Rect{20, 30, 40, 40});
    view->setWantsLayer(true);
    auto line = std::make_shared<ShapeLayer>();
    Path across;
    // The line crosses the view at half its height. Inside the room that is 28 + 20 = 48, so with
    // a width of 4 it covers about 46 to 50, and the sample at (48, 48) further down lies in its
    // middle.
    across.moveToPoint({0, 20});
    across.addLineToPoint({40, 20});
    line->setPath(across);
    line->setFillColor({Color::clear()});
    line->setStrokeColor({Color::green()});
    line->setLineWidth(4);
    line->setLineJoin(LineJoin::round);
    view->layer()->addSublayer(line);
    overlay->addSubview(view);
    settle();
    // The overlay gives no access to its native window, so it is found among the top-level widgets
    // by its name. Only a visible one counts, as one from earlier may still be waiting to be
    // deleted.
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "OverlayWindow" && w->isVisible()) window = w;
    ASSERT_TRUE(window);
    // The native window covers the room around the view alone (its frame grown by half its size
    // and 8 points), so no more of what lies under it than that.
    EXPECT_EQ(window->geometry(), QRect(92, 52, 96, 96));
    // Input has to pass through to what lies beneath, because the window covers more room than its
    // views draw in. Staying on top keeps it visible when the person works in the window under it.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QImage shot = window->grab().toImage();
    EXPECT_GT(greenIn(shot, QRect(28, 44, 40, 9)), 40) << "the line across the middle of the view's frame";
    EXPECT_EQ(greenIn(shot, QRect(0, 0, 96, 38)), 0) << "nothing above it";
    // An X server without a compositing manager (as the tests' own) shows no alpha: there the
    // window draws what lay under its room with its views over it at their own alpha; elsewhere
    // it is transparent where they draw nothing and shows their opacity.
    if (QGuiApplication::platformName() == "xcb") {
        // Reads one pixel from the screen as a whole, with coordinates counted from the room's
        // corner. A picture of the window alone would not show how it is mixed with what lies
        // under it.
        const auto screenAt = [&](int x, int y) { return window->screen()->grabWindow(0, 92 + x, 52 + y, 1, 1).toImage().pixelColor(0, 0); };
        EXPECT_EQ(screenAt(5, 90), QColor(Qt::white)) << "the window under it shows in its room";
        // The line fading in steps over what lies under it, and a faint tint over the view's frame.
        line->setStrokeColor({Color::rgb(0x00ff00)});
        for (double alpha : {1.0, 0.5, 0.2, 0.1}) {
            view->setAlphaValue(alpha);
            settle();
            const QColor green = screenAt(48, 48);
            // Green over white keeps the green channel at 255, and the other two fall as the line
            // covers more: 255 × (1 - alpha) gives 0 at 1.0, about 128 at 0.5 and about 230 at
            // 0.1. Drawing the line over an earlier picture of itself, instead of the white, would
            // come out darker than that.
            EXPECT_NEAR(green.red(), 255 * (1 - alpha), 3) << "the line over white at alpha " << alpha;
            EXPECT_EQ(green.green(), 255) << alpha;
            EXPECT_NEAR(green.blue(), 255 * (1 - alpha), 3) << alpha;
        }
        view->setAlphaValue(0.5);
        // The two opacities multiply: 0.1 for the background within a view at 0.5 makes 0.05, and
        // red falls to 255 × 0.95 = 242. The sample at (30, 35) lies inside the view's frame,
        // which starts at 28, but above the line.
        view->layer()->setBackgroundColor({Color::rgb(0x0000ff), 0.1});
        settle();
        const QColor tinted = screenAt(30, 35);
        EXPECT_EQ(tinted.blue(), 255);
        EXPECT_NEAR(tinted.red(), 255 * 0.95, 3) << "white under a twentieth of blue";
        EXPECT_EQ(screenAt(5, 90), QColor(Qt::white)) << "and untouched outside the view";
    } else {
        EXPECT_EQ(shot.pixelColor(5, 90).alpha(), 0) << "transparent where no view draws";
        view->setAlphaValue(0.5);
        settle();
        // Half opacity should give about 0.5. The bound of 0.75 leaves room for rounding and still
        // fails when the view's alpha was not applied.
        EXPECT_LT(window->grab().toImage().pixelColor(48, 48).alphaF(), 0.75) << "fainter at half opacity";
    }

    view->removeFromSuperview();
    settle();
    EXPECT_TRUE(overlay->isClosed());
    // The pointer is still used after the removal, so the window may be hidden by then but not yet
    // destroyed.
    EXPECT_FALSE(window->isVisible()) << "the window goes with its last view";
}

// Makes `w` stand for another program's window: frameless, 30 × 30, all of `colour`.
void paintAsAnotherProgramsWindow(QWidget& w, Qt::GlobalColor colour) {
    // A frame drawn by the window system would add other colours around the area and shift where
    // it lies. Without one, every pixel of the window has the one colour that the tests look for.
    w.setWindowFlag(Qt::FramelessWindowHint);
    w.setAutoFillBackground(true);
    QPalette palette = w.palette();
    palette.setColor(QPalette::Window, colour);
    w.setPalette(palette);
    w.resize(30, 30);
}

namespace {

// A view embedding the toolkit's search field, its delegate writing what is typed into the bound
// text and counting the notifications it hears.
struct EmbeddedSearch {
    Binding<std::string> text;
    std::shared_ptr<int> notifications;

    // The coordinator lives longer than the view values, which are made anew by each update. It is
    // the field's delegate and therefore holds its own copy of the binding, which each update
    // replaces.
    class Coordinator : public ControlTextEditingDelegate {
    public:
        Binding<std::string> text;
        std::shared_ptr<int> notifications;
        void controlTextDidChange(const ControlNotification& notification) override {
            // Every notification is counted before anything else, also one from another kind of
            // control. Only a search field passes its text on to the binding; the cast gives null
            // for the rest.
            ++*notifications;
            if (auto field = std::dynamic_pointer_cast<SearchField>(notification.object)) text.set(field->stringValue());
        }
    };
    using ToolkitView = SearchField;
    // Only the counter is handed over here. The binding follows in updateToolkitView, which has to
    // run before the first typed character, since until then the coordinator's binding is an empty
    // one.
    std::shared_ptr<Coordinator> makeCoordinator() const {
        auto coordinator = std::make_shared<Coordinator>();
        coordinator->notifications = notifications;
        return coordinator;
    }
    std::shared_ptr<SearchField> makeToolkitView(ToolkitViewContext<Coordinator>& context) const {
        auto field = SearchField::searchFieldWithString("");
        // The delegate is set once, when the field is made. Later updates change the coordinator's
        // binding but leave this connection as it is.
        field->setDelegate(context.coordinator);
        field->setBezelStyle(SearchField::BezelStyle::rounded);
        return field;
    }
    void updateToolkitView(SearchField& field, ToolkitViewContext<Coordinator>& context) const {
        // Setting the text from the view is not an edit by the person and must not reach the
        // delegate. If it did, every update would write the state again and could set off another
        // update; the unchanged count at the end of the test checks this.
        field.setStringValue(text.get());
        context.coordinator->text = text;
    }
};

struct SearchPane {
    std::shared_ptr<int> notifications;
    Element body(Context& cx) const {
        auto text = cx.state<std::string>("text", "a");
        return VStack({representToolkitView(EmbeddedSearch{text.binding(), notifications}),
                       Text("Results for " + text.get()).accessibilityIdentifier("results"),
                       Button("Reset", [text] { text.set("mail"); })})
            .padding(12);
    }
};

}  // namespace

TEST_F(RendererTest, AnEmbeddedSearchFieldIsDrawnTypedIntoAndSetFromItsView) {
    auto notifications = std::make_shared<int>(0);
    Window window(SearchPane{notifications}, "Search");
    window.resize(320, 140);
    window.show();
    settle();
    QWidget* w = window.widget();
    QLineEdit* edit = nullptr;
    // The field may not be there yet after the first settle, so the search is repeated until it is
    // found and visible. The pointer is assigned inside the condition and kept for the rest of the
    // test.
    ASSERT_TRUE(settleUntil([&] { return (edit = w->findChild<QLineEdit*>("ToolkitSearchField")) && edit->isVisible(); }));
    EXPECT_EQ(edit->text(), "a") << "the field shows the bound text";
    EXPECT_TRUE(edit->isClearButtonEnabled());
    EXPECT_EQ(edit->property("bezelStyle").toInt(), 1) << "rounded";
    EXPECT_GT(edit->width(), 250) << "it fills the width it is given";
    EXPECT_EQ(edit->height(), int(SearchField::intrinsicHeight));
    const QImage shot = w->grab().toImage();
    keepShot(w->screen()->grabWindow(w->window()->winId()).toImage(), "embedded-search-field");
    EXPECT_GT(inkIn(shot, placeOf(w, edit)), 20) << "the field is drawn";

    // The person types: the field's delegate hears it, the bound text follows; the graph's
    // focus follows the desktop's into the field.
    window.widget()->activateWindow();
    QApplication::setActiveWindow(window.widget()->window());
    // The reason matters: when a line edit gets the focus through Tab it selects its whole text,
    // and the "b" would replace the "a". Coming from the mouse nothing is selected, the caret
    // stays at the end and the text becomes "ab".
    edit->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(settleUntil([&] { return window.graph().focusedNode() != nullptr; }));
    QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
    QApplication::sendEvent(edit, &b);
    EXPECT_TRUE(settleUntil([&] { return widgetShowing(w, "Results for ab") != nullptr; }));
    EXPECT_EQ(*notifications, 1);
    // An update arrived between the key and this check. If it had made a new field, the focus and
    // the caret would be lost after each typed character.
    EXPECT_EQ(w->findChild<QLineEdit*>("ToolkitSearchField"), edit) << "the field is kept across updates";

    // The view sets the text: the field shows it, and nothing is reported back as typed.
    auto* reset = static_cast<QPushButton*>(widgetShowing(w, "Reset"));
    ASSERT_NE(reset, nullptr);
    reset->click();
    EXPECT_TRUE(settleUntil([&] { return edit->text() == "mail"; }));
    EXPECT_NE(widgetShowing(w, "Results for mail"), nullptr);
    // Still one notification, the one for the typed "b". The text set through the button changed
    // the field but was not told to the delegate.
    EXPECT_EQ(*notifications, 1);
}

TEST_F(RendererTest, AForeignWindowIsEmbeddedFillingItsViewAndHandedBackWhenItGoes) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "windows of other clients are embedded on an X server";
    // The other program's window: a red one of its own.
    QWidget other;
    paintAsAnotherProgramsWindow(other, Qt::red);
    other.show();
    // Asking for the id makes Qt create the native window if there is none yet. The id is all the
    // embedding side gets to know, as it would with a window of another process.
    const std::uint64_t identifier = other.winId();
    ASSERT_TRUE(settleUntil([&] { return other.isVisible(); }));

    auto shown = std::make_shared<outside::Observable<bool>>(true);
    struct Embedding {
        std::shared_ptr<outside::Observable<bool>> shown;
        std::uint64_t identifier;
        Element body(Context& cx) const {
            // While the flag is on, the second place in the column holds the foreign window at 120
            // by 80, and afterwards a plain text. The change takes the container out of the tree,
            // which is the moment the window has to be given back.
            return VStack({Text("Configure"), observe(cx, *shown) ? foreignWindow(identifier).frame(120, 80) : Element(Text("Gone"))});
        }
    };
    Window window(Embedding{shown, identifier}, "Embedding");
    window.resize(200, 160);
    window.show();
    settle();
    QWidget* w = window.widget();
    QWidget* container = nullptr;
    // The container appears some time after the first render, so the search is repeated. Its size
    // is then waited for separately, since the native window may be resized later than it is made.
    ASSERT_TRUE(settleUntil([&] { return (container = w->findChild<QWidget*>("ForeignWindowContainer")) != nullptr; }));
    EXPECT_TRUE(settleUntil([&] { return container->width() == 120 && container->height() == 80; })) << "the window fills its view";
    auto redShare = [&] { return shareOnScreen(w, [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }); };
    // The view covers 120 × 80 of 200 × 160 points, a share of 0.3. Half of that, 0.15, is asked
    // for, which a window left at its own 30 by 30, a share of about 0.03, cannot reach.
    EXPECT_TRUE(settleUntil([&] { return redShare() > 120.0 * 80 / (200 * 160) / 2; })) << "the other window is drawn in the view";
    keepShot(w->screen()->grabWindow(w->window()->winId()).toImage(), "foreign-window");

    shown->set(false);
    settle();
    EXPECT_TRUE(settleUntil([&] { return !w->findChild<QWidget*>("ForeignWindowContainer"); }));
    // The id has to be the same as before. A window destroyed together with its container would
    // have lost its native handle, and Qt might have made a new one with another id.
    EXPECT_TRUE(other.windowHandle() && other.winId() == identifier) << "the other program keeps its window";
}

TEST_F(RendererTest, AWindowPutInASlotFillsItsViewAndIsHandedBackWhenTheSlotGoes) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "a window of another client goes into a slot on an X server";
    auto shown = std::make_shared<outside::Observable<bool>>(true);
    auto slot = std::make_shared<WindowSlot>();
    struct Slotted {
        std::shared_ptr<outside::Observable<bool>> shown;
        std::shared_ptr<WindowSlot> slot;
        Element body(Context& cx) const {
            return VStack({Text("Configure"), observe(cx, *shown) ? windowSlot(slot).frame(120, 80) : Element(Text("Gone"))});
        }
    };
    Window window(Slotted{shown, slot}, "Slotted");
    window.resize(200, 160);
    window.show();
    QWidget* w = window.widget();
    // The identifier is 0 until the slot has a native window, and it can be observed, so the other
    // side can wait for it. Nothing may be put into the slot before that.
    ASSERT_TRUE(settleUntil([&] { return slot->windowIdentifier.get() != 0; })) << "the slot is told its window";
    QWidget* place = w->findChild<QWidget*>("WindowSlot");
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(slot->windowIdentifier.get(), std::uint64_t(place->winId()));

    // The other program's window, a blue one of 30 × 30, shown inside the slot.
    Window otherWindow(ZStack({Text("")}).frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity)).frame(Frame::heights(std::nullopt, std::nullopt, Frame::infinity)).style("fill", Color::rgb(0x0000ff)), "Other");
    otherWindow.resize(30, 30);
    // Shows the window as a child of the slot's native window, known only by its id. From here on
    // it lies inside the slot in the X server's tree and would go together with it.
    otherWindow.showInside(slot->windowIdentifier.get());
    QWidget& other = *otherWindow.widget();
    auto blueShare = [&] { return shareOnScreen(w, [](const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }); };
    // The slot's share is 0.3 of the window, and nine tenths of it, 0.27, are asked for. A window
    // left at 30 by 30 would cover about 0.03, so this fails unless it is resized to fill the
    // slot.
    EXPECT_TRUE(settleUntil([&] { return blueShare() > 120.0 * 80 / (200 * 160) * 0.9; })) << "the window is sized to fill the slot, not left at 30 × 30";
    keepShot(w->screen()->grabWindow(w->window()->winId()).toImage(), "window-slot");

    shown->set(false);
    EXPECT_TRUE(settleUntil([&] { return !w->findChild<QWidget*>("WindowSlot"); }));
    EXPECT_EQ(slot->windowIdentifier.get(), 0u) << "a slot that went has no window";
    // Handed back to the root first, the other window outlives the slot's.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* c = x11->connection();
    // The X server is asked directly, because Qt's own widget could still exist after its native
    // window is gone. X destroys the children of a window with it, and the reply for a destroyed
    // window is null; a reply that did come is memory of the caller and is freed below.
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(other.winId())), nullptr);
    EXPECT_NE(geometry, nullptr) << "the other program keeps its window";
    std::free(geometry);
}

// A selection the view sets is drawn once per value; the person's own selecting afterwards
// stays until the view sets another.
struct SelectingField {
    Element body(Context& cx) const {
        auto text = cx.state<std::string>("text", std::string("generated-password"));
        auto range = cx.state<std::optional<std::pair<std::size_t, std::size_t>>>("range", std::nullopt);
        // The counter has nothing to do with the selection. Changing it runs the body again with
        // the same range, which is exactly the case in which the range must not be applied a
        // second time.
        auto redraws = cx.state<int>("redraws", 0);
        Element field = TextField("Password", text.binding()).accessibilityIdentifier("secret");
        if (range.get()) field = field.style("textSelectionRange", *range.get());
        // The range from 0 to 9, with the end not included, covers "generated" in
        // "generated-password".
        return VStack({field, Button("Select", [range] { range.set(std::make_pair(std::size_t{0}, std::size_t{9})); }),
                       Button("Redraw " + std::to_string(redraws.get()), [redraws] { redraws.set(redraws.get() + 1); })})
            .padding(12);
    }
};

// An element measured off screen: the size its widgets prefer, larger for more content.
TEST_F(RendererTest, AnElementsIntrinsicSizeIsWhatItsWidgetsPrefer) {
    const auto short_ = intrinsicContentSize(Text(std::string("Note")).padding(8));
    const auto longer = intrinsicContentSize(VStack({Text(std::string("Changing Your Password, a longer line of text")),
                                                     Text(std::string("Another line"))}).padding(8));
    ASSERT_TRUE(short_);
    ASSERT_TRUE(longer);
    // The padding alone makes 8 + 8 = 16 both ways, so anything larger proves that the text was
    // measured as well. No window is shown for this.
    EXPECT_GT(short_->width, 16);
    EXPECT_GT(short_->height, 16);
    EXPECT_GT(longer->width, short_->width);
    EXPECT_GT(longer->height, short_->height);
}

// An element drawn into a bitmap at three pixels a point: its own size, its fill in the
// bitmap's straight-alpha pixels.
TEST_F(RendererTest, AnElementIsDrawnIntoABitmapAtItsScale) {
    const Element plate = Text(std::string()).frame(10, 8).style("fill", Color::custom(0x336699ff));
    const auto image = renderImage(plate, 3);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth, 30);
    EXPECT_EQ(image->pixelHeight, 24);
    EXPECT_EQ(image->scale, 3);
    // The bytes are stored row by row with four to a pixel, so the pixel in row 12 and column 15
    // of 30 columns starts at (12 × 30 + 15) × 4 = 1500. It lies in the middle of the plate, away
    // from any smoothed edge.
    const std::size_t middle = (std::size_t(12) * 30 + 15) * 4;
    EXPECT_EQ((std::vector<std::uint8_t>(image->rgba->begin() + middle, image->rgba->begin() + middle + 4)),
              (std::vector<std::uint8_t>{0x33, 0x66, 0x99, 0xff}));
    // A scale of 0 would make a bitmap without pixels. The answer is then an empty optional, so
    // callers have to check it before they use the image.
    EXPECT_FALSE(renderImage(plate, 0)) << "no image at no scale";
}

// Within a proposed width a wrapping text breaks its lines and grows taller; a proposed height
// cuts it.
TEST_F(RendererTest, AnElementFitsAProposedSize) {
    const Element text = Text(std::string("A message long enough to need several lines when the room for it is narrow"));
    // With nothing proposed the text may take the one long line it prefers, which has to be the
    // same size as the intrinsic one. The proposal of 120 leaves the height open, so there the
    // text decides how tall it becomes.
    const auto wide = sizeThatFits(text, ProposedViewSize::unspecified());
    const auto narrow = sizeThatFits(text, ProposedViewSize{120.0, std::nullopt});
    const auto cut = sizeThatFits(text, ProposedViewSize{120.0, 10.0});
    ASSERT_TRUE(wide && narrow && cut);
    EXPECT_EQ(*wide, *intrinsicContentSize(text));
    EXPECT_LE(narrow->width, 120);
    EXPECT_GT(narrow->height, wide->height);
    EXPECT_EQ(cut->height, 10);
}

// A field whose selection is bound both ways, in either direction of growth.
struct BoundSelectionField {
    Axis axis = Axis::horizontal;
    bool operator==(const BoundSelectionField&) const = default;
    Element body(Context& cx) const {
        auto text = cx.state<std::string>("text", std::string("generated-password"));
        auto range = cx.state<std::optional<std::pair<std::size_t, std::size_t>>>("range", std::nullopt);
        Element field = TextField("Password", text.binding())
                            .style("axis", std::string(axis == Axis::vertical ? "vertical" : "horizontal"))
                            .style("textSelectionBinding", TextSelectionBinding{range.binding()})
                            .accessibilityIdentifier("secret");
        // The range goes both ways: the binding reports what the person selects, and the hint asks
        // for a selection to be drawn. After the person's own selection the hint therefore brings
        // back the very same range, and applying it must not disturb what is on screen.
        if (range.get()) field = field.style("textSelectionRange", *range.get());
        const auto shown = range.get();
        return VStack({field, Text(shown ? "Selected " + std::to_string(shown->first) + "-" + std::to_string(shown->second) : std::string("None")),
                       Button("Select", [range] { range.set(std::make_pair(std::size_t{0}, std::size_t{9})); })})
            .padding(12);
    }
};

TEST_F(RendererTest, ThePersonsSelectionReachesTheBoundSelectionAndTheViewsIsDrawn) {
    for (Axis axis : {Axis::horizontal, Axis::vertical}) {
        SCOPED_TRACE(axis == Axis::vertical ? "vertical" : "horizontal");
        Window window(BoundSelectionField{axis}, "Bound selection");
        window.resize(320, 160);
        window.show();
        settle();
        QWidget* w = window.widget();
        // Gives the selected text of whichever widget draws the field, a line edit for one line
        // and a text edit where it grows downwards. The answer "(none)" stands for a missing
        // widget, so that it cannot be mistaken for an empty selection.
        auto selectedText = [w, axis]() -> QString {
            if (axis == Axis::vertical) {
                auto* edit = w->findChild<QPlainTextEdit*>("secret");
                return edit ? edit->textCursor().selectedText() : QString("(none)");
            }
            auto* edit = w->findChild<QLineEdit*>("secret");
            return edit ? edit->selectedText() : QString("(none)");
        };
        if (axis == Axis::vertical) {
            auto* edit = w->findChild<QPlainTextEdit*>("secret");
            ASSERT_NE(edit, nullptr);
            QTextCursor cursor = edit->textCursor();
            // Setting the position and then moving on with the anchor kept selects from 10 to 13.
            // The line edit's call takes a start and a length, so 10 and 3 mean the same stretch,
            // "pas" in "generated-password".
            cursor.setPosition(10);
            cursor.setPosition(13, QTextCursor::KeepAnchor);
            edit->setTextCursor(cursor);
        } else {
            auto* edit = w->findChild<QLineEdit*>("secret");
            ASSERT_NE(edit, nullptr);
            edit->setSelection(10, 3);
        }
        settle();
        EXPECT_NE(widgetShowing(w, "Selected 10-13"), nullptr) << "the person's selection reaches the binding";
        EXPECT_EQ(selectedText(), "pas") << "and stays drawn";
        // The view now sets another range than the one the person made. It has to replace the
        // selection on screen, and the text below shows that the state holds the new range as
        // well.
        static_cast<QPushButton*>(widgetShowing(w, "Select"))->click();
        settle();
        EXPECT_EQ(selectedText(), "generated") << "a selection the view sets is drawn";
        EXPECT_NE(widgetShowing(w, "Selected 0-9"), nullptr);
    }
}

TEST_F(RendererTest, ASelectionSetByTheViewIsAppliedOnceToTheLineEdit) {
    Window window(SelectingField{}, "Selecting");
    window.resize(320, 120);
    window.show();
    settle();
    QWidget* w = window.widget();
    auto* field = w->findChild<QLineEdit*>("secret");
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->hasSelectedText());
    static_cast<QPushButton*>(widgetShowing(w, "Select"))->click();
    settle();
    EXPECT_EQ(field->selectedText(), "generated");
    // This selection is made on the widget after the view's range has been applied. The redraw
    // that follows still carries the range 0 to 9, so "generated" would be selected again if the
    // hint were not remembered as done.
    field->setSelection(10, 3);
    static_cast<QPushButton*>(widgetShowing(w, "Redraw 0"))->click();
    settle();
    ASSERT_NE(widgetShowing(w, "Redraw 1"), nullptr);
    EXPECT_EQ(field->selectedText(), "pas") << "the same hint is not applied again";
}

// A sheet whose rows have menus; a menu's command asks first, in an alert of the sheet's own.
struct MemberSheet {
    std::shared_ptr<std::vector<std::string>> removed;
    bool operator==(const MemberSheet&) const = default;
    Element body(Context& cx) const {
        auto name = cx.state<std::string>("name", std::string("Family"));
        auto asking = cx.state<bool>("asking", false);
        // The pointer is copied out of the view value, so that the alert's button can still write
        // to it after this value has been replaced by a later update.
        auto removed = this->removed;
        std::vector<Element> rows;
        for (const std::string member : {"Ann", "Bob"})
            rows.push_back(HStack({Text(member), Spacer(),
                                   Menu(Text("More…"), {Text(member + "@example.com"), Divider(),
                                                        Button("Remove From Group", [asking] { asking.set(true); })})
                                       .accessibilityIdentifier("menu-" + member)}));
        // The alert hangs on the sheet's own content and its flag is a state of the sheet. The
        // menu's command only sets that flag, and the alert is presented with the next update,
        // over the sheet and not over the main window.
        return VStack({TextField("Name", name.binding()).accessibilityIdentifier("name"), List(std::move(rows))})
            .alert("Remove Bob?", asking.binding(),
                   {Button("Remove", [removed] { removed->push_back("Bob"); }, ButtonRole::destructive),
                    Button("Cancel", [] {}, ButtonRole::cancel)},
                   Text("Bob loses the shared passwords."));
    }
};

// The member sheet over the window, or over a sheet of its own (as adding people is).
struct MemberSheetHolder {
    std::shared_ptr<std::vector<std::string>> removed;
    bool nested = false;
    bool operator==(const MemberSheetHolder&) const = default;
    Element body(Context& cx) const {
        auto shown = cx.state<bool>("shown", true);
        auto removed = this->removed;
        // Builds the member sheet for either arrangement. It holds its own copy of the pointer and
        // is itself copied into the sheet's closure, so it does not refer back to this view value.
        auto members = [removed] { return Element(MemberSheet{removed}); };
        if (!nested) return Text("Behind").sheet(shown.binding(), members);
        auto inner = cx.state<bool>("inner", true);
        return Text("Behind").sheet(shown.binding(), [inner, members] { return Text("Group").sheet(inner.binding(), members); });
    }
};

TEST_F(RendererTest, AnAlertFromAMenuInASheetIsAModalDialogOverTheSheetAndItsButtonsAnswer) {
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "a sheet over a sheet" : "a sheet over the window");
        auto removed = std::make_shared<std::vector<std::string>>();
        Window window(MemberSheetHolder{removed, nested}, "Members");
        window.resize(480, 360);
        window.show();
        settle();
        const std::size_t sheets = nested ? 2 : 1;
        ASSERT_EQ(window.renderer().presentedDialogCount(), sheets);
        // Presented dialogs are counted from the outermost inwards, so the last one is the sheet
        // with the members, whether or not another sheet lies beneath it.
        QWidget* sheet = window.renderer().presentedDialog(sheets - 1);
        ASSERT_TRUE(sheet && sheet->isVisible());
        if (nested) EXPECT_EQ(sheet->parentWidget(), window.renderer().presentedDialog(0)) << "the inner sheet is not over the outer one";
        // The person is typing in the sheet's field when they open a row's menu.
        auto* field = sheet->findChild<QLineEdit*>("name");
        ASSERT_NE(field, nullptr);
        QApplication::setActiveWindow(sheet);
        field->setFocus(Qt::MouseFocusReason);
        settle();
        auto* more = sheet->findChild<QToolButton*>("menu-Bob");
        ASSERT_TRUE(more && more->menu());
        // The menu is told that it is about to open without being shown, which spares the test a
        // popup with a grab of its own. The items are read after this, since a menu may fill
        // itself only at that moment.
        emit more->menu()->aboutToShow();
        QAction* remove = nullptr;
        for (QAction* a : more->menu()->actions())
            if (a->text() == "Remove From Group") remove = a;
        ASSERT_NE(remove, nullptr);
        // The window is drawn again while the menu is open (its menu items are drawn by no widget).
        window.renderer().render();
        settle();
        // The action was found before the window was rendered again. It has to survive that
        // render, because in real use the person still has the menu open and chooses from the
        // items shown there.
        remove->trigger();
        settle();

        ASSERT_EQ(window.renderer().presentedDialogCount(), sheets + 1) << "choosing the menu's command presented no alert";
        auto* alert = qobject_cast<QDialog*>(window.renderer().presentedDialog(sheets));
        ASSERT_TRUE(alert && alert->isVisible());
        // A widget that is its own window is a real top-level dialog. One drawn as a child inside
        // the sheet would be cut off at the sheet's edges.
        EXPECT_EQ(alert->window(), alert) << "the alert is drawn inside another window";
        EXPECT_EQ(alert->parentWidget(), sheet) << "the alert belongs to the main window, not to the sheet it asks over";
        EXPECT_TRUE(alert->isModal()) << "the sheet behind the alert still takes input";
        EXPECT_NE(widgetShowing(alert, "Remove Bob?"), nullptr);
        EXPECT_NE(widgetShowing(alert, "Bob loses the shared passwords."), nullptr);
        EXPECT_TRUE(sheet->isVisible()) << "the sheet went when its alert came";
        // Its middle over the sheet's, not at the sheet's corner nor over the main window's middle.
        const QPoint offCentre = alert->frameGeometry().center() - sheet->frameGeometry().center();
        // The distance is the sum of the horizontal and vertical offsets between the two middles.
        // Eight points allow for rounding and for window frames of different thickness.
        EXPECT_LE(offCentre.manhattanLength(), 8) << "not centred over the sheet: off by " << offCentre.x() << "," << offCentre.y();

        auto* confirm = qobject_cast<QAbstractButton*>(widgetShowing(alert, "Remove"));
        ASSERT_NE(confirm, nullptr);
        confirm->click();
        settle();
        EXPECT_EQ(*removed, std::vector<std::string>{"Bob"});
        ASSERT_EQ(window.renderer().presentedDialogCount(), sheets) << "the alert stayed after its answer";
        // The sheet must be the same widget as before the alert. A new one would have lost what
        // the person typed into its field.
        EXPECT_EQ(window.renderer().presentedDialog(sheets - 1), sheet);
    }
}

// An alert with the actions a case gives it, and what its buttons did.
struct ActionsAlert {
    int actions = 0;  // 0: none, 1: destroying only, 2: destroying and cancelling, 3: one plain
    std::shared_ptr<std::vector<std::string>> ran;
    std::shared_ptr<bool> shown;
    bool operator==(const ActionsAlert&) const = default;
    Element body(Context& cx) const {
        // The flag starts as true, so the alert comes up with the window. Its value is copied out
        // on every run of the body, which is how the test learns that a button has closed the
        // alert.
        auto asking = cx.state<bool>("asking", true);
        *shown = asking.get();
        auto ran = this->ran;
        std::vector<Element> buttons;
        if (actions == 1 || actions == 2) buttons.push_back(Button("Erase", [ran] { ran->push_back("Erase"); }, ButtonRole::destructive));
        if (actions == 2) buttons.push_back(Button("Keep", [ran] { ran->push_back("Keep"); }, ButtonRole::cancel));
        if (actions == 3) buttons.push_back(Button("Got It", [ran] { ran->push_back("Got It"); }));
        return Text("Behind").alert("Erase the vault?", asking.binding(), std::move(buttons), Text("It cannot be undone."));
    }
};

// An ActionsAlert's window, shown, and the alert it opens with; null unless it is the one
// presentation and visible.
struct ShownActionsAlert {
    std::shared_ptr<std::vector<std::string>> ran = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<bool> shown = std::make_shared<bool>(false);
    // The window is declared after the two pointers on purpose: members are initialised in this
    // order, and the window's view is built from them.
    Window window;
    explicit ShownActionsAlert(int actions) : window(ActionsAlert{actions, ran, shown}, "Alert") {
        window.show();
        settle();
    }
    QDialog* alert() {
        // Exactly one presentation is asked for, so an alert that was presented twice, or that had
        // another dialog with it, gives null and stops the test at its first assertion.
        if (window.renderer().presentedDialogCount() != 1u) return nullptr;
        auto* dialog = qobject_cast<QDialog*>(window.renderer().presentedDialog(0));
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
};

TEST_F(RendererTest, AnAlertWithoutAWayToDeclineGetsTheToolkitsButtonWhichClosesIt) {
    struct Case {
        const char* name;
        int actions;
        QStringList buttons;  // as they stand, leading first
    };
    // The rule behind the cases: an alert without actions gets "OK", and one that offers nothing
    // but destruction gets "Cancel" in front of it. Where the actions already hold a way out, a
    // cancelling or a plain one, nothing is added.
    const Case cases[] = {
        {"no actions", 0, {"OK"}},
        {"destroying only", 1, {"Cancel", "Erase"}},
        {"destroying and cancelling", 2, {"Erase", "Keep"}},
        {"one plain action", 3, {"Got It"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownActionsAlert open(c.actions);
        QWidget* alert = open.alert();
        ASSERT_TRUE(alert);
        EXPECT_NE(widgetShowing(alert, "Erase the vault?"), nullptr);
        EXPECT_NE(widgetShowing(alert, "It cannot be undone."), nullptr);
        std::vector<QAbstractButton*> standing;
        for (QAbstractButton* b : alert->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(alert)) standing.push_back(b);
        // findChildren gives the buttons in the order of the object tree, which need not be the
        // order on screen. They are sorted by their left edges before their titles are compared.
        std::sort(standing.begin(), standing.end(), [alert](QWidget* a, QWidget* b) { return placeOf(alert, a).left() < placeOf(alert, b).left(); });
        QStringList texts;
        for (QAbstractButton* b : standing) texts << b->text();
        EXPECT_EQ(texts, c.buttons);
        // In the first two cases the leading button is the one the toolkit added. In the others it
        // is an action of the alert's own, for which the checks below do not hold.
        if (c.actions > 1) continue;
        // The toolkit's own button closes the alert and runs none of its actions.
        standing.front()->click();
        settle();
        EXPECT_FALSE(*open.shown);
        EXPECT_EQ(open.window.renderer().presentedDialogCount(), 0u);
        EXPECT_TRUE(open.ran->empty());
    }
}

// An alert that goes while the person works in it, answered or ended by the program, leaves
// the window it asked over in front with the keyboard, not a window nobody can type in.
TEST_F(RendererTest, AnEndedAlertHandsTheKeyboardBackToTheWindowItAskedOver) {
    struct Case {
        const char* name;
        int actions;
        std::function<void(QDialog*)> end;
    };
    // The three endings take different ways through the dialog: a click on an action, a click on
    // the added button, and done called from outside without any button. In the last one the flag
    // can only follow if the dialog's own end is listened to.
    const Case cases[] = {
        {"answered by its action", 3, [](QDialog* alert) { qobject_cast<QAbstractButton*>(widgetShowing(alert, "Got It"))->click(); }},
        {"closed by the toolkit's button", 0, [](QDialog* alert) { qobject_cast<QAbstractButton*>(widgetShowing(alert, "OK"))->click(); }},
        {"ended by the program", 2, [](QDialog* alert) { alert->done(QDialog::Rejected); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownActionsAlert open(c.actions);
        QPointer<QDialog> alert = open.alert();
        ASSERT_TRUE(alert);
        alert->activateWindow();
        // The alert has to be the active window first. Otherwise the main window might have kept
        // the activation all along, and the check at the end would show nothing.
        ASSERT_TRUE(settleUntil([&] { return alert->isActiveWindow(); }));
        c.end(alert);
        // Both the dialog and its flag are waited for: a hidden dialog that is never deleted
        // fails, and so does a deleted one whose flag stayed on and would bring it back.
        EXPECT_TRUE(settleUntil([&] { return alert.isNull() && !*open.shown; })) << "the alert stayed";
        EXPECT_TRUE(settleUntil([&] { return open.window.widget()->isActiveWindow(); }))
            << "the window it asked over is not the active one, but " << (QApplication::activeWindow() ? "another" : "none");
    }
}

namespace {

// Two buttons side by side, or one above the other, whichever comes first and fits.
struct TwoWays {
    Element body(Context&) const {
        // Both arrangements get buttons with the same titles, made anew by each call, so the two
        // alternatives differ in nothing but their direction.
        auto buttons = [] { return std::vector<Element>{Button("Open the Long Settings", [] {}), Button("Remove Everything Now", [] {})}; };
        return VStack({ViewThatFits({HStack(buttons()).accessibilityIdentifier("SideBySide"), VStack(buttons()).accessibilityIdentifier("Stacked")}),
                       Spacer()});
    }
};

// The alternative of that name as drawn: its size, none when it takes no room.
QSize drawnSize(QWidget* window, const char* name) {
    // The alternative that was not chosen may still exist as a widget, so being visible is what
    // counts. A default QSize is invalid and counts as empty, which is the answer for a missing or
    // hidden one.
    auto* w = window->findChild<QWidget*>(name);
    return w && w->isVisible() ? w->size() : QSize();
}

}  // namespace

TEST_F(RendererTest, AViewThatFitsShowsTheFirstAlternativeThatFitsItsRoom) {
    Window window(TwoWays{}, "Fits");
    window.resize(700, 300);
    window.show();
    settle();
    QWidget* w = window.widget();
    EXPECT_FALSE(drawnSize(w, "SideBySide").isEmpty()) << "room enough side by side";
    EXPECT_TRUE(drawnSize(w, "Stacked").isEmpty());

    // The same window is made narrower, so the choice has to be made again on a resize and not
    // just once when the view is built.
    window.resize(160, 300);
    settle();
    EXPECT_TRUE(drawnSize(w, "SideBySide").isEmpty()) << "too narrow: the buttons stand one above the other";
    const QSize stacked = drawnSize(w, "Stacked");
    ASSERT_FALSE(stacked.isEmpty());
    auto* first = widgetShowing(w->findChild<QWidget*>("Stacked"), "Open the Long Settings");
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->height(), 0);
    // One and a half times the height of a button lies between one row and two, so the check does
    // not depend on the exact spacing between them.
    EXPECT_GT(stacked.height(), first->height() * 3 / 2) << "two rows";
}

TEST_F(RendererTest, APickersCurrentValueLabelIsTheFaceOfItsClosedPopUp) {
    struct Valued {
        bool withLabel;
        Element body(Context& cx) const {
            auto choice = cx.state<int>("choice", 1);
            // Without a label an empty element is passed, which is the same as giving none. The
            // label's text depends on the choice, so it has to be brought up to date together with
            // it.
            Element current = withLabel ? Text(choice.get() == 1 ? "Open with Keys" : "Open with Titles") : Element();
            return VStack({Picker(Text("App"), choice.binding(), {Text("Titles").tag(AnyTag(0)), Text("Keys").tag(AnyTag(1))}, std::move(current))});
        }
    };
    for (bool withLabel : {true, false}) {
        SCOPED_TRACE(withLabel ? "with a current value label" : "without one");
        Window window(Valued{withLabel}, "Valued picker");
        QWidget* w = shownAt(window, 360, 160);
        auto* popUp = w->findChild<QComboBox*>();
        ASSERT_NE(popUp, nullptr);
        EXPECT_EQ(popUp->currentText().toStdString(), "Keys") << "the options stay the options";
        // The label for the closed pop-up is kept apart from the options. Writing it over the
        // current option's text would show it in the open list as well and break the comparison
        // above.
        EXPECT_EQ(popUp->property("currentValueText").toString().toStdString(), withLabel ? "Open with Keys" : "");
        emit popUp->activated(0);
        settle();
        popUp = w->findChild<QComboBox*>();
        EXPECT_EQ(popUp->currentText().toStdString(), "Titles");
        EXPECT_EQ(popUp->property("currentValueText").toString().toStdString(), withLabel ? "Open with Titles" : "");
    }
}

TEST_F(RendererTest, AListsRowTemplateIsTheLeastHeightOfItsRowsAndItsFirstRowMaySizeApart) {
    for (bool firstApart : {true, false}) {
        SCOPED_TRACE(firstApart ? "first row sized apart" : "every row from the template");
        // The rows cover the cases one by one: a single line that needs less than 42 points, two
        // more of the same kind, and a column of four lines that needs more. The template must
        // raise the low ones without squeezing the tall one.
        Element list = List({Text("Tip"), Text("Row 1"), Text("Row 2"),
                             VStack({Text("Tall 1"), Text("Tall 2"), Text("Tall 3"), Text("Tall 4")})})
                           .style("rowHeight", 42.0);
        if (firstApart) list = list.style("firstRowHeightTemplate", true);
        Window window(list, "Rows");
        window.resize(300, 400);
        window.show();
        settle();
        QWidget* w = window.widget();
        QWidget* tip = rowFrameOf(widgetShowing(w, "Tip"));
        QWidget* row = rowFrameOf(widgetShowing(w, "Row 1"));
        QWidget* tall = rowFrameOf(widgetShowing(w, "Tall 1"));
        ASSERT_TRUE(tip && row && tall);
        EXPECT_GE(row->height(), 42);
        EXPECT_GT(tall->height(), 42) << "a taller row keeps its height";
        if (firstApart) EXPECT_LT(tip->height(), 42) << "the first row takes its own height";
        else EXPECT_GE(tip->height(), 42);
    }
}

namespace {

// A window of `view` drawn at that size on the desktop's light page, or a dark one.
QImage shotOf(Element view, const char* title, int width, int height, bool dark = false, const char* keep = nullptr) {
    // The palette belongs to the whole application, so it is put back by a destructor on every way
    // out of this function. The window is constructed later and so destroyed earlier, which means
    // that it is gone before the palette changes back.
    const QPalette light = QApplication::palette();
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{light};
    // A dark page is made by nothing more than a dark window colour and white text in the
    // application's palette. Colours that follow the appearance have to notice it from there, and
    // the palette must be set before the window is built.
    if (dark) {
        QPalette page = light;
        page.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
        page.setColor(QPalette::WindowText, Qt::white);
        QApplication::setPalette(page);
    }
    Window window(std::move(view), title);
    window.resize(width, height);
    window.show();
    settle();
    QImage shot = window.widget()->grab().toImage();
    if (keep) keepShot(shot, keep);
    return shot;
}

struct FirstGuide {
    static double defaultValue(ViewDimensions) { return 0; }
};

// A menu that pops up on its own (the event that opens it is sent after this is called): once
// it shows, its items are read into `shown`, its place into `at`, its picture kept as NAME.png,
// the item titled `choice` is chosen and the menu goes.
struct PopupChooser {
    std::vector<std::string> shown;
    QPoint at;
    std::function<void(int)> look;
    PopupChooser(QString choice, const char* name) {
        // The closure holds the address of this object and is called again by timers. The chooser
        // therefore has to stay where it was made, and to live until the menu was found or the
        // tries are used up.
        look = [this, choice, name](int tries) {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                // Looks again every 20 milliseconds, 200 times at most, which makes about four
                // seconds. When no menu comes, `shown` stays empty, and the callers take that as
                // the failure.
                if (tries > 0) QTimer::singleShot(20, [this, tries] { look(tries - 1); });
                return;
            }
            keepShot(menu->grab().toImage(), name);
            at = menu->pos();
            // All titles are read before any item is chosen, because running a command may change
            // or close the menu.
            for (QAction* a : menu->actions()) shown.push_back(a->text().toStdString());
            for (QAction* a : menu->actions())
                if (a->text() == choice) a->trigger();
            menu->hide();
        };
        // The first look is left to the event loop. A menu that runs a loop of its own while it is
        // open still handles this timer, so the choice can be made from inside it.
        QTimer::singleShot(0, [this] { look(200); });
    }
};

}  // namespace

TEST_F(RendererTest, TheSystemFillsAreGreysThatGrowFainterLevelByLevelAndStrongerOnADarkPage) {
    const Color fills[] = {Color::systemFill(), Color::secondarySystemFill(), Color::tertiarySystemFill(), Color::quaternarySystemFill(),
                           Color::quinarySystemFill()};
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        std::vector<Element> swatches;
        for (const Color& fill : fills) swatches.push_back(ZStack({}).frame(20, 20).style("fill", fill));
        // Five swatches of 20 points without spacing and a padding of 10 fill the width of 120.
        // The middle of swatch i is thus at 10 + 20 × i + 10, which is the 20 + 20 × i read below,
        // and (2, 2) lies in the padding and gives the page.
        const QImage shot = shotOf(HStack(std::move(swatches), 0).padding(10), "Fills", 120, 40, dark, dark ? "system-fills-dark" : "system-fills-light");
        const QColor page = shot.pixelColor(2, 2);
        int previous = -1;
        for (int i = 0; i < 5; ++i) {
            const QColor swatch = shot.pixelColor(20 + 20 * i, 20);
            // The distance from the page in lightness is compared, not the lightness itself. On a
            // light page the fills are darker than the page and on a dark one lighter, and one
            // rule serves both.
            const int apart = std::abs(swatch.lightness() - page.lightness());
            EXPECT_GT(apart, 0) << "level " << i << " shows on the page";
            EXPECT_LE(std::abs(swatch.red() - swatch.green()), 4) << "a grey";
            // The first level has nothing before it, which the starting value of -1 marks. From
            // then on each distance has to be strictly smaller, so two levels that look alike fail
            // as well.
            if (previous >= 0) EXPECT_LT(apart, previous) << "level " << i << " is fainter than the one before";
            previous = apart;
        }
    }
    // The same fill stands out more on a dark page than on a light one.
    auto contrast = [](const QImage& shot) { return std::abs(shot.pixelColor(30, 30).lightness() - shot.pixelColor(2, 2).lightness()); };
    // One larger swatch is used here, 40 points in a padding of 10, so that (30, 30) is its middle
    // in a window of 60 by 60.
    const Element swatch = ZStack({}).frame(40, 40).style("fill", Color::tertiarySystemFill()).padding(10);
    EXPECT_GT(contrast(shotOf(swatch, "Dark", 60, 60, true)), contrast(shotOf(swatch, "Light", 60, 60)));
}

// The tertiary label colour and the unemphasized selected content background follow the
// appearance: each is drawn otherwise on a dark page than on a light one, and shows on both; a
// colour's opacity lets the page show through, the colour staying dynamic.
TEST_F(RendererTest, DynamicLabelAndSelectionColoursFollowTheAppearanceAndTakeAnOpacity) {
    const Color colours[] = {Color{Color::Kind::tertiary}, Color::unemphasizedSelectedContentBackground(),
                             Color::unemphasizedSelectedContentBackground().withOpacity(0.5)};
    // The first index is the appearance, 0 for light and 1 for dark, taken straight from the bool.
    // The third colour is the second one at half opacity, which the last loop relies on.
    QColor drawn[2][3], page[2];
    for (const bool dark : {false, true}) {
        std::vector<Element> swatches;
        for (const Color& colour : colours) swatches.push_back(ZStack({}).frame(20, 20).style("fill", colour));
        const QImage shot = shotOf(HStack(std::move(swatches), 0).padding(10), "Dynamic", 80, 40, dark, dark ? "dynamic-colours-dark" : "dynamic-colours-light");
        page[dark] = shot.pixelColor(2, 2);
        for (int i = 0; i < 3; ++i) drawn[dark][i] = shot.pixelColor(20 + 20 * i, 20);
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // For the half transparent colour this also shows that asking for an opacity does not
        // freeze the colour at the look it had when it was asked.
        EXPECT_NE(drawn[0][i], drawn[1][i]) << "its own look in each appearance";
        for (const bool dark : {false, true}) EXPECT_NE(drawn[dark][i], page[dark]) << "shows on the page";
    }
    for (const bool dark : {false, true}) {
        const auto apart = [&](const QColor& c) { return std::abs(c.lightness() - page[dark].lightness()); };
        // Mixed half and half with the page, the colour has to come out nearer to it than the full
        // colour does, in both appearances.
        EXPECT_LT(apart(drawn[dark][2]), apart(drawn[dark][1])) << "at half opacity it stands closer to the page";
    }
}

// A divider in the tertiary label colour is one plain line of it, drawn otherwise on a dark
// page than on a light one.
TEST_F(RendererTest, ADividerInAColourIsOneLineOfThatColourInThePagesAppearance) {
    QColor line[2];
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const Element view = VStack({Divider().foregroundStyle({Color::Kind::tertiary})}, 0).frame(60, 20).padding(10);
        const QImage shot = shotOf(view, "Divider", 80, 40, dark, dark ? "tertiary-divider-dark" : "tertiary-divider-light");
        const QColor page = shot.pixelColor(2, 2);
        // Counts the rows in which the middle column differs from the page. A frame line in Qt's
        // sunken style has a dark and a light row and would give 2; a divider that is not drawn
        // gives 0, in which case no colour is noted either.
        int rows = 0;
        for (int y = 0; y < shot.height(); ++y)
            if (shot.pixelColor(40, y) != page) {
                ++rows;
                line[dark] = shot.pixelColor(40, y);
            }
        EXPECT_EQ(rows, 1) << "one line, not a sunken pair";
    }
    EXPECT_NE(line[0], line[1]) << "the line follows the appearance";
}

// Each standard hue draws as a colour of its own, in the dark appearance its dark variant.
TEST_F(RendererTest, TheStandardHuesAreColoursOfTheirOwnThatFollowTheAppearance) {
    const Color hues[] = {Color::red(),  Color::orange(), Color::yellow(), Color::green(),  Color::teal(),
                          Color::blue(), Color::indigo(), Color::pink(),   Color::purple(), Color::brown()};
    std::vector<QColor> drawn[2];
    for (const bool dark : {false, true}) {
        std::vector<Element> swatches;
        for (const Color& hue : hues) swatches.push_back(ZStack({}).frame(20, 20).style("fill", hue));
        // Ten swatches of 20 points and a padding of 10 on both sides fill the 220 points, so the
        // middle of swatch i is again at 20 + 20 × i.
        const QImage shot = shotOf(HStack(std::move(swatches), 0).padding(10), "Hues", 220, 40, dark, dark ? "standard-hues-dark" : "standard-hues-light");
        for (std::size_t i = 0; i < std::size(hues); ++i) drawn[dark].push_back(shot.pixelColor(20 + 20 * int(i), 20));
    }
    for (std::size_t i = 0; i < std::size(hues); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(drawn[0][i].hsvSaturation(), 80) << "a hue, not a grey";
        EXPECT_NE(drawn[0][i], drawn[1][i]) << "the dark appearance has its own variant";
        // Each hue is compared with all those before it, which covers every pair once. Two names
        // that had been given the same colour are caught, and the message tells which.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(drawn[0][i], drawn[0][j]) << j;
    }
    // Teal lies between green and blue, indigo between blue and purple.
    EXPECT_GT(drawn[0][4].hsvHue(), drawn[0][3].hsvHue());
    // The indices follow the list above: 3 is green, 4 teal, 5 blue, 6 indigo and 8 purple. The
    // hue is an angle that grows from green over blue to purple, so the places in between can be
    // checked as an order without fixing exact colours.
    EXPECT_LT(drawn[0][4].hsvHue(), drawn[0][5].hsvHue());
    EXPECT_GT(drawn[0][6].hsvHue(), drawn[0][5].hsvHue());
    EXPECT_LT(drawn[0][6].hsvHue(), drawn[0][8].hsvHue());
}

TEST_F(RendererTest, ALabelOfTwoViewsDrawsItsIconBeforeItsTitleUnlessItsStyleDropsOne) {
    struct Case {
        const char* name;
        std::optional<std::string> style;
        bool icon, title;
    };
    for (const Case& c : {Case{"both", std::nullopt, true, true}, Case{"title only", "titleOnly", false, true}, Case{"icon only", "iconOnly", true, false}}) {
        SCOPED_TRACE(c.name);
        // The label is made of two free views and not of a title and a symbol name. The style has
        // to drop one of them as a whole, since there is no text or icon property that could
        // simply be left empty.
        Element label = Label(Text(std::string("Expiring")).accessibilityIdentifier("title"),
                              ZStack({}).frame(16, 16).style("fill", Color::rgb(0x00a000)).accessibilityIdentifier("icon"));
        Window window(VStack({c.style ? label.style("labelStyle", *c.style) : label}).padding(10), "Label");
        window.resize(200, 60);
        window.show();
        settle();
        keepShot(window.widget()->grab().toImage(), (std::string("label-") + (c.style ? *c.style : "both")).c_str());
        QWidget* icon = window.widget()->findChild<QWidget*>("icon");
        QWidget* title = window.widget()->findChild<QWidget*>("title");
        // A dropped part may be missing from the tree or merely hidden, and both count as not
        // shown.
        EXPECT_EQ(icon && icon->isVisible(), c.icon);
        EXPECT_EQ(title && title->isVisible(), c.title);
        if (c.icon && c.title) {
            EXPECT_LT(icon->mapTo(window.widget(), QPoint()).x(), title->mapTo(window.widget(), QPoint()).x()) << "the icon comes first";
            // Halving the two middles lets them differ by a pixel from rounding: 20 and 21 both
            // give 10.
            EXPECT_EQ(icon->mapTo(window.widget(), icon->rect().center()).y() / 2, title->mapTo(window.widget(), title->rect().center()).y() / 2)
                << "centred on one line";
        }
    }
}

TEST_F(RendererTest, AColumnAlignedOnACustomAlignmentLinesUpItsViewsGuides) {
    // The alignment is identified by the type FirstGuide, and its default value of 0 applies to
    // any view that states no guide. For the second view that is its leading edge.
    const CustomHorizontalAlignment& guide = CustomHorizontalAlignment::of<FirstGuide>();
    // The first view's guide lies 30 points into it; the second's is its leading edge.
    Window window(VStack({ZStack({}).frame(60, 10).style("fill", Color::rgb(0xff0000)).accessibilityIdentifier("first").alignmentGuide(guide, [](ViewDimensions) {
                              return 30.0;
                          }),
                          ZStack({}).frame(40, 10).style("fill", Color::rgb(0x0000ff)).accessibilityIdentifier("second")},
                         4, guide)
                      .padding(10),
                  "Guides");
    window.resize(160, 60);
    window.show();
    settle();
    keepShot(window.widget()->grab().toImage(), "custom-alignment");
    QWidget* first = window.widget()->findChild<QWidget*>("first");
    QWidget* second = window.widget()->findChild<QWidget*>("second");
    ASSERT_TRUE(first && second);
    // The first view's guide lies 30 points in and the second one's at 0, so the second view has
    // to start 30 points to the right of the first. Aligned by their leading edges alone, both
    // would start at the same place.
    const int firstGuide = first->mapTo(window.widget(), QPoint()).x() + 30;
    const int secondGuide = second->mapTo(window.widget(), QPoint()).x();
    EXPECT_EQ(firstGuide, secondGuide) << "the guides meet";
    EXPECT_GT(secondGuide, first->mapTo(window.widget(), QPoint()).x()) << "the second view starts inside the first";
}

// A view that states no guide of its own takes the one a view inside it states, where that view
// lies in it: a line under a row starts where the row's title starts, past its icon.
TEST_F(RendererTest, AColumnAlignedOnACustomAlignmentLinesUpAGuideAViewInsideStates) {
    const CustomHorizontalAlignment& guide = CustomHorizontalAlignment::of<FirstGuide>();
    const auto atLeading = [](ViewDimensions) { return 0.0; };
    // The row states no guide itself. Its title begins after an icon of 24 points and a spacing of
    // 8, so the guide that is passed up to the row lies at 32, and not at the 0 the title states
    // within itself.
    Element row = HStack({ZStack({}).frame(24, 24).style("fill", Color::rgb(0xff0000)),
                          ZStack({}).frame(60, 10).style("fill", Color::rgb(0x00a000)).accessibilityIdentifier("title").alignmentGuide(guide, atLeading)},
                         8);
    Element line = ZStack({}).frame(80, 10).style("fill", Color::rgb(0x0000ff)).accessibilityIdentifier("line").alignmentGuide(guide, atLeading);
    Window window(VStack({row, line}, 4, guide).padding(10), "Inner guides");
    window.resize(160, 80);
    window.show();
    settle();
    keepShot(window.widget()->grab().toImage(), "custom-alignment-inner-guide");
    QWidget* title = window.widget()->findChild<QWidget*>("title");
    QWidget* shown = window.widget()->findChild<QWidget*>("line");
    ASSERT_TRUE(title && shown);
    EXPECT_EQ(shown->mapTo(window.widget(), QPoint()).x(), title->mapTo(window.widget(), QPoint()).x()) << "the line starts at the title";
    // The exact start is 10 + 24 + 8 = 42 or more. This rules out that the two met at the row's
    // leading edge, which would satisfy the equality above just as well.
    EXPECT_GE(title->mapTo(window.widget(), QPoint()).x(), 10 + 24 + 8) << "past the icon and the row's spacing";
}

TEST_F(RendererTest, AReverseMaskCutsItsViewOutOfTheViewPartlyWherePartlyOpaque) {
    struct Case {
        const char* name;
        Element mask;
        int cut;  // the red left at the bottom trailing corner, out of 255
    };
    // The mask is 20 points large and lies at the bottom trailing corner of the 40 point view. An
    // opacity of 0x80, 128 of 255, takes away about half and leaves 127 of red. The geometry
    // reader has to be given the view's own size: half of 40 is both its circle's size and its
    // offset.
    const Case cases[] = {
        {"a circle at the bottom trailing corner", ZStack({}).frame(20, 20).style("circleFill", Color::rgb(0x000000)), 0},
        {"an empty mask", Element(), 255},
        {"a half transparent mask", ZStack({}).frame(20, 20).style("fill", Color::custom(0x00000080)), 127},
        {"a rectangle with corners of their own width and height",
         ZStack({}).frame(20, 20).style("fill", Color::rgb(0x000000)).style("cornerSize", std::pair{10.0, 4.0}), 0},
        {"a circle placed by a geometry reader for the view's size", GeometryReader([](GeometryProxy size) {
             return ZStack({}).frame(size.width / 2, size.height / 2).style("circleFill", Color::rgb(0x000000)).offset(size.width / 2, size.height / 2);
         }),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A red square cut over a blue one: where the red goes, the blue shows.
        Element red = ZStack({}).frame(40, 40).style("fill", Color::rgb(0xff0000)).reverseMask(Alignment{HorizontalAlignment::trailing, VerticalAlignment::bottom}, c.mask);
        // With a padding of 10 the view covers 10 to 49 and the mask 30 to 49. So (40, 40) is the
        // middle of the mask, (15, 15) is far from it, and (30, 30) is the corner of the mask's
        // square, which a circle or a rounded corner leaves uncut.
        const QImage shot = shotOf(ZStack({ZStack({}).frame(40, 40).style("fill", Color::rgb(0x0000ff)), red}).padding(10), "Reverse mask", 60, 60, false,
                                   c.cut == 0 ? "reverse-mask-circle" : nullptr);
        EXPECT_EQ(shot.pixelColor(15, 15), QColor(0xff, 0, 0)) << "the view outside the mask";
        EXPECT_NEAR(shot.pixelColor(40, 40).red(), c.cut, 3) << "inside the mask";
        EXPECT_NEAR(shot.pixelColor(40, 40).blue(), 255 - c.cut, 3) << "what is behind shows through";
        // Only the cases that cut fully have rounded shapes. The half transparent one is a plain
        // square that does reach this pixel, and the empty one cuts nothing anyway.
        if (c.cut == 0) EXPECT_GE(shot.pixelColor(30, 30).red(), 250) << "rounded: the mask's bounding corner is not cut";
    }
}

TEST_F(RendererTest, AnEditMenuOpensWhenTheViewIsHeldAndItsCopyTakesTheCopyKeys) {
    auto copies = std::make_shared<int>(0);
    Window window(VStack({TextField("Other", Binding<std::string>::constant("")),
                          Text("Code").padding(10).accessibilityIdentifier("code").editMenu({Button("Copy", [copies] { ++*copies; })})}),
                  "Edit menu");
    window.resize(200, 100);
    window.show();
    settle();
    QWidget* code = window.widget()->findChild<QWidget*>("code");
    ASSERT_NE(code, nullptr);
    EXPECT_NE(code->contextMenuPolicy(), Qt::CustomContextMenu) << "an edit menu is not a context menu";
    // Held down: the menu shows; its "Copy" copies.
    PopupChooser chooser("Copy", "edit-menu");
    // The chooser is already waiting when the press is sent. The press is left without a release,
    // and the wait below gives the view the time it needs to count it as held.
    std::vector<std::string>& shown = chooser.shown;
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, code->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(code, &press);
    EXPECT_TRUE(settleUntil([&] { return !shown.empty(); })) << "no menu opened";
    QMouseEvent release(QEvent::MouseButtonRelease, at, code->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(code, &release);
    EXPECT_EQ(shown, std::vector<std::string>{"Copy"});
    // The command may run a little after the menu has closed, so it is waited for. Exactly 1 is
    // asked for, as a command run twice would copy twice.
    EXPECT_TRUE(settleUntil([&] { return *copies == 1; }));
    // A short click opens nothing.
    shown.clear();
    // Press and release follow each other with no event loop in between, so no time passes for the
    // hold. The timer started by the press has to be stopped by the release, or a menu would still
    // open during the settle.
    QApplication::sendEvent(code, &press);
    QApplication::sendEvent(code, &release);
    settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The copy keys run "Copy" while the focus is in the view, not while it is elsewhere.
    window.widget()->activateWindow();
    ASSERT_TRUE(settleUntil([&] { return window.widget()->isActiveWindow(); }));
    // Gives the focus to a view and sends it the copy keys the way a real key press arrives: the
    // shortcuts are asked first, and only when none of them takes it does the key go to the
    // focused widget.
    auto pressCopyKeys = [&](QWidget* focus) {
        focus->setFocus();
        settle();
        QWidget* to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr);
        if (!qt_sendShortcutOverrideEvent(to, 0, Qt::Key_C, Qt::ControlModifier, "c", false, 1)) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
            QApplication::sendEvent(to, &down);
        }
        settle();
    };
    pressCopyKeys(window.widget()->findChild<QLineEdit*>());
    EXPECT_EQ(*copies, 1) << "the field's own copy";
    // A plain text takes no focus by itself, so it is allowed to here. Its copy then has to be
    // found because the focus lies in the view, while the same keys a moment ago belonged to the
    // text field.
    code->setFocusPolicy(Qt::StrongFocus);
    pressCopyKeys(code);
    EXPECT_EQ(*copies, 2);
}

TEST_F(RendererTest, AViewTypeInAContextMenuIsAnItemThatRunsItsButton) {
    struct CopyPassword {
        std::shared_ptr<int> copies;
        Element body(Context&) const {
            // The pointer is copied into the closure under the same name. Capturing this instead
            // would refer to a view value that need not exist any more when the menu item is
            // chosen.
            return Button("Copy Password", [copies = copies] { ++*copies; });
        }
    };
    auto copies = std::make_shared<int>(0);
    Window window(VStack({Text("Row").accessibilityIdentifier("row").contextMenu({Element(CopyPassword{copies})})}), "Menu view");
    window.resize(200, 100);
    window.show();
    settle();
    QWidget* row = window.widget()->findChild<QWidget*>("row");
    ASSERT_NE(row, nullptr);
    // The menu holds a view type and not a button, so its body has to be evaluated to find the
    // title and the action. An item made from the outer element alone would have neither.
    EXPECT_EQ(openContextMenu(row, "Copy Password"), std::vector<std::string>{"Copy Password"});
    EXPECT_EQ(*copies, 1);
}

TEST_F(RendererTest, ANewTextUnderTheNumericTransitionMovesInAnimatedAndOnlyThere) {
    struct Counter {
        bool animated;
        Element body(Context& cx) const {
            auto count = cx.state<int>("count", 1);
            Element shown = Text(std::to_string(count.get()) + "000").accessibilityIdentifier("count");
            // The animation is tied to the count, so it applies when that value changes and not to
            // updates for other reasons. The style only says how the new text comes in; without
            // the animation, it has nothing to run on.
            if (animated) shown = shown.animation(count.get()).style("contentTransition", std::string("numericText"));
            return VStack({shown.font(Font::system(30)), Button("Next", [count] { count.set(count.get() + 1); }).accessibilityIdentifier("next")}).padding(10);
        }
    };
    for (const bool animated : {true, false}) {
        SCOPED_TRACE(animated ? "animated" : "plain");
        Window window(Counter{animated}, "Counter");
        window.resize(160, 120);
        window.show();
        settle();
        QWidget* count = window.widget()->findChild<QWidget*>("count");
        ASSERT_NE(count, nullptr);
        const QImage before = count->grab().toImage();
        // Lets a given time pass while events are handled, so that timers fire and the widget
        // repaints. The pictures have to be taken at chosen moments, which waiting for the window
        // to come to rest would not allow.
        auto wait = [](int milliseconds) {
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
        };
        window.widget()->findChild<QPushButton*>("next")->click();
        // The second picture is taken about 120 milliseconds after the click and the third about
        // 520 after it. The transition has to be under way at the first of these moments and over
        // at the second.
        wait(120);
        const QImage during = count->grab().toImage();
        wait(400);
        const QImage after = count->grab().toImage();
        if (animated) keepShot(during, "numeric-transition-midway");
        EXPECT_NE(before, after) << "the new text is shown";
        // In the animated case the middle picture must differ from both others. In the plain case
        // the new text is there at once, so the middle one equals the last, and the expression is
        // false as expected.
        EXPECT_EQ(during != after && during != before, animated) << "midway the old text goes out as the new one comes in";
    }
}

// A child window is a frameless window of the window presenting it, at the frame it is given
// (the vertical axis pointing up from the screen's bottom), over that window's content, which
// keeps its layout; it goes when its flag turns false.
TEST_F(RendererTest, AChildWindowStandsAtItsFrameOverItsWindowUntilItsFlagGoesFalse) {
    struct Presenter {
        ChildWindowFrame frame;
        Element body(Context& cx) const {
            auto showing = cx.state<bool>("showing", false);
            return VStack({Button(showing.get() ? "Hide" : "Show", [showing] { showing.set(!showing.get()); })
                               .accessibilityIdentifier("toggle")
                               .childWindow(showing.binding(), [] { return Text("In the child window"); }, frame),
                           Text("Below").accessibilityIdentifier("below")});
        }
    };
    // The frame's vertical place counts from the bottom of the screen up to the child's bottom
    // edge. With H - 300 - 120 its top edge lies 300 points below the top of the screen, whatever
    // the height H, which gives the rectangle at (100, 300) checked below.
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    Window window(Presenter{{100, double(screenHeight - 300 - 120), 200, 120}}, "Child");
    window.resize(260, 120);
    window.show();
    settle();
    auto* below = window.widget()->findChild<QLabel*>("below");
    ASSERT_TRUE(below);
    const QRect belowAt = below->geometry();
    EXPECT_FALSE(window.widget()->window()->findChild<QDialog*>("ChildWindow"));
    window.widget()->findChild<QPushButton*>("toggle")->click();
    QDialog* child = nullptr;
    // The window is searched for from the presenting window and may take a moment to appear. The
    // pointer is refreshed in each round and is kept once the window is visible.
    ASSERT_TRUE(settleUntil([&] {
        child = window.widget()->window()->findChild<QDialog*>("ChildWindow");
        return child && child->isVisible();
    }));
    EXPECT_TRUE(child->isWindow());
    EXPECT_EQ(child->parentWidget()->window(), window.widget()->window());
    EXPECT_EQ(child->geometry(), QRect(100, 300, 200, 120));
    QLabel* shownText = child->findChild<QLabel*>();
    ASSERT_TRUE(shownText);
    EXPECT_EQ(shownText->text(), "In the child window");
    EXPECT_EQ(below->geometry(), belowAt) << "the window's own content keeps its place";
    // Attached: it moves with its window, and a render keeps it there.
    QWidget* parentWindow = window.widget()->window();
    // The parent moves by 30 and 20, so the child has to go from (100, 300) to (130, 320).
    parentWindow->move(parentWindow->pos() + QPoint(30, 20));
    settle();
    EXPECT_EQ(child->geometry(), QRect(130, 320, 200, 120));
    // The view still names the old frame. A render that simply applied it again would throw the
    // child back to (100, 300), so a frame that has not changed must not be set a second time.
    window.renderer().render();
    settle();
    EXPECT_EQ(child->geometry(), QRect(130, 320, 200, 120));
    window.widget()->findChild<QPushButton*>("toggle")->click();
    EXPECT_TRUE(settleUntil([&] {
        QDialog* shown = window.widget()->window()->findChild<QDialog*>("ChildWindow");
        // The child may be deleted or only hidden when its flag goes, so either one ends the wait.
        return !shown || !shown->isVisible();
    })) << "it goes with its flag";
}

// A popover stands beside the view presenting it, its arrow pointing at the edge its options
// name (the other side when the screen has no room there); Escape closes it; only a detachable
// one is dragged away into a window of its own.
TEST_F(RendererTest, APopoverStandsBesideItsViewAtItsArrowsEdgeAndOnlyADetachableOneIsDraggedAway) {
    struct Presenter {
        PopoverOptions options;
        Element body(Context& cx) const {
            auto showing = cx.state<bool>("showing", false);
            return VStack({Spacer(),
                           Button("Edit", [showing] { showing.set(true); })
                               .accessibilityIdentifier("anchor")
                               .popover(showing.binding(), [] { return Text("Inside the popover").frame(200, 120); }, options),
                           Text(showing.get() ? "open" : "closed").accessibilityIdentifier("state"), Spacer()});
        }
    };
    struct Case {
        const char* name;
        PopoverOptions options;
        int windowTop;        // from the top of the screen's room
        Qt::Edge standsOn;    // the anchor's side the popover takes
    } cases[] = {
        {"above", {Edge::top, false}, 300, Qt::TopEdge},
        {"below", {Edge::bottom, false}, 300, Qt::BottomEdge},
        {"no room above", {Edge::top, false}, 0, Qt::BottomEdge},
        {"detachable", {Edge::top, true}, 300, Qt::TopEdge},
    };
    // The room left free by panels and docks is used, because a popover has to stay within it too.
    // The window's distances in the cases are counted from its top.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window(Presenter{c.options}, "Popover");
        window.resize(260, 120);
        // At a distance of 0 there is no room for a popover of 120 points above the button, so it
        // has to change to the lower side. At 300 there is room on both sides, and the options
        // decide.
        window.widget()->window()->move(room.left() + 20, room.top() + c.windowTop);
        window.show();
        settle();
        auto* state = window.widget()->findChild<QLabel*>("state");
        ASSERT_TRUE(state);
        auto showing = [state] { return state->text() == "open"; };
        window.widget()->findChild<QPushButton*>("anchor")->click();
        QDialog* popover = nullptr;
        ASSERT_TRUE(settleUntil([&] {
            popover = window.widget()->window()->findChild<QDialog*>("Popover");
            return popover && popover->isVisible();
        }));
        settle();
        EXPECT_EQ(popover->windowType(), Qt::Popup) << "it goes when the person clicks elsewhere";
        QWidget* anchor = window.widget()->findChild<QWidget*>("anchor");
        ASSERT_TRUE(anchor);
        const QRect at(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        const QRect shown = popover->geometry();
        // QRect::bottom() is the last row inside, so one is added to get the edge itself. The
        // popover has to touch the view without a gap and without covering it, because its arrow
        // is part of its window.
        if (c.standsOn == Qt::TopEdge) EXPECT_EQ(shown.bottom() + 1, at.top());
        else EXPECT_EQ(shown.top(), at.bottom() + 1);
        // Half sizes are rounded, so the two middles may lie a point apart.
        EXPECT_LE(std::abs(shown.center().x() - at.center().x()), 1) << "centred on its view";
        // The arrow's tip, on the edge facing the view, is part of the window; the corners
        // beside it are not.
        const QPoint tip(at.center().x() - shown.left(), c.standsOn == Qt::TopEdge ? shown.height() - 1 : 0);
        // The window's shape is cut by a mask. The tip is looked for in the outermost row on the
        // side of the view, where only the arrow reaches; the corner of that same row has to be
        // outside the mask, or the popover would be a plain rectangle.
        EXPECT_TRUE(popover->mask().contains(tip));
        EXPECT_FALSE(popover->mask().contains(QPoint(0, tip.y())));

        // A drag on its background.
        const QPoint from = popover->mapToGlobal(QPoint(4, shown.height() / 2));
        // Positions are kept on the screen and turned into the popover's own just before each
        // event is sent. The popover may have moved under the pointer since the last one, and
        // fixed local positions would then describe another movement.
        auto mouse = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
            QMouseEvent event(type, popover->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(popover, &event);
        };
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, from + QPoint(40, 30), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, from + QPoint(40, 30), Qt::NoButton);
        settle();
        EXPECT_TRUE(popover->isVisible());
        // As a popup the window closes at a click elsewhere. Dragged away it has to change into
        // another kind of window, which stays; the two sides of the comparison cover both options
        // at once.
        EXPECT_EQ(popover->windowType() == Qt::Popup, !c.options.detachable) << "dragged away into a window of its own";
        // (A window of its own may take a frame from the window system: a few pixels.)
        if (c.options.detachable) EXPECT_LE((popover->pos() - (shown.topLeft() + QPoint(40, 30))).manhattanLength(), 6) << "where it was dragged";
        else EXPECT_EQ(popover->geometry(), shown) << "a popover that does not detach stays";
        EXPECT_TRUE(showing());

        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The key is sent after the drag, so it reaches the attached popover in three cases and
        // the one that was dragged away in the last. Both have to answer by turning the flag off.
        QApplication::sendEvent(popover, &escape);
        EXPECT_TRUE(settleUntil([&] { return !showing(); })) << "Escape dismisses it";
    }
}

TEST_F(RendererTest, APopoverShownAsAPullDownMenuOpensBelowItsViewAndClosesByItselfWhenAnItemIsChosen) {
    struct Cell {
        std::shared_ptr<int> copies;
        Element body(Context& cx) const {
            auto showing = cx.state<bool>("showing", false);
            // The popover's content is a single button that is marked to be shown as a menu. The
            // button's closure copies the pointer once more, because it is kept by the menu and
            // runs after the content was built.
            return VStack({Text("Password").accessibilityIdentifier("text").onTapGesture([showing] { showing.set(true); }).popover(showing.binding(), [copies = copies] {
                               return Button("Copy Password", [copies] { ++*copies; }).style("pullDownMenu", true);
                           }),
                           Text(showing.get() ? "open" : "closed").accessibilityIdentifier("state")})
                .padding(10);
        }
    };
    auto copies = std::make_shared<int>(0);
    Window window(Cell{copies}, "Pull-down");
    window.resize(200, 100);
    window.show();
    settle();
    QWidget* text = window.widget()->findChild<QWidget*>("text");
    ASSERT_NE(text, nullptr);
    // The chooser starts looking before the tap is sent. If the menu ran its own event loop while
    // it is open, code placed after the tap would not get its turn until the menu had closed.
    PopupChooser chooser("Copy Password", "pull-down-menu");
    const std::vector<std::string>& shown = chooser.shown;
    const QPoint& menuAt = chooser.at;
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, text->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, text->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(text, &press);
    QApplication::sendEvent(text, &release);
    ASSERT_TRUE(settleUntil([&] { return !shown.empty(); })) << "no menu opened";
    EXPECT_EQ(shown, std::vector<std::string>{"Copy Password"});
    // The menu's top is compared with the view's lower edge on the screen. One point less is
    // accepted, so a menu that shares its first row with the view's last one still counts as
    // below.
    EXPECT_GE(menuAt.y(), text->mapToGlobal(QPoint(0, text->height())).y() - 1) << "below the view";
    EXPECT_TRUE(settleUntil([&] { return *copies == 1; })) << "the chosen item ran";
    QLabel* state = window.widget()->findChild<QLabel*>("state");
    ASSERT_NE(state, nullptr);
    // Nothing in the view sets the flag back: the button only copies. The closing of the menu has
    // to write false into the binding, or the next tap would set a flag that is already on and
    // open nothing.
    EXPECT_TRUE(settleUntil([&] { return state->text() == "closed"; })) << "closing the menu dismissed the popover";
    // The content must be shown as a menu and nothing else. An empty popover dialog left behind
    // the menu would be found here.
    EXPECT_EQ(window.widget()->window()->findChildren<QDialog*>().size(), 0) << "no popover window";
}
