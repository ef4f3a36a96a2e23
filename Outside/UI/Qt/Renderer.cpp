#include "Outside/UI/Qt/Renderer.h"
#include "Outside/UI/Qt/_ChildWindow.h"
#include "Outside/UI/Qt/_LayerPainting.h"
#include "Outside/UI/Qt/_TokenFieldEditor.h"
#include "Outside/UI/ViewThatFits.h"

#include "Outside/UI/HeldModifierKeys.h"
#include "Outside/UI/ColorScheme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QMimeData>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QShortcut>
#include <QStyleHints>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QCheckBox>
#include <QRadioButton>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGraphicsEffect>
#include <QImage>
#include <QTransform>
#include <QGridLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QCompleter>
#include <QStringListModel>
#include <QAbstractItemView>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>
#include <QGuiApplication>
#include <xcb/xcb.h>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <array>
#include <cmath>
#include <set>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "Outside/UI/DeleteCommand.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/InvertedMask.h"
#include "Outside/UI/ForeignWindow.h"
#include "Outside/UI/LayerView.h"
#include "Outside/UI/LazyVGrid.h"
#include "Outside/UI/PreferredFont.h"
#include "Outside/UI/Pressing.h"
#include "Outside/UI/RoleButton.h"
#include "Outside/UI/SceneStorage.h"
#include "Outside/UI/SelectionPrimaryAction.h"
#include "Outside/UI/TextFormat.h"
#include "Outside/UI/TextLinkRun.h"
#include "Outside/UI/TextSelectionBinding.h"
#include "Outside/UI/TextStyleRun.h"
#include "Outside/UI/TextWeightRun.h"
#include "Outside/UI/ViewRepresentable.h"
#include "Outside/UI/Qt/_ToolkitViewEmbedding.h"

namespace outside::ui::qt {

const std::set<std::string>& renderedStyleHints() {
    static const std::set<std::string> names = {
        "accessibilityHint", "accessibilityTraits", "alignmentGuide", "animation", "alternatingRowBackgrounds", "aspectRatio", "axis", "deleteDisabled", "minimumLineCount", "submitsOnReturn", "backgroundColor", "badge", "badgeProminence",
        "bitmap", "blendMode", "buttonStyle", "circleFill", "clipShape", "contentTransition", "contentTransitionCountsDown", "continuousCorners", "controlSize", "cornerRadii", "cornerRadius", "cornerSize", "customLayout", "cropRect", "fill", "firstRowHeightTemplate", "fixedSize", "foreignWindow", "foregroundRuns", "geometryReader", "glyphCutOut", "horizontalAlignment", "horizontalAlignmentGuide", "horizontalStandardGuide", "hostedView", "imageScale", "includesInternalSymbols",
        "interactiveDismissDisabled", "interpolation", "invertedMask", "isEditable", "lazyVGridColumns", "labelStyle", "labeledContentSpacing", "labelsHidden", "layoutPriority", "linkRuns", "listRowBackground",
        "listRowSeparator", "listRowSeparatorLeading", "listRowSeparatorTrailing", "listStyle", "toolkitView", "windowSlot",
        "menuIndicator", "menuPrimaryAction", "minLength", "multilineTextAlignment", "offset", "presentationSizing", "privacySensitive", "pullDownMenu", "progressRing", "progressViewStyle", "readableWidth", "renderingMode", "resizable", "rotationRadians", "rowHeight",
        "safeAreaPadding", "scaleEffect", "scrollContentBackground", "scrollContentHeightReport", "scrollDisabled", "scrollOffsetReport", "searchField", "selected", "selectionPrimaryAction",
        "shadow", "showsIndicators", "strokeBorder", "strokeCentred", "strokeEdges", "strokeWidth", "styleRuns", "symbolEffect", "symbolEffectSpeed", "symbolEffectValue", "textSelection", "textSelectionBinding", "textSelectionRange", "textFieldStyle", "tint", "tokenField", "toolbarPlacement",
        "verticalCompressionResistancePriority", "verticalHuggingPriority", "verticalStandardGuide", "viewThatFits", "weightRuns", "zIndex",
    };
    return names;
}

QKeySequence keySequenceFor(const KeyboardShortcut& s) {
    int mods = 0;
    if (int(s.modifiers) & int(EventModifiers::command)) mods |= Qt::CTRL;
    if (int(s.modifiers) & int(EventModifiers::shift)) mods |= Qt::SHIFT;
    if (int(s.modifiers) & int(EventModifiers::option)) mods |= Qt::ALT;
    if (int(s.modifiers) & int(EventModifiers::control)) mods |= Qt::META;
    QString key;
    if (s.key == "return") key = "Return";
    else if (s.key == "escape") key = "Esc";
    else if (s.key == "delete") key = "Backspace";
    else key = QString::fromStdString(s.key).toUpper();
    QKeySequence base(key);
    if (base.isEmpty()) return {};
    return QKeySequence(base[0].key() | Qt::KeyboardModifiers(mods));
}

namespace {

bool transparent(Kind k) { return k == Kind::view || k == Kind::group || k == Kind::forEach || k == Kind::timeline; }

QString qs(const std::string& s) { return QString::fromStdString(s); }

bool isCommand(const Node& n) { return n.kind == Kind::button || n.kind == Kind::link; }

// A command's name without the ellipsis that says it asks for more before it acts.
std::string commandName(std::string title) {
    for (std::string_view mark : {std::string_view("\u2026"), std::string_view("...")})
        if (title.ends_with(mark)) {
            title.resize(title.size() - mark.size());
            break;
        }
    while (!title.empty() && title.back() == ' ') title.pop_back();
    return title;
}

// The names of the commands a menu's items offer (shown and enabled), its sections' included.
void offeredCommands(const std::vector<std::shared_ptr<Node>>& items, std::set<std::string>& names) {
    for (const auto& item : items) {
        const Node& n = *item;
        if (transparent(n.kind) || n.kind == Kind::section) offeredCommands(n.children, names);
        else if (isCommand(n) && n.isEnabled() && !n.isHidden()) names.insert(commandName(n.text));
    }
}

// A text of the renderer's own (a field's default prompt), looked up by its key in the string
// tables of the view it stands in, as a view's own text built from a key is.
QString ownText(const char* key, const Node& n) {
    return qs(formatText(TextContent{key, {}, {}, std::nullopt, /*verbatim=*/false}, n.env));
}

// The lines a text may take, as the widgets count them: a limit beyond what an int holds is
// no limit in effect, the most lines an int counts.
std::optional<int> shownLineLimit(std::optional<std::int64_t> limit) {
    if (!limit) return std::nullopt;
    return int(std::clamp<std::int64_t>(*limit, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Whether the page the colour is drawn on is a dark one (the dark appearance).
bool onDarkPage(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

// A standard hue in the appearance of the page it is drawn on (a dark window colour: the
// dark appearance), as 0xRRGGBB: light, then dark.
QColor standardHue(Color::Kind kind, const QPalette& palette) {
    static const std::map<Color::Kind, std::pair<QRgb, QRgb>> hues{
        {Color::Kind::red, {0xff3b30, 0xff453a}},    {Color::Kind::orange, {0xff9500, 0xff9f0a}}, {Color::Kind::yellow, {0xffcc00, 0xffd60a}},
        {Color::Kind::green, {0x34c759, 0x30d158}},  {Color::Kind::teal, {0x30b0c7, 0x40c8e0}},   {Color::Kind::blue, {0x007aff, 0x0a84ff}},
        {Color::Kind::accent, {0x007aff, 0x0a84ff}}, {Color::Kind::indigo, {0x5856d6, 0x5e5ce6}}, {Color::Kind::pink, {0xff2d55, 0xff375f}},
        {Color::Kind::purple, {0xaf52de, 0xbf5af2}}, {Color::Kind::brown, {0xa2845e, 0xac8e68}},  {Color::Kind::gray, {0x8e8e93, 0x8e8e93}},
    };
    const auto& [light, dark] = hues.at(kind);
    return QColor(onDarkPage(palette) ? dark : light);
}

QColor colorBeforeOpacity(const Color& c, const QPalette& palette) {
    switch (c.kind) {
    case Color::Kind::primary: return palette.color(QPalette::WindowText);
    case Color::Kind::secondary: return QColor(0x80, 0x80, 0x80);
    case Color::Kind::tertiary: {
        // A bluish grey at 30%: dark on a light page, light on a dark one.
        QColor ink = onDarkPage(palette) ? QColor(0xeb, 0xeb, 0xf5) : QColor(0x3c, 0x3c, 0x43);
        ink.setAlphaF(0.3);
        return ink;
    }
    case Color::Kind::unemphasizedSelectedContentBackground: return onDarkPage(palette) ? QColor(0x46, 0x46, 0x46) : QColor(0xdc, 0xdc, 0xdc);
    case Color::Kind::accent:
    case Color::Kind::blue:
    case Color::Kind::red:
    case Color::Kind::green:
    case Color::Kind::orange:
    case Color::Kind::yellow:
    case Color::Kind::gray:
    case Color::Kind::teal:
    case Color::Kind::indigo:
    case Color::Kind::pink:
    case Color::Kind::purple:
    case Color::Kind::brown: return standardHue(c.kind, palette);
    case Color::Kind::white: return Qt::white;
    case Color::Kind::black: return Qt::black;
    case Color::Kind::clear: return Qt::transparent;
    case Color::Kind::background: return palette.color(QPalette::Window);
    case Color::Kind::custom: {
        const std::uint32_t rgba = c.sRGBA();
        return QColor((rgba >> 24) & 0xff, (rgba >> 16) & 0xff, (rgba >> 8) & 0xff, rgba & 0xff);
    }
    case Color::Kind::separator: {
        // A tenth of the foreground: dark on a light page, light on a dark one.
        QColor ink = palette.color(QPalette::WindowText);
        ink.setAlphaF(0.1);
        return ink;
    }
    case Color::Kind::systemFill:
    case Color::Kind::secondarySystemFill:
    case Color::Kind::tertiarySystemFill:
    case Color::Kind::quaternarySystemFill:
    case Color::Kind::quinarySystemFill: {
        // Greys at falling opacity, stronger on a dark page (whose window colour is dark)
        // than on a light one, whatever the foreground.
        const bool dark = onDarkPage(palette);
        static constexpr double light[] = {0.20, 0.16, 0.12, 0.08, 0.05};
        static constexpr double darker[] = {0.36, 0.32, 0.24, 0.18, 0.12};
        const std::size_t level = std::size_t(c.kind) - std::size_t(Color::Kind::systemFill);
        QColor grey(dark ? 0x76 : 0x78, dark ? 0x76 : 0x78, 0x80);
        grey.setAlphaF(dark ? darker[level] : light[level]);
        return grey;
    }
    case Color::Kind::hierarchicalSecondary:
    case Color::Kind::hierarchicalTertiary:
    case Color::Kind::hierarchicalQuaternary:
    case Color::Kind::hierarchicalQuinary: {
        // The levels of the hierarchy are the foreground at falling opacity.
        const double level = c.kind == Color::Kind::hierarchicalSecondary    ? 0.5
                             : c.kind == Color::Kind::hierarchicalTertiary   ? 0.25
                             : c.kind == Color::Kind::hierarchicalQuaternary ? 0.1
                                                                             : 0.05;
        QColor ink = palette.color(QPalette::WindowText);
        ink.setAlphaF(ink.alphaF() * level);
        return ink;
    }
    }
    return palette.color(QPalette::WindowText);
}

QColor colorOf(const Color& c, const QPalette& palette) {
    QColor color = colorBeforeOpacity(c, palette);
    if (c.opacity != 1) color.setAlphaF(color.alphaF() * std::clamp(c.opacity, 0.0, 1.0));
    return color;
}

// Text styles scale the desktop's own body size, as their point sizes relate to a 13 point body.
QFont fontOf(const Font& f, QFont base) {
    static const double sizes[] = {26, 22, 17, 15, 13, 11, 13, 12, 10, 10, 9};
    const double body = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    base.setPointSizeF(f.size > 0 ? f.size : body * sizes[std::size_t(f.style)] / 13.0);
    QFont::Weight w = QFont::Normal;
    if (f.continuousWeight && f.style != Font::Style::headline) {
        // Between the steps, in proportion: the continuous scale's steps (-0.4 light, 0 regular,
        // 0.23 medium, 0.3 semibold, 0.4 bold, 0.56 heavy) at Qt's 300 to 800.
        static constexpr std::pair<double, double> steps[] = {{-0.4, 300}, {0, 400}, {0.23, 500}, {0.3, 600}, {0.4, 700}, {0.56, 800}};
        const double given = std::clamp(*f.continuousWeight, steps[0].first, steps[5].first);
        double weight = steps[5].second;
        for (std::size_t i = 1; i < std::size(steps); ++i) {
            if (given > steps[i].first) continue;
            const auto [lowAt, low] = steps[i - 1];
            const auto [highAt, high] = steps[i];
            weight = low + (high - low) * (given - lowAt) / (highAt - lowAt);
            break;
        }
        base.setWeight(QFont::Weight(int(std::lround(weight))));
    } else if (f.weight == Font::Weight::heavy) w = QFont::ExtraBold;
    else if (f.style == Font::Style::headline || f.weight == Font::Weight::bold) w = QFont::Bold;
    else if (f.weight == Font::Weight::semibold) w = QFont::DemiBold;
    else if (f.weight == Font::Weight::medium) w = QFont::Medium;
    else if (f.weight == Font::Weight::light) w = QFont::Light;
    if (!f.continuousWeight || f.style == Font::Style::headline) base.setWeight(w);
    if (f.monospaced) base.setFamily("monospace");
    else if (f.rounded) {
        // The desktop's rounded faces where one is installed, else the font as it was.
        QStringList families{"Nunito", "Comfortaa", "M PLUS Rounded 1c", "Varela Round"};
        families.append(base.families().isEmpty() ? QStringList{base.family()} : base.families());
        base.setFamilies(families);
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    // The registry's features as OpenType tags; older Qt versions cannot ask for them, and
    // the text then draws with the font's defaults.
    for (const auto& feature : f.featureSettings) {
        if (feature.type == 6 && feature.selector == 0) base.setFeature(QFont::Tag("tnum"), 1);
        if (feature.type == 35 && feature.selector == 12) base.setFeature(QFont::Tag("ss06"), 1);
    }
#endif
    return base;
}

// Forwards pointer enter/leave (and the window's going inactive, as a leave) and clicks of a
// widget to the node's hover and tap actions; a tap of two counts is a double click (a single
// click then only selects, as in a list).
class PointerFilter final : public QObject {
public:
    PointerFilter(QObject* parent, std::function<void(bool)> hover, std::function<void()> tap, bool doubleTap = false)
        : QObject(parent), hover_(std::move(hover)), tap_(std::move(tap)), doubleTap_(doubleTap) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (hover_ && e->type() == QEvent::Enter) hover_(true);
        // A window that goes inactive ends the hover of whatever the pointer is on.
        if (hover_ && (e->type() == QEvent::Leave || e->type() == QEvent::WindowDeactivate)) hover_(false);
        const QEvent::Type tapEvent = doubleTap_ ? QEvent::MouseButtonDblClick : QEvent::MouseButtonRelease;
        if (tap_ && e->type() == tapEvent && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) tap_();
        return false;
    }

private:
    std::function<void(bool)> hover_;
    std::function<void()> tap_;
    bool doubleTap_ = false;
};

// Tells the graph when a field takes the keyboard focus, so `.focused` bindings and
// focused values follow the desktop's focus.
// With `keptWhileAway`, the field keeps its focus while its window is in the back or a menu is
// open (the desktop gives it back on return), and loses it when the person moves on.
class FocusFilter final : public QObject {
public:
    FocusFilter(QObject* parent, std::function<void(bool)> changed, bool keptWhileAway = false)
        : QObject(parent), changed_(std::move(changed)), keptWhileAway_(keptWhileAway) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) changed_(true);
        if (e->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
            if (!keptWhileAway_ || (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)) changed_(false);
        }
        return false;
    }

private:
    std::function<void(bool)> changed_;
    bool keptWhileAway_;
};

// A direct child of a type (our helper objects carry no meta-object, so no qobject_cast).
template <class T>
T* ownChild(QObject* parent) {
    for (QObject* c : parent->children())
        if (auto* t = dynamic_cast<T*>(c)) return t;
    return nullptr;
}

// Where the mask of a reverse mask stands in its view: its size (what it asks for, or the
// view's own along an axis it grows in, never more than the view) placed by the alignment.
static QRect reverseMaskPlace(QWidget* mask, const QSize& view, const Alignment& alignment) {
    QSize size = mask->sizeHint().expandedTo(mask->minimumSize()).boundedTo(mask->maximumSize());
    if (mask->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) size.setWidth(view.width());
    if (mask->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag) size.setHeight(view.height());
    size = size.boundedTo(view).expandedTo(QSize(0, 0));
    const int x = alignment.horizontal == HorizontalAlignment::leading    ? 0
                  : alignment.horizontal == HorizontalAlignment::trailing ? view.width() - size.width()
                                                                          : (view.width() - size.width()) / 2;
    const int y = alignment.vertical == VerticalAlignment::top      ? 0
                  : alignment.vertical == VerticalAlignment::bottom ? view.height() - size.height()
                                                                    : (view.height() - size.height()) / 2;
    return QRect(QPoint(x, y), size);
}

// The view of a reverse mask drawn at its place in a view of that size, alone on a clear
// image: the alpha that erases the view.
static QImage reverseMaskImage(QWidget* mask, const QSize& view, const Alignment& alignment, qreal ratio) {
    QImage out(view * ratio, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    if (!mask || view.isEmpty()) return out;
    const QRect place = reverseMaskPlace(mask, view, alignment);
    if (place.isEmpty()) return out;
    if (mask->size() != place.size()) mask->resize(place.size());
    if (mask->layout()) mask->layout()->activate();
    mask->render(&out, place.topLeft(), QRegion(), QWidget::DrawChildren);
    return out;
}

// Whether a widget is the farthest ancestor that may hold what a view below it draws beyond
// its own widgets (which is kept in the nearest one with room): a scroll area's viewport, the
// scroll area, or the window's content.
static bool isFarthestHolder(const QWidget* w) {
    return !w->parentWidget() || w->inherits("QAbstractScrollArea") || w->objectName() == "qt_scrollarea_viewport";
}

// Keeps `w` stacked among the children of `holder` just above (or below) `branch`, the child
// that holds the view it draws for. Restacked only when out of order, as restacking tells the
// branch again.
static void stackBeside(QWidget* holder, QWidget* w, QWidget* branch, bool above, bool adjacent) {
    const QObjectList& siblings = holder->children();
    const qsizetype mine = siblings.indexOf(w), theirs = siblings.indexOf(branch);
    const bool outOfOrder = above ? (adjacent ? mine != theirs + 1 : mine < theirs) : mine > theirs;
    if (!outOfOrder) return;
    w->stackUnder(branch);
    if (above) branch->stackUnder(w);
}

class ViewEffect;
static void watchMovedViewClicks();

// What a view's effect draws beyond the widgets that hold it, which Qt would clip (a child is
// cut to its parent): an offset, a scale effect or a shadow may overhang the stack row the view
// sits in, and the layout promises that the view is drawn whole. It draws from the nearest
// ancestor with room, going no farther than the farthest holder or an ancestor drawn by an
// effect of its own (from beyond it the part would not fade or move with it), just above the
// branch of that ancestor that holds the view, so views after that branch still cover it. The
// view's own effect draws what lies within the holding widgets; this draws only the rest, from
// the same picture. Clicks go past it.
class Overhang final : public QWidget {
public:
    Overhang(ViewEffect* effect, QWidget* holder) : QWidget(holder), effect_(effect) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    // Over `place` in the holder, leaving out `inside` (what the view's own effect draws), with
    // the view's origin at `viewAt`; all in the holder's space.
    void keep(const QRect& place, const QRect& inside, const QPoint& viewAt) {
        const QRect within = inside.translated(-place.topLeft());
        const QPoint at = viewAt - place.topLeft();
        if (geometry() == place && within == inside_ && at == viewAt_) return;
        setGeometry(place);
        inside_ = within;
        viewAt_ = at;
        update();
    }
    // Called as the view's effect draws a picture: repainted when it differs from the last one,
    // so the part drawn here never lags behind the part the view draws itself.
    void follow(const QPixmap& picture) {
        if (picture.cacheKey() == followed_.cacheKey()) return;
        const bool same = !picture.isNull() && !followed_.isNull() && picture.toImage() == followed_.toImage();
        followed_ = picture;
        if (!same) update();
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ViewEffect* effect_;
    QRect inside_;
    QPoint viewAt_;
    QPixmap followed_;
};

// How a view is drawn after layout: faded, scaled about an anchor, moved and with a shadow,
// all in one effect (a widget has one), without changing the room the layout gave it. What it
// draws beyond the widgets holding the view is drawn by an overhang.
class ViewEffect final : public QGraphicsEffect {
public:
    struct Look {
        double opacity = 1;
        // A point p of the view's rectangle r is drawn at
        // r.topLeft + scale * (p - r.topLeft) + shift * r.size + offset.
        double scaleX = 1, scaleY = 1;
        QPointF shift;   // in units of the rectangle's size (what scaling about anchors adds)
        // In points; a positive x moves towards the trailing side (to the left right to left).
        QPointF offset;
        std::optional<QColor> shadowColor;
        double shadowRadius = 0;
        QPointF shadowOffset;
        bool operator==(const Look&) const = default;
    };
    explicit ViewEffect(QWidget* view) : QGraphicsEffect(view), view_(view) { view->installEventFilter(this); }
    ~ViewEffect() override {
        delete overhang_.data();
        moved().erase(this);
    }
    void setLook(const Look& look) {
        if (look == look_) return;
        look_ = look;
        if (look_.offset.isNull()) moved().erase(this);
        else {
            moved().insert(this);
            watchMovedViewClicks();
        }
        shadow_ = {};
        updateBoundingRect();
        update();
        placeOverhang();
        if (overhang_) overhang_->update();
    }
    const Look& look() const { return look_; }
    // The view a reverse mask cuts out of this one (drawn with the destination-out blend), and
    // where it stands; none cuts nothing.
    void setReverseMask(QWidget* mask, Alignment alignment) {
        mask_ = mask;
        maskAlignment_ = alignment;
        update();
    }
    bool cutsReverseMask() const { return !mask_.isNull(); }

    // How far the view is drawn from its place, across the screen and down: its offset, the
    // other way across right to left.
    QPointF movedBy() const {
        const bool mirrored = view_ && view_->layoutDirection() == Qt::RightToLeft;
        return {mirrored ? -look_.offset.x() : look_.offset.x(), look_.offset.y()};
    }
    // How far `w` is drawn from where the layout put it, with every view around it: the views
    // moved by an offset, as clicks find them where they are drawn.
    static QPointF movedWith(const QWidget* w) {
        QPointF by;
        for (const ViewEffect* e : moved())
            if (e->view_ && (e->view_ == w || e->view_->isAncestorOf(w))) by += e->movedBy();
        return by;
    }
    static QPointF movedOwn(const QWidget* w) {
        auto* e = dynamic_cast<ViewEffect*>(w->graphicsEffect());
        return e && moved().count(e) ? e->movedBy() : QPointF();
    }
    // Whether a view in `window` is drawn away from its place by an offset.
    static bool movesIn(const QWidget* window) {
        for (const ViewEffect* e : moved())
            if (e->view_ && e->view_->window() == window && e->view_->isVisible()) return true;
        return false;
    }

    // Where the view's rectangle `r` ends up.
    QTransform transformFor(const QRectF& r) const {
        QTransform t;
        const QPointF by = movedBy();
        t.translate(r.left() + look_.shift.x() * r.width() + by.x(), r.top() + look_.shift.y() * r.height() + by.y());
        t.scale(look_.scaleX, look_.scaleY);
        t.translate(-r.left(), -r.top());
        return t;
    }
    QRectF boundingRectFor(const QRectF& r) const override {
        QRectF drawn = r;
        if (look_.shadowColor) {
            const double spread = std::ceil(look_.shadowRadius * 2);
            drawn |= r.translated(look_.shadowOffset).adjusted(-spread, -spread, spread, spread);
        }
        return transformFor(r).mapRect(drawn) | r;
    }

    // The picture last drawn, in the view's space, with the look (what an overhang draws).
    void paintDrawn(QPainter* painter) {
        if (drawn_.isNull()) return;
        const qreal ratio = drawn_.devicePixelRatio();
        const QRectF source(drawnAt_, QSizeF(drawn_.size()) / ratio);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setOpacity(painter->opacity() * look_.opacity);
        painter->setTransform(transformFor(drawnOwn_), true);
        if (look_.shadowColor) {
            if (shadow_.isNull() || shadowKey_ != drawn_.cacheKey()) {
                shadow_ = shadowOf(drawn_.toImage(), *look_.shadowColor, look_.shadowRadius * ratio);
                shadowKey_ = drawn_.cacheKey();
            }
            const double pad = std::ceil(look_.shadowRadius * 2);
            painter->drawImage(QRectF(source.topLeft() + look_.shadowOffset - QPointF(pad, pad),
                                      source.size() + QSizeF(2 * pad, 2 * pad)),
                               shadow_);
        }
        painter->drawPixmap(source.topLeft(), drawn_);
        painter->restore();
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        const QEvent::Type t = e->type();
        if (o == view_ && t == QEvent::LayoutDirectionChange && look_.offset.x() != 0) {
            updateBoundingRect();
            update();
        }
        if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::ParentChange || t == QEvent::ZOrderChange ||
            (o == view_ && (t == QEvent::Show || t == QEvent::Hide || t == QEvent::LayoutDirectionChange)))
            placeOverhang();
        return false;
    }

protected:
    void draw(QPainter* painter) override {
        if (look_.opacity < 1) paintBeneathOpaqueChildren(painter);
        drawn_ = {};
        if (look_.opacity > 0) drawn_ = sourcePixmap(Qt::LogicalCoordinates, &drawnAt_, QGraphicsEffect::NoPad);
        drawnOwn_ = sourceBoundingRect(Qt::LogicalCoordinates);
        if (mask_ && !drawn_.isNull()) {
            // The view's own rectangle within the drawn pixmap, erased where the mask is opaque.
            const QRect own = drawnOwn_.toAlignedRect();
            QPainter cut(&drawn_);
            cut.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            cut.drawImage(own.topLeft() - drawnAt_, reverseMaskImage(mask_, own.size(), maskAlignment_, drawn_.devicePixelRatio()));
        }
        paintDrawn(painter);
        if (overhang_) overhang_->follow(drawn_);
    }

private:
    // The effects that draw their view away from its place by an offset.
    static std::unordered_set<const ViewEffect*>& moved() {
        static std::unordered_set<const ViewEffect*> all;
        return all;
    }

    // Where the view draws beyond the widgets holding it, an overhang draws the rest from the
    // nearest ancestor with room; one that has room from the start needs none.
    void placeOverhang() {
        if (placing_ || !view_) return;
        placing_ = true;
        for (const QPointer<QWidget>& a : watched_)
            if (a) a->removeEventFilter(this);
        watched_.clear();
        const QRect drawn = boundingRectFor(QRectF(view_->rect())).toAlignedRect();
        QWidget* holder = view_->isWindow() || drawn == view_->rect() ? nullptr : view_->parentWidget();
        QWidget* branch = view_;
        std::optional<QRect> inside;  // what the widgets passed let the view draw, in its space
        const auto hasRoom = [&](QWidget* w) { return w->rect().contains(drawn.translated(view_->mapTo(w, QPoint(0, 0)))); };
        while (holder && !hasRoom(holder) && !isFarthestHolder(holder) && !holder->graphicsEffect()) {
            const QRect own(view_->mapFrom(holder, QPoint(0, 0)), holder->size());
            inside = inside ? *inside & own : own;
            watched_.push_back(holder);
            branch = holder;
            holder = holder->parentWidget();
        }
        // The last ancestor looked at may lose its room, or be put into another.
        if (holder) watched_.push_back(holder);
        for (const QPointer<QWidget>& a : watched_) a->installEventFilter(this);
        // None when the parent has room, or when no ancestor beyond it may draw for the view.
        if (!inside) {
            if (overhang_) overhang_->hide();
            placing_ = false;
            return;
        }
        if (!overhang_) overhang_ = new Overhang(this, holder);
        else if (overhang_->parentWidget() != holder) overhang_->setParent(holder);
        const QPoint at = view_->mapTo(holder, QPoint(0, 0));
        overhang_->keep(drawn.translated(at) & holder->rect(), inside->translated(at), at);
        stackBeside(holder, overhang_, branch, true, true);
        overhang_->setVisible(view_->isVisibleTo(holder));
        placing_ = false;
    }

    QPointer<QWidget> mask_;
    Alignment maskAlignment_;
    // The views below skip painting where a child fills itself opaquely (a list's viewport),
    // which a faded view no longer covers: those areas get what the ancestors paint there
    // first, so the view fades into the page rather than into an unpainted area.
    void paintBeneathOpaqueChildren(QPainter* painter) {
        auto* self = qobject_cast<QWidget*>(parent());
        if (!self || self->isWindow()) return;
        QRegion under;
        for (QWidget* d : self->findChildren<QWidget*>()) {
            if (!d->isVisibleTo(self) || d->isWindow()) continue;
            const QBrush& fill = d->palette().brush(d->backgroundRole());
            const bool opaque = d->testAttribute(Qt::WA_OpaquePaintEvent) || d->testAttribute(Qt::WA_NoSystemBackground) ||
                                (d->autoFillBackground() && fill.style() != Qt::NoBrush && fill.isOpaque());
            if (opaque) under += QRect(d->mapTo(self, QPoint(0, 0)), d->size());
        }
        under &= self->rect();
        if (under.isEmpty()) return;
        // Each ancestor's own painting, then its children stacked below the way down to the
        // view (those Qt did paint, but the ancestor's painting now goes over them).
        std::vector<QWidget*> path{self};
        for (QWidget* a = self->parentWidget(); a; a = a->isWindow() ? nullptr : a->parentWidget()) path.push_back(a);
        QWidget* top = path.back();
        const QPoint at = under.boundingRect().topLeft();
        auto paint = [&](QWidget* w, QWidget::RenderFlags flags) {
            w->render(painter, at, under.translated(self->mapTo(top, QPoint(0, 0)) - w->mapTo(top, QPoint(0, 0))), flags);
        };
        painter->save();
        painter->setOpacity(1);
        for (std::size_t i = path.size() - 1; i > 0; --i) {
            QWidget* a = path[i];
            paint(a, a->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
            for (QObject* o : a->children()) {
                if (o == path[i - 1]) break;
                auto* below = qobject_cast<QWidget*>(o);
                if (below && !below->isWindow() && below->isVisibleTo(a) && below->geometry().intersects(QRect(path[i - 1]->pos(), path[i - 1]->size())))
                    paint(below, QWidget::DrawChildren);
            }
        }
        painter->restore();
    }

    // The picture's alpha in the shadow's colour, softened by three box blurs (close to a
    // Gaussian of the radius), with room around it for the blur.
    static QImage shadowOf(const QImage& picture, const QColor& color, double radius) {
        const int pad = int(std::ceil(radius * 2));
        QImage out(picture.width() + 2 * pad, picture.height() + 2 * pad, QImage::Format_ARGB32_Premultiplied);
        out.setDevicePixelRatio(1);
        out.fill(Qt::transparent);
        {
            QPainter p(&out);
            p.drawImage(QPoint(pad, pad), picture);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(out.rect(), color);
        }
        const int box = std::max(0, int(std::lround(radius / 2)));
        if (box == 0) return out;
        const int w = out.width(), h = out.height();
        std::vector<QRgb> line;
        for (int pass = 0; pass < 6; ++pass) {
            const bool rows = pass % 2 == 0;
            const int lines = rows ? h : w, length = rows ? w : h;
            line.resize(std::size_t(length));
            for (int l = 0; l < lines; ++l) {
                auto px = [&](int i) -> QRgb& {
                    return reinterpret_cast<QRgb*>(out.scanLine(rows ? l : i))[rows ? i : l];
                };
                for (int i = 0; i < length; ++i) line[std::size_t(i)] = px(i);
                int sum[4] = {0, 0, 0, 0};
                auto add = [&](int i, int sign) {
                    if (i < 0 || i >= length) return;
                    const QRgb c = line[std::size_t(i)];
                    sum[0] += sign * qAlpha(c);
                    sum[1] += sign * qRed(c);
                    sum[2] += sign * qGreen(c);
                    sum[3] += sign * qBlue(c);
                };
                for (int i = -box; i < box; ++i) add(i, 1);
                const int n = 2 * box + 1;
                for (int i = 0; i < length; ++i) {
                    add(i + box, 1);
                    px(i) = qRgba(sum[1] / n, sum[2] / n, sum[3] / n, sum[0] / n);
                    add(i - box, -1);
                }
            }
        }
        return out;
    }

    Look look_;
    QImage shadow_;
    qint64 shadowKey_ = 0;
    QPointer<QWidget> view_;
    QPixmap drawn_;
    QPoint drawnAt_;
    QRectF drawnOwn_;
    QPointer<Overhang> overhang_;
    std::vector<QPointer<QWidget>> watched_;
    bool placing_ = false;
};

void Overhang::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRegion(QRegion(rect()) - QRegion(inside_));
    p.translate(viewAt_);
    effect_->paintDrawn(&p);
}

// Clicks on views drawn away from their place by an offset. Qt gives a click to the widget the
// layout put under the pointer; a moved view is hit where it is drawn instead. While a window
// shows a moved view, the widget drawn under a press is found as Qt finds one (the topmost
// shown child that takes clicks, depth first) with each moved view taken where it is drawn.
// When that is not the widget Qt would give the press to, it gets the press with the focus a
// click gives, a context menu's request, and the moves and the release of that press.
// The release may never reach the window: the press can open a popup that takes the mouse, or
// the window can lose the focus while the button is down. So a press that starts anew (no other
// button held) is always hit-tested again, and the press is over on a release with no button
// held from any window or when its window is deactivated.
class MovedViewClicks final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        const QEvent::Type t = e->type();
        if (t == QEvent::WindowDeactivate) {
            if (auto* w = qobject_cast<QWidget*>(o); pressed_ && w && w->isWindow() && w->windowHandle() == pressed_) forget();
            return false;
        }
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease) return false;
        auto* window = qobject_cast<QWindow*>(o);
        if (!window) return false;
        auto* m = static_cast<QMouseEvent*>(e);
        const bool press = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick;
        const bool released = t == QEvent::MouseButtonRelease && m->buttons() == Qt::NoButton;
        // A press with no other button held starts anew, as does a press in another window.
        const bool fresh = press && (m->buttons() & ~m->button()) == Qt::NoButton;
        if (fresh || (pressed_ != window && (press || released))) forget();
        if (pressed_ != window && !press) return false;
        QWidget* target = nullptr;
        QPointF at;
        if (pressed_) {
            target = to_;
            if (target) at = target->mapFromGlobal(m->globalPosition()) - ViewEffect::movedWith(target);
        } else {
            QWidget* top = topOf(window);
            if (!top || !ViewEffect::movesIn(top)) return false;
            QWidget* natural = top->childAt(m->position().toPoint());
            at = m->position();
            target = drawnAt(top, at);
            if (target == (natural ? natural : top)) return false;
            pressed_ = window;
            to_ = target;
            giveFocus(target);
        }
        if (target) {
            QMouseEvent moved(t, at, m->scenePosition(), m->globalPosition(), m->button(), m->buttons(), m->modifiers(), m->pointingDevice());
            moved.setTimestamp(m->timestamp());
            QApplication::sendEvent(target, &moved);
            if (to_ && t == QEvent::MouseButtonPress && m->button() == Qt::RightButton) {
                QContextMenuEvent menu(QContextMenuEvent::Mouse, at.toPoint(), m->globalPosition().toPoint(), m->modifiers());
                QApplication::sendEvent(to_, &menu);
            }
        }
        if (released) forget();
        return true;
    }

private:
    void forget() {
        pressed_ = nullptr;
        to_ = nullptr;
    }
    static QWidget* topOf(QWindow* window) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == window) return w;
        return nullptr;
    }
    // The widget of `w` drawn at `p` (in w's space, then in the widget's).
    static QWidget* drawnAt(QWidget* w, QPointF& p) {
        const QObjectList& children = w->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            auto* c = qobject_cast<QWidget*>(*it);
            if (!c || c->isWindow() || c->isHidden() || c->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
            const QPointF inside = p - c->pos() - ViewEffect::movedOwn(c);
            const QPoint point = inside.toPoint();
            if (!c->rect().contains(point) || (!c->mask().isEmpty() && !c->mask().contains(point))) continue;
            p = inside;
            return drawnAt(c, p);
        }
        return w;
    }
    // The focus a click gives: to the widget, or the nearest around it in its window, that takes
    // it by a click.
    static void giveFocus(QWidget* w) {
        for (; w; w = w->parentWidget()) {
            if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
                w->setFocus(Qt::MouseFocusReason);
                return;
            }
            if (w->isWindow()) return;
        }
    }

    QPointer<QWindow> pressed_;  // the window of a press given to another widget, until its release
    QPointer<QWidget> to_;       // that widget
};

static void watchMovedViewClicks() {
    static QPointer<MovedViewClicks> watching;
    if (watching || !qApp) return;
    watching = new MovedViewClicks(qApp);
    qApp->installEventFilter(watching);
}

// A stack whose children overlap (a negative spacing): each child at its own size, one after
// the other with the spacing between them, the row placed in its room by the layout's
// alignment (centred unless told otherwise) and each child centred across it.
// A stack arranged by a custom layout: each child's widget is a subview measured by its size
// hint (its ideal size) within its least and largest sizes, spaced by the style's preferred
// spacing between the two kinds of controls, and placed where the layout says.
// An item's preferred size within its least and largest.
static QSize hintedSize(const QLayoutItem* item) { return item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize()); }

// A layout that keeps its items in a list of its own and grows in no direction: the base of the
// layouts below, which place the items themselves.
class ItemListLayout : public QLayout {
public:
    using QLayout::QLayout;
    ~ItemListLayout() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }
    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return i >= 0 && i < items_.size() ? items_[i] : nullptr; }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }

protected:
    QList<QLayoutItem*> items_;
};

class CustomLayoutQt final : public ItemListLayout {
public:
    CustomLayoutQt(QWidget* parent, std::shared_ptr<const Layout> layout) : ItemListLayout(parent), layout_(std::move(layout)) {
        setContentsMargins(0, 0, 0, 0);
    }
    void setLayout(std::shared_ptr<const Layout> layout) {
        if (layout == layout_) return;
        layout_ = std::move(layout);
        invalidate();
    }
    QSize sizeHint() const override { return measured(); }
    QSize minimumSize() const override { return measured(); }
    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        if (!layout_) return;
        auto subviews = shown();
        layout_->placeSubviews(LayoutRect{double(r.x()), double(r.y()), double(r.width()), double(r.height())},
                               ProposedViewSize{double(r.width()), double(r.height())}, pointers(subviews));
    }

private:
    struct Subview final : LayoutSubview {
        explicit Subview(QLayoutItem* i) : item(i) {}
        QLayoutItem* item = nullptr;
        LayoutSize sizeThatFits(const ProposedViewSize& proposal) const override {
            const QSize least = item->minimumSize(), most = item->maximumSize();
            const QSize ideal = item->sizeHint().expandedTo(least).boundedTo(most);
            const double w = proposal.width ? std::clamp(*proposal.width, double(least.width()), double(most.width())) : ideal.width();
            const double h = proposal.height ? std::clamp(*proposal.height, double(least.height()), double(most.height())) : ideal.height();
            return {w, h};
        }
        double spacing(const LayoutSubview& next, Axis axis) const override {
            const auto* other = static_cast<const Subview*>(&next);
            QWidget* w = item->widget();
            QStyle* style = w ? w->style() : QApplication::style();
            const Qt::Orientation o = axis == Axis::horizontal ? Qt::Horizontal : Qt::Vertical;
            int gap = style->combinedLayoutSpacing(item->controlTypes(), other->item->controlTypes(), o, nullptr, w);
            if (gap < 0) gap = style->pixelMetric(o == Qt::Horizontal ? QStyle::PM_LayoutHorizontalSpacing : QStyle::PM_LayoutVerticalSpacing, nullptr, w);
            return gap < 0 ? 6 : gap;
        }
        void place(LayoutPoint position, UnitPoint anchor, const ProposedViewSize& proposal) override {
            const LayoutSize size = sizeThatFits(proposal);
            const double x = position.x - anchor.x * size.width, y = position.y - anchor.y * size.height;
            item->setGeometry(QRect(int(std::lround(x)), int(std::lround(y)), int(std::lround(size.width)), int(std::lround(size.height))));
        }
    };
    std::vector<Subview> shown() const {
        std::vector<Subview> out;
        for (QLayoutItem* item : items_)
            if (!item->isEmpty()) out.emplace_back(item);
        return out;
    }
    static LayoutSubviews pointers(std::vector<Subview>& subviews) {
        LayoutSubviews out;
        for (Subview& s : subviews) out.push_back(&s);
        return out;
    }
    QSize measured() const {
        if (!layout_) return {};
        auto subviews = shown();
        const LayoutSize s = layout_->sizeThatFits(ProposedViewSize::unspecified(), pointers(subviews));
        return QSize(int(std::ceil(s.width)), int(std::ceil(s.height)));
    }
    std::shared_ptr<const Layout> layout_;
};

class OverlapLayout final : public ItemListLayout {
public:
    OverlapLayout(QWidget* parent, Qt::Orientation orientation, double spacing)
        : ItemListLayout(parent), orientation_(orientation), spacing_(spacing) {
        setContentsMargins(0, 0, 0, 0);
    }
    void setOverlap(double spacing) {
        if (spacing == spacing_) return;
        spacing_ = spacing;
        invalidate();
    }
    QSize sizeHint() const override { return extent(); }
    QSize minimumSize() const override { return extent(); }
    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        const bool across = orientation_ == Qt::Horizontal;
        const QSize total = extent();
        double along = across ? r.left() : r.top();
        const int room = across ? r.width() : r.height(), used = across ? total.width() : total.height();
        const Qt::Alignment a = alignment();
        if (across ? (a & Qt::AlignRight) : (a & Qt::AlignBottom)) along += room - used;
        else if (!(across ? (a & Qt::AlignLeft) : (a & Qt::AlignTop))) along += (room - used) / 2.0;
        for (QLayoutItem* item : items_) {
            if (item->isEmpty()) continue;
            const QSize s = sizeOf(item);
            const QRect placed = across ? QRect(int(std::lround(along)), r.top() + (r.height() - s.height()) / 2, s.width(), s.height())
                                        : QRect(r.left() + (r.width() - s.width()) / 2, int(std::lround(along)), s.width(), s.height());
            item->setGeometry(placed);
            along += (across ? s.width() : s.height()) + spacing_;
        }
    }

private:
    static QSize sizeOf(const QLayoutItem* item) { return item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize()); }
    QSize extent() const {
        double along = 0;
        int across = 0, shown = 0;
        for (const QLayoutItem* item : items_) {
            if (item->isEmpty()) continue;
            const QSize s = sizeOf(item);
            along += orientation_ == Qt::Horizontal ? s.width() : s.height();
            across = std::max(across, orientation_ == Qt::Horizontal ? s.height() : s.width());
            ++shown;
        }
        along = std::max(0.0, along + spacing_ * std::max(0, shown - 1));
        const int a = int(std::ceil(along));
        return orientation_ == Qt::Horizontal ? QSize(a, across) : QSize(across, a);
    }
    Qt::Orientation orientation_;
    double spacing_;
};

// A grid of flexible columns: the columns share the width the spacings between them leave,
// equally, each within its least and largest width; the items flow into rows of the columns
// (an item of column -1 takes a row of its own across them all). A cell keeps its own size and
// is centred in its column and its row, so one wider than its column overhangs its neighbours'
// margins rather than being squeezed or cut; a cell that grows across fills its column. Each
// row is as tall as its tallest item, and the rows stand `rowSpacing` apart. The grid needs
// the columns' least widths across and every row's height down.
class FlexibleColumnsLayout final : public ItemListLayout {
public:
    struct Column {
        double minimum = 0, maximum = QWIDGETSIZE_MAX, spacingAfter = 0;
        bool operator==(const Column&) const = default;
    };
    FlexibleColumnsLayout(QWidget* parent, std::vector<Column> columns, double rowSpacing)
        : ItemListLayout(parent), columns_(std::move(columns)), rowSpacing_(rowSpacing) {
        setContentsMargins(0, 0, 0, 0);
        if (columns_.empty()) columns_.push_back({});
    }
    void setColumns(std::vector<Column> columns, double rowSpacing) {
        if (columns.empty()) columns.push_back({});
        if (columns == columns_ && rowSpacing == rowSpacing_) return;
        columns_ = std::move(columns);
        rowSpacing_ = rowSpacing;
        invalidate();
    }
    double rowSpacing() const { return rowSpacing_; }
    // The column of each item, in order (-1: a row of its own).
    void setPlaces(std::vector<int> columnOfItem) {
        columnOf_ = std::move(columnOfItem);
        invalidate();
    }
    Qt::Orientations expandingDirections() const override {
        for (const Column& c : columns_)
            if (c.maximum >= QWIDGETSIZE_MAX) return Qt::Horizontal;
        return {};
    }
    QSize sizeHint() const override {
        std::vector<double> widest(columns_.size(), 0);
        double across = 0;
        for (int i = 0; i < count(); ++i) {
            const QLayoutItem* item = items_[i];
            if (item->isEmpty()) continue;
            const int column = columnAt(i);
            const double w = hintedSize(item).width();
            if (column < 0) across = std::max(across, w);
            else widest[std::size_t(column)] = std::max(widest[std::size_t(column)], w);
        }
        double total = gaps();
        for (std::size_t c = 0; c < columns_.size(); ++c) total += std::clamp(widest[c], columns_[c].minimum, std::max(columns_[c].minimum, columns_[c].maximum));
        return QSize(int(std::ceil(std::max(total, across))), height());
    }
    QSize minimumSize() const override {
        double least = gaps();
        for (const Column& c : columns_) least += c.minimum;
        for (int i = 0; i < count(); ++i)
            if (!items_[i]->isEmpty() && columnAt(i) < 0) least = std::max(least, double(items_[i]->minimumSize().width()));
        return QSize(int(std::ceil(least)), height());
    }
    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        const std::vector<double> widths = columnWidths(r.width());
        std::vector<double> lefts(widths.size(), r.left());
        for (std::size_t c = 1; c < widths.size(); ++c) lefts[c] = lefts[c - 1] + widths[c - 1] + columns_[c - 1].spacingAfter;
        double top = r.top();
        for (const Row& row : rows()) {
            for (int i : row.items) {
                QLayoutItem* item = items_[i];
                const int column = columnAt(i);
                const double left = column < 0 ? r.left() : lefts[std::size_t(column)];
                const double room = column < 0 ? r.width() : widths[std::size_t(column)];
                QSize size = hintedSize(item);
                if (column < 0 || (item->expandingDirections() & Qt::Horizontal))
                    size.setWidth(std::clamp(int(std::lround(room)), item->minimumSize().width(), item->maximumSize().width()));
                if (item->expandingDirections() & Qt::Vertical)
                    size.setHeight(std::clamp(row.height, item->minimumSize().height(), item->maximumSize().height()));
                const double x = left + (room - size.width()) / 2, y = top + (row.height - size.height()) / 2.0;
                // Placed by hand: a layout item keeps a widget off the left of its layout.
                const QRect placed(QPoint(int(std::floor(x)), int(std::floor(y))), size);
                if (QWidget* w = item->widget()) w->setGeometry(placed);
                else item->setGeometry(placed);
            }
            top += row.height + rowSpacing_;
        }
    }
    // Each column's width in `width`: an equal share of what the spacings leave, a column whose
    // share falls outside its bounds held at the bound and the rest shared again.
    std::vector<double> columnWidths(double width) const {
        std::vector<std::optional<double>> fixed(columns_.size());
        double left = std::max(0.0, width - gaps());
        for (bool settled = false; !settled;) {
            settled = true;
            std::size_t open = 0;
            for (const auto& f : fixed) open += f ? 0 : 1;
            if (open == 0) break;
            const double share = left / double(open);
            for (std::size_t c = 0; c < columns_.size(); ++c) {
                if (fixed[c]) continue;
                const double bounded = std::clamp(share, columns_[c].minimum, std::max(columns_[c].minimum, columns_[c].maximum));
                if (bounded == share) continue;
                fixed[c] = bounded;
                left -= bounded;
                settled = false;
            }
            if (settled)
                for (auto& f : fixed)
                    if (!f) f = share;
        }
        std::vector<double> out;
        for (const auto& f : fixed) out.push_back(f.value_or(0));
        return out;
    }

private:
    struct Row {
        std::vector<int> items;
        int height = 0;
    };
    int columnAt(int i) const {
        const int c = i < int(columnOf_.size()) ? columnOf_[std::size_t(i)] : i % int(columns_.size());
        return std::min(c, int(columns_.size()) - 1);
    }
    double gaps() const {
        double total = 0;
        for (std::size_t c = 0; c + 1 < columns_.size(); ++c) total += columns_[c].spacingAfter;
        return total;
    }
    // The shown items row by row: a row ends at an item of a row of its own, at one of a
    // column not after the last one's, and after the last column.
    std::vector<Row> rows() const {
        std::vector<Row> out;
        int last = -1;
        for (int i = 0; i < count(); ++i) {
            const QLayoutItem* item = items_[i];
            if (item->isEmpty()) continue;
            const int column = columnAt(i);
            if (out.empty() || column < 0 || last < 0 || column <= last) out.push_back({});
            out.back().items.push_back(i);
            out.back().height = std::max(out.back().height, hintedSize(item).height());
            last = column;
        }
        return out;
    }
    int height() const {
        const auto all = rows();
        double total = 0;
        for (const Row& row : all) total += row.height;
        if (!all.empty()) total += rowSpacing_ * double(all.size() - 1);
        return int(std::ceil(total));
    }
    std::vector<Column> columns_;
    double rowSpacing_;
    std::vector<int> columnOf_;
};

// A geometry reader's box: tells the reader each size it is given.
// Text baselines, for rows aligned on the first text baseline. The property marks a widget
// whose first baseline is its last one (a view without text: its bottom edge), as a view's
// "alignmentGuide" of "firstTextBaseline=lastTextBaseline" asks.
constexpr const char* firstBaselineIsLastProperty = "firstBaselineIsLast";


static std::optional<int> textBaseline(const QWidget* w, int height, bool last);

// Where a widget of `height` has its first (or last) text baseline, from its top: a text's
// first (last) line's; a container's highest (lowest) of its parts', a column's from its first
// (last) part with text, each part where its layout puts it; none without text.
static std::optional<int> baselineOf(const QWidget* w, int height, bool last) {
    if (!last && w->property(firstBaselineIsLastProperty).toBool()) return baselineOf(w, height, true).value_or(height);
    return textBaseline(w, height, last);
}

static std::optional<int> layoutBaseline(const QLayout* layout, int height, bool last) {
    const QMargins m = layout->contentsMargins();
    const int inner = std::max(0, height - m.top() - m.bottom());
    std::optional<int> best;
    auto consider = [&](int top, std::optional<int> b) {
        if (!b) return;
        const int at = m.top() + top + *b;
        if (!best || (last ? at > *best : at < *best)) best = at;
    };
    const auto* box = qobject_cast<const QBoxLayout*>(layout);
    const bool column = box && (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop);
    int top = 0;
    for (int i = 0; i < layout->count(); ++i) {
        const QLayoutItem* item = layout->itemAt(i);
        if (item->isEmpty()) continue;
        const QSize hint = hintedSize(item);
        const QWidget* w = item->widget();
        if (column) {
            if (w) consider(top, baselineOf(w, hint.height(), last));
            if (best && !last) return best;
            top += hint.height() + std::max(0, box->spacing());
            continue;
        }
        if (!w) continue;
        // A part aligned across the row keeps its own height there; any other fills the row.
        const Qt::Alignment a = item->alignment() & Qt::AlignVertical_Mask;
        const int h = a ? std::min(hint.height(), inner) : std::clamp(inner, item->minimumSize().height(), item->maximumSize().height());
        const int y = a & Qt::AlignBottom ? inner - h : a & Qt::AlignVCenter ? (inner - h) / 2 : 0;
        consider(y, baselineOf(w, h, last));
    }
    return best;
}

static std::optional<int> textBaseline(const QWidget* w, int height, bool last) {
    if (const QLayout* layout = w->layout()) return layoutBaseline(layout, height, last);
    const QFontMetrics fm(w->font());
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty()) return std::nullopt;
        const QMargins m = label->contentsMargins();
        const int margin = label->margin();
        const int room = height - m.top() - m.bottom() - 2 * margin;
        const int text = std::min(room, label->sizeHint().height() - m.top() - m.bottom() - 2 * margin);
        const Qt::Alignment a = label->alignment() & Qt::AlignVertical_Mask;
        const int y = m.top() + margin + (a & Qt::AlignTop ? 0 : a & Qt::AlignBottom ? room - text : (room - text) / 2);
        return last ? y + text - fm.descent() : y + fm.ascent();
    }
    // One line of text centred in a field or a button.
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w))
        return (height - fm.height()) / 2 + fm.ascent();
    return std::nullopt;
}

// A row aligned on the first text baseline: laid out as a row, each part at its own height,
// then moved down so that its first baseline meets the row's; a part without text sits on
// the baseline by its bottom edge. The row is as tall as the highest part above the baseline
// and the deepest below it.
class BaselineRowLayout final : public QHBoxLayout {
public:
    explicit BaselineRowLayout(QWidget* parent) : QHBoxLayout(parent) {}
    QSize sizeHint() const override {
        QSize s = QHBoxLayout::sizeHint();
        s.setHeight(std::max(s.height(), extentHeight()));
        return s;
    }
    QSize minimumSize() const override {
        QSize s = QHBoxLayout::minimumSize();
        s.setHeight(std::max(s.height(), extentHeight()));
        return s;
    }
    // A row of wrapping texts is measured for its width: the parts moved onto the baseline
    // need their room there too.
    int heightForWidth(int width) const override {
        const int h = QHBoxLayout::heightForWidth(width);
        return h < 0 ? h : std::max(h, extentHeight());
    }
    int minimumHeightForWidth(int width) const override {
        const int h = QHBoxLayout::minimumHeightForWidth(width);
        return h < 0 ? h : std::max(h, extentHeight());
    }
    void setGeometry(const QRect& r) override {
        QHBoxLayout::setGeometry(r);
        const int top = r.top() + contentsMargins().top();
        std::vector<std::pair<QLayoutItem*, int>> parts;
        int line = 0;
        for (int i = 0; i < count(); ++i) {
            QLayoutItem* item = itemAt(i);
            if (item->isEmpty() || !item->widget()) continue;
            const int b = rowBaseline(item->widget(), item->geometry().height());
            parts.emplace_back(item, b);
            line = std::max(line, b);
        }
        for (auto [item, b] : parts) {
            QRect g = item->geometry();
            g.moveTop(top + line - b);
            item->setGeometry(g);
        }
    }

private:
    static int rowBaseline(const QWidget* w, int height) { return baselineOf(w, height, false).value_or(height); }
    int extentHeight() const {
        int above = 0, below = 0;
        for (int i = 0; i < count(); ++i) {
            const QLayoutItem* item = itemAt(i);
            if (item->isEmpty() || !item->widget()) continue;
            const int h = hintedSize(item).height();
            const int b = rowBaseline(item->widget(), h);
            above = std::max(above, b);
            below = std::max(below, h - b);
        }
        const QMargins m = contentsMargins();
        return above + below + m.top() + m.bottom();
    }
};

// The layout of a view that shows the first of its alternatives that fits: each alternative
// is measured by its preferred size (its height for the room's width where it has one) on the
// axes the view names, the first that fits takes the whole room and the others none (they
// are not drawn); when none fits, the last. The layout asks for the preferred size of the
// first and at least the smallest of them.
class FirstFitLayout final : public QLayout {
public:
    FirstFitLayout(QWidget* parent, bool horizontal, bool vertical) : QLayout(parent), horizontal_(horizontal), vertical_(vertical) {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(0);
    }
    ~FirstFitLayout() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }
    void addItem(QLayoutItem* item) override {
        items_.append(item);
        invalidate();
    }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= items_.size()) return nullptr;
        QLayoutItem* item = items_.takeAt(index);
        invalidate();
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    QSize sizeHint() const override { return items_.isEmpty() ? QSize(0, 0) : preferred(*items_.first(), -1); }
    QSize minimumSize() const override {
        QSize least;
        for (const QLayoutItem* item : items_) {
            const QSize m = item->minimumSize();
            least = least.isValid() ? least.boundedTo(m) : m;
        }
        return least.isValid() ? least : QSize(0, 0);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int index = chosen(width, -1);
        return index < 0 ? 0 : preferred(*items_[index], width).height();
    }
    void setGeometry(const QRect& room) override {
        QLayout::setGeometry(room);
        const int index = chosen(room.width(), vertical_ ? room.height() : -1);
        for (int i = 0; i < items_.size(); ++i) items_[i]->setGeometry(i == index ? room : QRect(room.topLeft(), QSize(0, 0)));
    }
    // The alternative shown in `room` (for tests and what draws): its index, or -1 when empty.
    int chosen(int width, int height) const {
        for (int i = 0; i < items_.size(); ++i) {
            const QSize size = preferred(*items_[i], horizontal_ ? -1 : width);
            const bool fitsAcross = !horizontal_ || size.width() <= width;
            const bool fitsDown = !vertical_ || height < 0 || size.height() <= height;
            if (fitsAcross && fitsDown) return i;
        }
        return int(items_.size()) - 1;
    }

private:
    // Its preferred size; within `width` (when given) its height for that width.
    static QSize preferred(const QLayoutItem& item, int width) {
        QSize size = item.sizeHint();
        if (width >= 0 && item.hasHeightForWidth()) size.setHeight(item.heightForWidth(width));
        return size;
    }
    QList<QLayoutItem*> items_;
    bool horizontal_;
    bool vertical_;
};

// A view's guides for the standard alignments, kept on its widget for the depth stack that
// lines its layers up on them.
class StandardGuideKeeper final : public QObject {
public:
    explicit StandardGuideKeeper(QObject* parent) : QObject(parent) {}
    std::optional<StandardAlignmentGuide> horizontal, vertical;
};

// The layers of a depth stack of which one moves a guide for the stack's alignment: each layer
// takes its preferred size (the room's along an axis it grows on) and is placed so that its
// guide meets the farthest guide of the others; the stack is as large as its layers so
// placed, and sits in its room by its alignment. A layer without a guide of its own has its
// edge (or middle) as its guide; a baseline counts as the top. Right to left, the places are
// mirrored as the rest of the layout is.
class GuidedLayersLayout final : public ItemListLayout {
public:
    explicit GuidedLayersLayout(QWidget* parent) : ItemListLayout(parent) {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(0);
    }
    // `a` lines the layers up; `room` places them, together, in the room the stack is given.
    void setAlignment(Alignment a, Alignment room) {
        if (a.horizontal == alignment_.horizontal && a.vertical == alignment_.vertical && room.horizontal == room_.horizontal &&
            room.vertical == room_.vertical)
            return;
        alignment_ = a;
        room_ = room;
        invalidate();
    }
    Qt::Orientations expandingDirections() const override {
        Qt::Orientations grows;
        for (const QLayoutItem* item : items_) grows |= item->expandingDirections();
        return grows;
    }
    QSize sizeHint() const override { return arrange(QSize()).size; }
    QSize minimumSize() const override { return arrange(QSize()).size; }
    void setGeometry(const QRect& room) override {
        QLayout::setGeometry(room);
        const Arrangement a = arrange(room.size());
        const int dx = room_.horizontal == HorizontalAlignment::leading    ? 0
                       : room_.horizontal == HorizontalAlignment::trailing ? room.width() - a.size.width()
                                                                            : (room.width() - a.size.width()) / 2;
        const int dy = room_.vertical == VerticalAlignment::bottom ? room.height() - a.size.height()
                       : room_.vertical == VerticalAlignment::center ? (room.height() - a.size.height()) / 2
                                                                     : 0;
        const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
        for (std::size_t i = 0; i < a.places.size(); ++i) {
            const QRect at = a.places[i].translated(room.left() + dx, room.top() + dy);
            a.items[i]->setGeometry(QStyle::visualRect(direction, room, at));
        }
    }

private:
    struct Arrangement {
        std::vector<QLayoutItem*> items;
        std::vector<QRect> places;  // left to right, from the group's top left
        QSize size{0, 0};
    };
    // The layers' places; `room` invalid: each at its preferred size.
    Arrangement arrange(QSize room) const {
        Arrangement a;
        std::vector<std::pair<double, double>> guides;
        double lineX = 0, lineY = 0;
        for (QLayoutItem* item : items_) {
            if (item->isEmpty()) continue;
            QSize s = item->sizeHint();
            if (room.isValid() && (item->expandingDirections() & Qt::Horizontal)) s.setWidth(room.width());
            if (room.isValid() && (item->expandingDirections() & Qt::Vertical)) s.setHeight(room.height());
            const ViewDimensions d{double(s.width()), double(s.height())};
            auto* keeper = item->widget() ? ownChild<StandardGuideKeeper>(item->widget()) : nullptr;
            const bool ownX = keeper && keeper->horizontal && keeper->horizontal->horizontal == alignment_.horizontal;
            const bool ownY = keeper && keeper->vertical && keeper->vertical->vertical == alignment_.vertical;
            const double gx = ownX ? keeper->horizontal->at(d)
                              : alignment_.horizontal == HorizontalAlignment::leading  ? 0
                              : alignment_.horizontal == HorizontalAlignment::trailing ? d.width
                                                                                       : d.width / 2;
            const double gy = ownY ? keeper->vertical->at(d)
                              : alignment_.vertical == VerticalAlignment::bottom ? d.height
                              : alignment_.vertical == VerticalAlignment::center ? d.height / 2
                                                                                 : 0;
            lineX = std::max(lineX, gx);
            lineY = std::max(lineY, gy);
            guides.emplace_back(gx, gy);
            a.items.push_back(item);
            a.places.emplace_back(QPoint(0, 0), s);
        }
        for (std::size_t i = 0; i < a.places.size(); ++i) {
            a.places[i].moveTo(int(std::lround(lineX - guides[i].first)), int(std::lround(lineY - guides[i].second)));
            a.size = a.size.expandedTo(QSize(a.places[i].right() + 1, a.places[i].bottom() + 1));
        }
        return a;
    }
    Alignment alignment_;
    Alignment room_;
};

class SizeReporter final : public QObject {
public:
    SizeReporter(QWidget* w, std::function<void(QSize)> report) : QObject(w), report_(std::move(report)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show) {
            // The room its content is laid out in (a layer that draws beyond its view is
            // larger than that room).
            const QSize s = static_cast<QWidget*>(o)->contentsRect().size();
            if (s != last_) {
                last_ = s;
                report_(s);
            }
        }
        return false;
    }

private:
    std::function<void(QSize)> report_;
    QSize last_{-1, -1};
};

static QPainterPath unevenRoundedRect(const QRectF& r, const std::array<qreal, 4>& radii, bool continuous);

// Limits where a view takes the pointer to its shape ("contentShape"): the circle inscribed in
// it ("circle"), or its rectangle with the corners of its "cornerRadius" rounded, continuously
// when "continuousCorners" is set, as its fill is drawn ("roundedRectangle"). Outside the shape, a click or hover reaches what lies beneath, as
// though the view were not there. The widget's mask follows its size.
class ShapeHitArea final : public QObject {
public:
    // A negative radius stands for the inscribed circle.
    ShapeHitArea(QWidget* w, double radius, bool continuous) : QObject(w), radius_(radius), continuous_(continuous) { follow(*w); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Resize) follow(*static_cast<QWidget*>(o));
        return false;
    }
    void setShape(double radius, bool continuous) {
        if (radius == radius_ && continuous == continuous_) return;
        radius_ = radius;
        continuous_ = continuous;
        follow(*static_cast<QWidget*>(parent()));
    }
    // Gives the view back its whole rectangle.
    static void release(ShapeHitArea* area) {
        static_cast<QWidget*>(area->parent())->clearMask();
        delete area;
    }

private:
    void follow(QWidget& w) const {
        if (w.width() <= 0 || w.height() <= 0) return;
        if (radius_ < 0) return w.setMask(QRegion(w.rect(), QRegion::Ellipse));
        const QPainterPath shape = unevenRoundedRect(QRectF(w.rect()), {radius_, radius_, radius_, radius_}, continuous_);
        w.setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    double radius_;
    bool continuous_;
};

// Keeps a scroll area as tall as its content, so it never scrolls vertically: the area of a
// view whose vertical size is fixed ("fixedSize") takes its content's ideal height.
class ContentHeightKeeper final : public QObject {
public:
    ContentHeightKeeper(QScrollArea* area) : QObject(area), area_(area) {}
    void follow() {
        QWidget* content = area_->widget();
        if (!content) return;
        // Wrapping texts make the content taller at the area's width than at its own.
        const int width = area_->viewport()->width();
        const int tall = content->hasHeightForWidth() && width > 0 ? content->heightForWidth(width) : content->sizeHint().height();
        const int height = tall + 2 * area_->frameWidth();
        if (area_->minimumHeight() != height) area_->setMinimumHeight(height);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize) follow();
        return false;
    }

private:
    QScrollArea* area_;
};

// Tells a scroll area's view the height of its scrollable content (wrapped texts laid out at
// the area's width) each time the content is laid out with another height.
class ContentHeightReporter final : public QObject {
public:
    ContentHeightReporter(QScrollArea* area, std::function<void(double)> report) : QObject(area), area_(area), report_(std::move(report)) {}
    void follow() {
        QWidget* content = area_->widget();
        if (!content) return;
        const int width = area_->viewport()->width();
        const int height = content->hasHeightForWidth() && width > 0 ? content->heightForWidth(width) : content->sizeHint().height();
        if (height == last_) return;
        last_ = height;
        report_(double(height));
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize || e->type() == QEvent::Show) follow();
        return false;
    }

private:
    QScrollArea* area_;
    std::function<void(double)> report_;
    int last_ = -1;
};

// Keeps the smallest size a frame asks for as a floor under its content's own. Qt takes a
// widget's explicit minimum in place of what its layout needs, which would let a parent with
// too little room squeeze the content below it (texts cut off, pictures cut in half).
class MinimumFloor final : public QObject {
public:
    MinimumFloor(QWidget* w) : QObject(w), widget_(w) { w->installEventFilter(this); }
    void set(std::optional<int> width, std::optional<int> height) {
        width_ = width;
        height_ = height;
        follow();
    }
    void follow() {
        const QSize content = widget_->minimumSizeHint();
        QSize least = widget_->minimumSize();
        if (width_) least.setWidth(*width_ > 0 ? std::max(*width_, content.width()) : 0);
        if (height_) least.setHeight(*height_ > 0 ? std::max(*height_, content.height()) : 0);
        if (least != widget_->minimumSize()) widget_->setMinimumSize(least);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) follow();
        return false;
    }

private:
    QWidget* widget_;
    std::optional<int> width_, height_;
};

// Draws a symbol whose frame takes the room it is given within that room: given less than its
// size (a fixed frame around it), it is drawn smaller, whole and centred, not cut off.
class FittingSymbol final : public QObject {
public:
    FittingSymbol(QLabel* l) : QObject(l), label_(l) { l->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Paint || label_->property("noPicture").toBool()) return false;
        const QPixmap pixmap = label_->pixmap();
        const QRect room = label_->contentsRect();
        const QSize drawn = pixmap.deviceIndependentSize().toSize();
        if (pixmap.isNull() || (drawn.width() <= room.width() && drawn.height() <= room.height())) return false;
        const QSize fitted = drawn.scaled(room.size(), Qt::KeepAspectRatio);
        QPainter p(label_);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRect(QPoint(room.x() + (room.width() - fitted.width()) / 2, room.y() + (room.height() - fitted.height()) / 2), fitted), pixmap);
        return true;
    }

private:
    QLabel* label_;
};

// Draws a bare button (flat, an icon and no title) given less room than its icon asks for as
// its icon alone, smaller, whole and centred in that room, rather than cut off at the edge.
class FittingIconButton final : public QObject {
public:
    FittingIconButton(QPushButton* b) : QObject(b), button_(b) { b->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Paint || !button_->isFlat() || !button_->text().isEmpty() || button_->icon().isNull()) return false;
        const QSize wanted = button_->sizeHint();
        const QRect room = button_->rect();
        if (wanted.width() <= room.width() && wanted.height() <= room.height()) return false;
        const int side = std::min({room.width(), room.height(), button_->iconSize().width()});
        if (side <= 0) return true;
        const QIcon::Mode mode = button_->isEnabled() ? QIcon::Normal : QIcon::Disabled;
        QPainter p(button_);
        button_->icon().paint(&p, QRect(room.x() + (room.width() - side) / 2, room.y() + (room.height() - side) / 2, side, side), Qt::AlignCenter, mode);
        return true;
    }

private:
    QPushButton* button_;
};

// A rectangle whose corners are rounded each by its own radius (top left, top right, bottom
// right, bottom left); a corner of 0 stays square. A continuous corner begins to bend 1.53
// radii before it, leaving the straight edges along their own direction (one cubic per corner
// whose control points lie on the edges), so the bend eases in instead of starting at once as
// a circular arc does.
static QPainterPath unevenRoundedRect(const QRectF& r, const std::array<qreal, 4>& radii, bool continuous) {
    QPainterPath path;
    const qreal most = std::min(r.width(), r.height()) / 2;
    const auto extentOf = [&](qreal radius) { return std::clamp(continuous ? radius * 1.528665 : radius, qreal(0), most); };
    const auto corner = [&](QPointF c, QPointF alongIn, QPointF alongOut, qreal radius) {
        const qreal extent = extentOf(radius);
        const QPointF start = c - alongIn * extent, end = c + alongOut * extent;
        path.lineTo(start);
        if (extent <= 0) return;
        // A circular quarter arc is near enough a cubic with its control points 0.5523 of the
        // way along the edges; the continuous bend eases in over a longer run.
        const qreal pull = continuous ? 0.64 : 0.5523;
        path.cubicTo(start + alongIn * (extent * pull), end - alongOut * (extent * pull), end);
    };
    path.moveTo(r.left() + extentOf(radii[0]), r.top());
    corner(r.topRight(), QPointF(1, 0), QPointF(0, 1), radii[1]);
    corner(r.bottomRight(), QPointF(0, 1), QPointF(-1, 0), radii[2]);
    corner(r.bottomLeft(), QPointF(-1, 0), QPointF(0, -1), radii[3]);
    corner(r.topLeft(), QPointF(0, -1), QPointF(1, 0), radii[0]);
    path.closeSubpath();
    return path;
}

// A rounded rectangle whose corners are all continuous.
static QPainterPath continuousRoundedRect(const QRectF& r, qreal radius) { return unevenRoundedRect(r, {radius, radius, radius, radius}, true); }

// Paints a node's own fill ("fill" or "circleFill" colour, rounded by "cornerRadius", or corner
// by corner by "cornerRadii", with continuous corners when "continuousCorners" is set) under its
// widget's content, and its border ("strokeBorder" colour, "strokeWidth" wide, inside the same
// shape, or centred on its edge when "strokeCentred" is set; only along the "strokeEdges" where
// they are given), blended with what lies beneath by the "blendMode" hint ("lighten", "darken").
class FillPainter final : public QObject {
public:
    FillPainter(QWidget* w) : QObject(w), widget_(w) {}
    // The corners and edges by their place in the layout direction.
    void setShape(std::optional<CornerRadii> radii, std::optional<StrokeEdges> edges) {
        if (radii == radii_ && edges == edges_) return;
        radii_ = radii;
        edges_ = edges;
        widget_->update();
    }
    void set(std::optional<QColor> fill, bool circle, double radius, std::optional<QColor> stroke = std::nullopt, double strokeWidth = 1,
             bool continuous = false) {
        if (fill == fill_ && circle == circle_ && radius == radius_ && stroke == stroke_ && strokeWidth == strokeWidth_ && continuous == continuous_)
            return;
        fill_ = fill;
        circle_ = circle;
        radius_ = radius;
        stroke_ = stroke;
        strokeWidth_ = strokeWidth;
        continuous_ = continuous;
        widget_->update();
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Paint || (!fill_ && !stroke_)) return false;
        QPainter p(widget_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(blend_);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_ ? QBrush(*fill_) : QBrush(Qt::NoBrush));
        const qreal inset = stroke_ && !centred_ ? strokeWidth_ / 2 : 0;
        // A centred line lies on the edge of the view's own area: half of it falls in the room
        // beyond that area that a negative padding gives the widget.
        const QMargins around = stroke_ && centred_ ? QMargins(std::abs(inset_.left()), std::abs(inset_.top()), std::abs(inset_.right()), std::abs(inset_.bottom()))
                                                    : inset_;
        QRectF r = QRectF(widget_->rect().marginsRemoved(around)).adjusted(inset, inset, -inset, -inset);
        if (radii_ || edges_) {
            paintShape(p, r);
            return false;
        }
        if (stroke_) p.setPen(QPen(*stroke_, strokeWidth_));
        if (circle_) {
            const qreal side = std::min(r.width(), r.height());
            p.drawEllipse(QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side));
        } else if (cornerSize_ && continuous_ && cornerSize_->width() == cornerSize_->height() && cornerSize_->width() > 0) {
            // Corners as wide as they are high, drawn continuous like a radius of that length.
            p.drawPath(continuousRoundedRect(r, cornerSize_->width()));
        } else if (cornerSize_) {
            p.drawRoundedRect(r, cornerSize_->width(), cornerSize_->height());
        } else if (continuous_ && radius_ > 0) {
            p.drawPath(continuousRoundedRect(r, radius_));
        } else {
            p.drawRoundedRect(r, radius_, radius_);
        }
        return false;
    }
    // Corners of their own width and height (the "cornerSize" hint), in place of the radius.
    void setCornerSize(std::optional<QSizeF> size) {
        if (size == cornerSize_) return;
        cornerSize_ = size;
        widget_->update();
    }

    // Whether the border is centred on the shape's edge rather than inside it.
    void setCentred(bool centred) {
        if (centred == centred_) return;
        centred_ = centred;
        widget_->update();
    }

    // How the fill and the border combine with what is drawn beneath them.
    void setBlend(QPainter::CompositionMode blend) {
        if (blend == blend_) return;
        blend_ = blend;
        widget_->update();
    }

    // The margins of a padding around the shape: it is drawn inside them.
    void setInset(QMargins inset) {
        if (inset == inset_) return;
        inset_ = inset;
        widget_->update();
    }

private:
    std::optional<QSizeF> cornerSize_;
    // A fill rounded corner by corner, and a border along some edges only.
    void paintShape(QPainter& p, const QRectF& r) {
        const bool rtl = widget_->layoutDirection() == Qt::RightToLeft;
        const CornerRadii c = radii_.value_or(CornerRadii{radius_, radius_, radius_, radius_});
        // Top left, top right, bottom right, bottom left on the screen.
        const std::array<qreal, 4> radii = rtl ? std::array<qreal, 4>{c.topTrailing, c.topLeading, c.bottomLeading, c.bottomTrailing}
                                               : std::array<qreal, 4>{c.topLeading, c.topTrailing, c.bottomTrailing, c.bottomLeading};
        const QPainterPath shape = unevenRoundedRect(r, radii, continuous_);
        if (fill_) p.fillPath(shape, *fill_);
        if (!stroke_) return;
        QPen pen(*stroke_, strokeWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        if (!edges_) {
            p.drawPath(shape);
            return;
        }
        const bool left = rtl ? edges_->trailing : edges_->leading, right = rtl ? edges_->leading : edges_->trailing;
        // Each edge from its bottom or left end, along the rectangle the border lies inside.
        if (left) p.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.left(), r.top()));
        if (right) p.drawLine(QPointF(r.right(), r.bottom()), QPointF(r.right(), r.top()));
        if (edges_->top) p.drawLine(QPointF(r.left(), r.top()), QPointF(r.right(), r.top()));
        if (edges_->bottom) p.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()));
    }

public:

private:
    QWidget* widget_;
    QMargins inset_;
    std::optional<QColor> fill_;
    bool circle_ = false;
    double radius_ = 0;
    std::optional<QColor> stroke_;
    double strokeWidth_ = 1;
    bool continuous_ = false;
    bool centred_ = false;
    std::optional<CornerRadii> radii_;
    std::optional<StrokeEdges> edges_;
    QPainter::CompositionMode blend_ = QPainter::CompositionMode_SourceOver;
};

// Shows a view of the app's own that draws with layers (the "hostedView" hint): gives it the
// widget's size and lays it out, draws its layers in their order (its y axis grows upwards, the
// widget's downwards) and steps the animations that run, about sixty times a second, until the
// last is over.
class LayerPainter final : public QObject {
public:
    LayerPainter(QWidget* w) : QObject(w), widget_(w) {
        setObjectName("LayerPainter");
        tick_.setInterval(16);
        QObject::connect(&tick_, &QTimer::timeout, this, [this] {
            if (!stepAnimations()) tick_.stop();
            widget_->update();
        });
    }
    ~LayerPainter() override {
        if (view_) view_->setDisplayHandler({});
    }
    void set(std::shared_ptr<LayerHostingView> view) {
        if (view == view_) return;
        if (view_) view_->setDisplayHandler({});
        view_ = std::move(view);
        if (view_) {
            view_->setDisplayHandler([this] {
                widget_->update();
                if (!tick_.isActive()) tick_.start();
            });
            layOut();
        }
        widget_->update();
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (!view_) return false;
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show) layOut();
        if (e->type() != QEvent::Paint) return false;
        QPainter p(widget_);
        paintLayers(p, *view_, LayerClock::now(), widget_->palette());
        return false;
    }

private:
    void layOut() {
        view_->setFrameSize(widget_->width(), widget_->height());
        view_->layoutSubtreeIfNeeded();
    }
    // True while an animation of the view's layers still runs.
    bool stepAnimations() { return view_ && stepLayerAnimations(*view_, LayerClock::now()); }

    QWidget* widget_;
    std::shared_ptr<LayerHostingView> view_;
    QTimer tick_;
};

// Embeds another program's window (the "foreignWindow" hint) in a view's widget, filling it:
// on an X server only, where a window of another client can become a child of ours. Before the
// container goes the window is handed back to the root, so the other program keeps its window.
class ForeignWindowEmbedder final : public QObject {
public:
    ForeignWindowEmbedder(QWidget* w) : QObject(w), widget_(w) { setObjectName("ForeignWindowEmbedder"); }
    ~ForeignWindowEmbedder() override { release(); }
    void set(std::uint64_t identifier) {
        if (identifier == identifier_) return;
        release();
        identifier_ = identifier;
        if (!identifier_ || QGuiApplication::platformName() != "xcb") return;
        window_ = QWindow::fromWinId(WId(identifier_));
        if (!window_) return;
        container_ = QWidget::createWindowContainer(window_, widget_);
        container_->setObjectName("ForeignWindowContainer");
        container_->setGeometry(widget_->rect());
        container_->show();
    }
    std::uint64_t identifier() const { return identifier_; }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize && container_) container_->setGeometry(widget_->rect());
        return false;
    }

private:
    void release() {
        // A foreign window's wrapper never destroys the native window it stands for.
        if (window_) {
            window_->setParent(nullptr);
            delete window_.data();
        }
        delete container_.data();
        container_ = nullptr;
        window_ = nullptr;
    }

    QWidget* widget_;
    std::uint64_t identifier_ = 0;
    QPointer<QWindow> window_;
    QPointer<QWidget> container_;
};

// Keeps a view's "windowSlot": a native window of the view's own, filling the view, whose
// identifier the slot is told. Another program may make its window a child of it; what sits in
// the slot is sized to fill it (looked for a few times a second, as no event tells a client
// that another one reparented a window into its own) and, before the slot goes, is handed back
// to the root, so the other program keeps its window. Only an X server has such windows.
class WindowSlotKeeper final : public QObject {
public:
    WindowSlotKeeper(QWidget* w) : QObject(w), widget_(w) {
        setObjectName("WindowSlotKeeper");
        look_.setInterval(100);
        QObject::connect(&look_, &QTimer::timeout, this, [this] { fillChildren(); });
    }
    ~WindowSlotKeeper() override { release(); }
    void set(std::shared_ptr<WindowSlot> slot) {
        if (slot == slot_) return;
        release();
        slot_ = std::move(slot);
        if (!slot_ || QGuiApplication::platformName() != "xcb") return;
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        connection_ = x11 ? x11->connection() : nullptr;
        if (!connection_) return;
        place_ = new QWidget(widget_);
        place_->setObjectName("WindowSlot");
        place_->setAttribute(Qt::WA_NativeWindow);
        place_->setAttribute(Qt::WA_DontCreateNativeAncestors);
        place_->setGeometry(widget_->rect());
        place_->installEventFilter(this);
        place_->show();
        slot_->windowIdentifier.set(place_->winId());
        look_.start();
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        // The toolkit makes the window anew when the view's widget moves; the slot is told.
        if (o == place_ && e->type() == QEvent::WinIdChange && slot_) {
            // Told while the window is being made: its identifier is read, never made again.
            slot_->windowIdentifier.set(place_->internalWinId());
            return false;
        }
        if (o == widget_ && e->type() == QEvent::Resize && place_) {
            place_->setGeometry(widget_->rect());
            fillChildren();
        }
        return false;
    }

private:
    std::vector<xcb_window_t> children() const {
        std::vector<xcb_window_t> out;
        if (!place_ || !connection_) return out;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, xcb_window_t(place_->winId())), nullptr);
        if (!tree) return out;
        const xcb_window_t* first = xcb_query_tree_children(tree);
        out.assign(first, first + xcb_query_tree_children_length(tree));
        std::free(tree);
        return out;
    }
    // A child that is not at the slot's origin and size is put there: also when its own program
    // gave it another size after it came in, as a toolkit does when it first shows its window.
    void fillChildren() {
        if (!place_) return;
        const qreal ratio = place_->devicePixelRatioF();
        const std::uint32_t size[] = {std::uint32_t(std::max(1, qRound(place_->width() * ratio))), std::uint32_t(std::max(1, qRound(place_->height() * ratio)))};
        const std::uint32_t origin[] = {0, 0};
        bool changed = false;
        for (xcb_window_t child : children()) {
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, child), nullptr);
            if (!g) continue;
            const bool placed = g->x == 0 && g->y == 0 && g->width == size[0] && g->height == size[1];
            std::free(g);
            if (placed) continue;
            xcb_configure_window(connection_, child, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, origin);
            xcb_configure_window(connection_, child, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            xcb_map_window(connection_, child);
            changed = true;
        }
        if (changed) xcb_flush(connection_);
    }
    void release() {
        look_.stop();
        if (place_ && connection_) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
            for (xcb_window_t child : children()) {
                xcb_unmap_window(connection_, child);
                if (screen) xcb_reparent_window(connection_, child, screen->root, 0, 0);
            }
            xcb_flush(connection_);
        }
        if (slot_) slot_->windowIdentifier.set(0);
        delete place_.data();
        place_ = nullptr;
        slot_ = nullptr;
    }

    QWidget* widget_;
    std::shared_ptr<WindowSlot> slot_;
    xcb_connection_t* connection_ = nullptr;
    QPointer<QWidget> place_;
    QTimer look_;
};

// A view's guides for custom horizontal alignments, kept on its widget for the column that
// lines them up.
class GuideKeeper final : public QObject {
public:
    explicit GuideKeeper(QObject* parent) : QObject(parent) {}
    std::vector<HorizontalAlignmentGuide> guides;
};

// A column whose widgets line up their guides for a custom alignment: each is laid out at
// the column's leading edge, then moved along so that its guide meets the guide that lies
// farthest from the leading edge. A widget moved along keeps the width it asks for unless it
// expands (a plain button stays as wide as its title), and none reaches past the column's
// trailing edge. A widget without a guide of its own takes the first one a view inside it
// states, where that view lies in it; without either it has the alignment's default one.
class GuideColumnLayout final : public QVBoxLayout {
public:
    GuideColumnLayout(QWidget* w, CustomHorizontalAlignment alignment) : QVBoxLayout(w), alignment_(alignment) {}
    QSize sizeHint() const override { return widened(QVBoxLayout::sizeHint()); }
    QSize minimumSize() const override { return widened(QVBoxLayout::minimumSize()); }
    void setGeometry(const QRect& r) override {
        QVBoxLayout::setGeometry(r);
        std::vector<std::pair<QWidget*, double>> guides;
        double farthest = 0;
        for (int i = 0; i < count(); ++i) {
            QWidget* w = itemAt(i)->widget();
            if (!w || w->isHidden()) continue;
            const double g = guideOf(w, w->size());
            guides.emplace_back(w, g);
            farthest = std::max(farthest, g);
        }
        const int leading = r.left() + contentsMargins().left();
        const int trailing = r.right() - contentsMargins().right();
        for (const auto& [w, g] : guides) {
            QRect at = w->geometry();
            at.moveLeft(leading + int(std::lround(farthest - g)));
            if (at.left() > leading) {
                if (!(w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)) at.setWidth(std::min(at.width(), w->sizeHint().width()));
                if (at.right() > trailing) at.setRight(std::max(at.left(), trailing));
            }
            w->setGeometry(at);
        }
    }

private:
    std::optional<double> ownGuide(QWidget* w, QSize size) const {
        if (auto* keeper = ownChild<GuideKeeper>(w))
            for (const HorizontalAlignmentGuide& g : keeper->guides)
                if (g.alignment == alignment_) return g.at(ViewDimensions{double(size.width()), double(size.height())});
        return std::nullopt;
    }
    double guideOf(QWidget* w, QSize size) const {
        if (auto own = ownGuide(w, size)) return *own;
        // Inside views stand where the widget's own layout last put them.
        for (QWidget* inside : w->findChildren<QWidget*>())
            if (inside->isVisibleTo(w))
                if (auto stated = ownGuide(inside, inside->size())) return inside->mapTo(w, QPoint(0, 0)).x() + *stated;
        return alignment_.value(ViewDimensions{double(size.width()), double(size.height())});
    }
    // The width the widgets take once moved to line up.
    QSize widened(QSize s) const {
        double farthest = 0;
        std::vector<std::pair<double, int>> parts;
        for (int i = 0; i < count(); ++i) {
            QWidget* w = itemAt(i)->widget();
            if (!w || w->isHidden()) continue;
            const QSize hint = w->sizeHint();
            parts.emplace_back(guideOf(w, hint), hint.width());
            farthest = std::max(farthest, parts.back().first);
        }
        int widest = 0;
        for (const auto& [g, width] : parts) widest = std::max(widest, int(std::lround(farthest - g)) + width);
        const QMargins m = contentsMargins();
        return QSize(std::max(s.width(), widest + m.left() + m.right()), s.height());
    }
    CustomHorizontalAlignment alignment_;
};

// A view's edit menu: pressed and held, the view shows it (`show`, at the pointer); the
// desktop's keys for copying, cutting, pasting and selecting all run the command of that name
// (`run`) while the focus is in the view.
class EditMenuKeeper final : public QObject {
public:
    EditMenuKeeper(QWidget* host, std::function<void(QPoint)> show, std::function<void(const std::string&)> run)
        : QObject(host), host_(host), show_(std::move(show)), run_(std::move(run)) {
        hold_.setSingleShot(true);
        hold_.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
        QObject::connect(&hold_, &QTimer::timeout, this, [this] { show_(host_->mapToGlobal(at_)); });
        const std::pair<QKeySequence::StandardKey, const char*> commands[] = {
            {QKeySequence::Copy, "Copy"}, {QKeySequence::Cut, "Cut"}, {QKeySequence::Paste, "Paste"}, {QKeySequence::SelectAll, "Select All"}};
        for (const auto& [key, name] : commands) {
            auto* shortcut = new QShortcut(QKeySequence(key), host);
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            QObject::connect(shortcut, &QShortcut::activated, this, [this, command = std::string(name)] { run_(command); });
        }
    }
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            if (auto* m = static_cast<QMouseEvent*>(e); m->button() == Qt::LeftButton) {
                at_ = m->position().toPoint();
                hold_.start();
            }
            break;
        case QEvent::MouseMove:
            if ((static_cast<QMouseEvent*>(e)->position().toPoint() - at_).manhattanLength() > QApplication::startDragDistance()) hold_.stop();
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::Leave:
        case QEvent::Hide: hold_.stop(); break;
        default: break;
        }
        return false;
    }

private:
    QWidget* host_;
    std::function<void(QPoint)> show_;
    std::function<void(const std::string&)> run_;
    QTimer hold_;
    QPoint at_;
};

// A view's Delete command (DeleteCommand.h) on the desktop. The Delete or Backspace key that
// nothing inside the view took (a field keeps it for its text; a list's row deletion takes its
// own) reaches the view's widget and runs the command (`run` says whether there was one).
// While the desktop's focus is inside the view the graph's focus is too (`focusWithin`: a list
// row tells the graph nothing of its own), so that the Edit menu's Delete finds the command;
// it is let go when the desktop's focus leaves (`focusLeft`).
class DeleteKeyKeeper final : public QObject {
public:
    DeleteKeyKeeper(QWidget* host, std::function<bool()> run, std::function<void()> focusWithin, std::function<void()> focusLeft)
        : QObject(host), host_(host), run_(std::move(run)), focusWithin_(std::move(focusWithin)), focusLeft_(std::move(focusLeft)) {
        QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            if (inside(now)) focusWithin_();
            else if (inside(old)) focusLeft_();
        });
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o != host_ || e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() != Qt::Key_Delete && k->key() != Qt::Key_Backspace) || (k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        if (!run_()) return false;
        e->accept();
        return true;
    }

private:
    bool inside(const QWidget* w) const { return w && (w == host_ || host_->isAncestorOf(w)); }
    QWidget* host_;
    std::function<bool()> run_;
    std::function<void()> focusWithin_;
    std::function<void()> focusLeft_;
};

// Cuts a view's "invertedMask" shape out of its widget: the widget and its children draw
// nothing there, so what lies behind shows through. Follows the widget's size.
class HoleCutter final : public QObject {
public:
    HoleCutter(QWidget* w) : QObject(w), widget_(w) {}
    void set(std::optional<InvertedMask> mask) {
        mask_ = std::move(mask);
        cut();
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show) cut();
        return false;
    }

private:
    void cut() {
        if (!mask_) return widget_->clearMask();
        const InvertedMaskShape s = mask_->shape(widget_->width(), widget_->height());
        const QRectF area(s.x, s.y, s.width, s.height);
        QPainterPath path;
        if (s.kind == InvertedMaskShape::Kind::circle) {
            const qreal side = std::min(area.width(), area.height());
            path.addEllipse(QRectF(area.center().x() - side / 2, area.center().y() - side / 2, side, side));
        } else {
            path.addRoundedRect(area, s.cornerWidth, s.cornerHeight);
        }
        const QRegion hole(path.toFillPolygon().toPolygon());
        widget_->setMask(QRegion(widget_->rect()).subtracted(hole));
    }
    QWidget* widget_;
    std::optional<InvertedMask> mask_;
};

// The margins a view's padding asks of its widget; negative edges reach beyond the widget.
constexpr const char* paddingProperty = "lumoraPadding";
// The size a view's frame asks for when the view is free to take it (a sheet opening at its
// content's size); absent without one.
constexpr const char* idealWidthProperty = "lumoraIdealWidth";
constexpr const char* idealHeightProperty = "lumoraIdealHeight";
// How a container grew across and down before the content it holds made it grow.
constexpr const char* ungrownWidthProperty = "lumoraUngrownWidth";
constexpr const char* ungrownHeightProperty = "lumoraUngrownHeight";
// Set on a widget that fades out after its view was removed inside withAnimation.
constexpr const char* fadingProperty = "lumoraFadingOut";

// Keeps a view's background and overlay layers over its whole area, below and above it. A
// layer replaced by a later build is deleted with its entry; the keeper lets it go.
// An overlay placed by an alignment instead takes its own size, and its guide for that
// alignment (its edge or middle unless the view it draws sets one) meets the view's edge or
// middle; mirrored right to left.
// A layer may draw beyond the view: a negative padding makes it reach out by as much, an
// aligned overlay may stand past the view's edges, and what it draws moved (offsets, scale
// effects, shadows) may overhang the view. Such a layer is not kept inside the view's widget,
// which would clip it, but in the nearest ancestor with room for it (at most the scroll area's
// viewport or the window's content), just below (a background) or above (an overlay) the
// branch that holds the view, and it follows the view as it moves.
class LayerKeeper final : public QObject {
public:
    struct Layer {
        QWidget* widget = nullptr;
        std::optional<Alignment> alignment;  // none: over the view's whole area
        // For an aligned layer: the padding put around the view after it, which the layer
        // stands inside of (leading, top, trailing, bottom).
        QMargins padded;
    };
    LayerKeeper(QWidget* host) : QObject(host), host_(host) {}
    ~LayerKeeper() override {
        for (const QPointer<QWidget>& w : below_)
            if (w && w->parentWidget() != host_) w->hide();
        for (const Kept& k : above_)
            if (k.widget && k.widget->parentWidget() != host_) k.widget->hide();
    }
    void set(const std::vector<QWidget*>& below, const std::vector<Layer>& above) {
        below_.assign(below.begin(), below.end());
        above_.clear();
        for (const Layer& l : above) above_.push_back({l.widget, l.alignment, l.padded});
        place();
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        const QEvent::Type t = e->type();
        if (t == QEvent::Resize || t == QEvent::Move || t == QEvent::ZOrderChange ||
            (o == host_ && (t == QEvent::Show || t == QEvent::Hide || t == QEvent::LayoutRequest)))
            place();
        return false;
    }

private:
    struct Kept {
        QPointer<QWidget> widget;
        std::optional<Alignment> alignment;
        QMargins padded;
    };

    void place() {
        if (placing_) return;
        placing_ = true;
        for (QWidget* a : watched_)
            if (a) a->removeEventFilter(this);
        watched_.clear();
        for (const QPointer<QWidget>& w : below_)
            if (w) put(w, std::nullopt, {}, false);
        for (const Kept& k : above_)
            if (k.widget) put(k.widget, k.alignment, k.padded, true);
        placing_ = false;
    }

    // Where the layer draws, in the host's space, once laid out over `content`: what its parts
    // draw moved, and (`own`) what it draws moved itself, which its holder must have room for.
    static QRect reach(QWidget* layer, const QRect& content, bool own) {
        QRect drawn = content;
        QList<QWidget*> parts = layer->findChildren<QWidget*>();
        if (own) parts.prepend(layer);
        for (QWidget* d : parts) {
            QGraphicsEffect* effect = d->graphicsEffect();
            if (!effect || d->isHidden()) continue;
            const QRect moved = effect->boundingRectFor(QRectF(d->rect())).toAlignedRect();
            drawn |= moved.translated(d == layer ? layer->pos() : d->mapTo(layer, QPoint(0, 0)) + layer->pos());
        }
        return drawn;
    }

    // An aligned layer's place in the host's space, laid out with `inner` margins: its own size
    // (the view's along an axis it grows on, up to its largest) less what a negative padding
    // reaches out by, its guide on the view's, the view being the host inside the padding put
    // around it after the layer; then grown by that reach again.
    QRect alignedPlace(QWidget* layer, Alignment alignment, const QMargins& padded, const QMargins& outset) const {
        const QRect room = host_->rect().marginsRemoved(padded);
        QWidgetItem item(layer);
        QSize s = item.sizeHint();
        if (item.expandingDirections() & Qt::Horizontal) s.setWidth(room.width() + outset.left() + outset.right());
        if (item.expandingDirections() & Qt::Vertical) s.setHeight(room.height() + outset.top() + outset.bottom());
        s = s.boundedTo(item.maximumSize());
        const ViewDimensions d{double(std::max(0, s.width() - outset.left() - outset.right())), double(std::max(0, s.height() - outset.top() - outset.bottom()))};
        auto* keeper = ownChild<StandardGuideKeeper>(layer);
        const bool ownX = keeper && keeper->horizontal && keeper->horizontal->horizontal == alignment.horizontal;
        const bool ownY = keeper && keeper->vertical && keeper->vertical->vertical == alignment.vertical;
        const auto line = [](auto a, auto end, auto middle, double length) { return a == end ? length : a == middle ? length / 2 : 0.0; };
        const double gx = ownX ? keeper->horizontal->at(d) : line(alignment.horizontal, HorizontalAlignment::trailing, HorizontalAlignment::center, d.width);
        const double gy = ownY ? keeper->vertical->at(d) : line(alignment.vertical, VerticalAlignment::bottom, VerticalAlignment::center, d.height);
        const double x = room.left() + line(alignment.horizontal, HorizontalAlignment::trailing, HorizontalAlignment::center, room.width()) - gx;
        const double y = room.top() + line(alignment.vertical, VerticalAlignment::bottom, VerticalAlignment::center, room.height()) - gy;
        const QRect box(int(std::lround(x)), int(std::lround(y)), int(std::lround(d.width)), int(std::lround(d.height)));
        return QStyle::visualRect(host_->layoutDirection(), host_->rect(), box).marginsAdded(outset);
    }

    void put(QWidget* layer, std::optional<Alignment> alignment, const QMargins& padded, bool above) {
        const QMargins padding = layer->property(paddingProperty).value<QMargins>();
        const QMargins inner(std::max(0, padding.left()), std::max(0, padding.top()), std::max(0, padding.right()), std::max(0, padding.bottom()));
        const QMargins outset(std::max(0, -padding.left()), std::max(0, -padding.top()), std::max(0, -padding.right()), std::max(0, -padding.bottom()));
        // Laid out over its content first, then grown to what its parts draw, its content
        // staying put.
        if (layer->parentWidget() != host_ && layer->parentWidget() == nullptr) layer->setParent(host_);
        const QPoint origin = layer->parentWidget() == host_ ? QPoint(0, 0) : host_->mapTo(layer->parentWidget(), QPoint(0, 0));
        layer->setContentsMargins(inner);
        const QRect content = alignment ? alignedPlace(layer, *alignment, padded, outset) : host_->rect().marginsAdded(outset);
        layer->setGeometry(content.translated(origin));
        if (QLayout* l = layer->layout()) l->activate();
        const QRect drawn = reach(layer, content.translated(origin), false).translated(-origin);
        // What it draws moved itself stays out of its geometry (it is drawn over its holder).
        const QRect whole = drawn | reach(layer, content.translated(origin), true).translated(-origin);
        const QMargins kept(content.left() - drawn.left() + inner.left(), content.top() - drawn.top() + inner.top(),
                            drawn.right() - content.right() + inner.right(), drawn.bottom() - content.bottom() + inner.bottom());
        if (host_->rect().contains(whole) || !host_->parentWidget()) {
            keepIn(layer, host_, host_, drawn, kept, above);
            return;
        }
        // The nearest ancestor with room, and the branch of it that holds the view.
        QWidget* branch = host_;
        QWidget* holder = host_->parentWidget();
        while (!isFarthestHolder(holder) && !holder->rect().contains(whole.translated(host_->mapTo(holder, QPoint(0, 0))))) {
            watched_.push_back(holder);
            branch = holder;
            holder = holder->parentWidget();
        }
        for (QWidget* a : watched_) a->installEventFilter(this);
        const QPoint at = host_->mapTo(holder, QPoint(0, 0));
        keepIn(layer, holder, branch, drawn.translated(at), kept, above);
        layer->setVisible(host_->isVisibleTo(holder));
    }

    static void keepIn(QWidget* layer, QWidget* holder, QWidget* branch, const QRect& place, const QMargins& margins, bool above) {
        if (layer->parentWidget() != holder) layer->setParent(holder);
        layer->setContentsMargins(margins);
        layer->setGeometry(place);
        if (branch == holder) {
            above ? layer->raise() : layer->lower();
            layer->show();
            return;
        }
        stackBeside(holder, layer, branch, above, false);
    }

    QWidget* host_;
    std::vector<QPointer<QWidget>> below_;
    std::vector<Kept> above_;
    std::vector<QPointer<QWidget>> watched_;
    bool placing_ = false;
};

// A text: wraps over as many lines as it needs, or keeps to a line limit and cuts the rest
// short with an ellipsis; a text cut short shows in full as its tooltip. `text()` is always
// the full text (the accessibility tree reads it).
// The text as markup, each stretch in the colour of the last run over it (the label's own
// colour outside every run); white space kept as it stands.
QString coloredRuns(const std::string& text, const std::vector<TextForegroundRun>& runs, const QPalette& palette,
                    const std::vector<TextLinkRun>& links = {}, const std::vector<TextWeightRun>& weights = {},
                    const std::vector<TextStyleRun>& styles = {}) {
    std::vector<const Color*> colors(text.size(), nullptr);
    for (const auto& run : runs)
        for (std::size_t at = run.begin; at < run.end && at < text.size(); ++at) colors[at] = &run.color;
    std::vector<const std::string*> urls(text.size(), nullptr);
    for (const auto& link : links)
        for (std::size_t at = link.begin; at < link.end && at < text.size(); ++at) urls[at] = &link.url;
    std::vector<std::optional<Font::Weight>> weightAt(text.size());
    for (const auto& run : weights)
        for (std::size_t at = run.begin; at < run.end && at < text.size(); ++at) weightAt[at] = run.weight;
    // Slanted, monospaced, struck through: bits 1, 2 and 4.
    std::vector<int> styleAt(text.size(), 0);
    for (const auto& run : styles)
        for (std::size_t at = run.begin; at < run.end && at < text.size(); ++at)
            styleAt[at] |= (run.italic ? 1 : 0) | (run.monospaced ? 2 : 0) | (run.strikethrough ? 4 : 0);
    auto same = [&](std::size_t a, std::size_t b) {
        const bool colour = colors[a] == colors[b] || (colors[a] && colors[b] && *colors[a] == *colors[b]);
        return colour && urls[a] == urls[b] && weightAt[a] == weightAt[b] && styleAt[a] == styleAt[b];
    };
    // The weights of fontOf() as style sheet numbers.
    auto cssWeight = [](Font::Weight weight) {
        switch (weight) {
        case Font::Weight::light: return 300;
        case Font::Weight::medium: return 500;
        case Font::Weight::semibold: return 600;
        case Font::Weight::bold: return 700;
        case Font::Weight::heavy: return 800;
        case Font::Weight::regular: break;
        }
        return 400;
    };
    QString html = "<span style=\"white-space:pre-wrap\">";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at;
        while (end < text.size() && same(end, at)) ++end;
        QString part = QString::fromUtf8(text.data() + at, qsizetype(end - at)).toHtmlEscaped();
        if (colors[at]) part = "<span style=\"color:" + colorOf(*colors[at], palette).name(QColor::HexRgb) + "\">" + part + "</span>";
        if (weightAt[at]) part = "<span style=\"font-weight:" + QString::number(cssWeight(*weightAt[at])) + "\">" + part + "</span>";
        if (styleAt[at] & 1) part = "<i>" + part + "</i>";
        if (styleAt[at] & 2) part = "<span style=\"font-family:monospace\">" + part + "</span>";
        if (styleAt[at] & 4) part = "<s>" + part + "</s>";
        if (urls[at]) part = "<a href=\"" + QString::fromStdString(*urls[at]).toHtmlEscaped() + "\">" + part + "</a>";
        html += part;
        at = end;
    }
    return html + "</span>";
}

// A determinate progress drawn as a ring: a faint grey track and a green arc filling clockwise
// from the top, stroked inside the widget's square. The stroke width is fixed when the ring is
// made; each new value moves the arc over a second from the previous value (linearly, easing
// out when the new value is 0), the first value is drawn at once. Without a value the ring
// spins: a grey quarter arc goes round the track once a second.
class RingProgress final : public QWidget {
public:
    explicit RingProgress(double thickness) : thickness_(thickness) {
        setObjectName("ProgressRing");
        animation_.setDuration(1000);
        QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            shown_ = v.toDouble();
            update();
        });
        spin_.setDuration(1000);
        spin_.setStartValue(0.0);
        spin_.setEndValue(360.0);
        spin_.setLoopCount(-1);
        QObject::connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            spinAngle_ = v.toDouble();
            update();
        });
    }
    void setIndeterminate(bool spinning) {
        if (spinning == (spin_.state() == QAbstractAnimation::Running)) return;
        if (spinning) spin_.start();
        else spin_.stop();
        update();
    }
    bool isSpinning() const { return spin_.state() == QAbstractAnimation::Running; }
    void setValue(double value) {
        const double target = std::clamp(value, 0.0, 1.0);
        if (!started_) {
            started_ = true;
            shown_ = target_ = target;
            update();
            return;
        }
        animation_.stop();
        animation_.setStartValue(target_);
        animation_.setEndValue(target);
        animation_.setEasingCurve(value == 0 ? QEasingCurve::OutQuad : QEasingCurve::Linear);
        target_ = target;
        animation_.start();
    }
    double shownValue() const { return shown_; }
    // A ring without a frame of its own is a line of text high.
    QSize sizeHint() const override { return {14, 14}; }
    QSize minimumSizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double side = std::min(width(), height());
        const double radius = (side - thickness_) * 0.5;
        if (radius <= 0) return;
        const QRectF circle(width() * 0.5 - radius, height() * 0.5 - radius, radius * 2, radius * 2);
        QColor track(0x8e, 0x8e, 0x93);
        track.setAlphaF(0.2);
        p.setPen(QPen(track, thickness_, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(circle);
        if (isSpinning()) {
            p.setPen(QPen(QColor(0x8e, 0x8e, 0x93), thickness_, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(circle, int(std::lround((90 - spinAngle_) * 16)), -90 * 16);
            return;
        }
        if (shown_ <= 0) return;
        p.setPen(QPen(QColor(0x34, 0xc7, 0x59), thickness_, Qt::SolidLine, Qt::RoundCap));
        // Qt's angles run counter-clockwise in sixteenths of a degree: clockwise from the top.
        p.drawArc(circle, 90 * 16, -int(std::lround(shown_ * 360 * 16)));
    }

private:
    double thickness_;
    double target_ = 0, shown_ = 0;
    bool started_ = false;
    QVariantAnimation animation_;
    QVariantAnimation spin_;
    double spinAngle_ = 0;
};

class TextLabel final : public QLabel {
public:
    TextLabel() {
        setTextInteractionFlags(Qt::NoTextInteraction);
        setOpenExternalLinks(false);
        // A link of the text goes to its view's action, never to the desktop by itself.
        QObject::connect(this, &QLabel::linkActivated, this, [this](const QString& url) {
            if (onLink) onLink(url.toStdString());
        });
    }
    std::function<void(const std::string&)> onLink;
    // `rich`, when given, is the text marked up in its own colours; `text` stays the plain
    // text that is measured, cut short and shown as a tooltip.
    void setContent(const QString& text, int lines, const QString& help, const QString& rich = {}) {
        if (text == text_ && lines == lines_ && help == help_ && rich == rich_) return;
        text_ = text;
        lines_ = lines;
        help_ = help;
        rich_ = rich;
        setWordWrap(lines_ != 1);
        setTextFormat(rich_.isEmpty() ? Qt::PlainText : Qt::RichText);
        const QString& shown = rich_.isEmpty() ? text_ : rich_;
        if (QLabel::text() != shown) setText(shown);
        limitLines();
        updateGeometry();
        update();
    }
    // The lines of the limit in the label's own font: a font set after the text (a larger one,
    // say) makes them taller, so the limit follows it, unless a frame has set the label's
    // largest height since.
    void changeEvent(QEvent* e) override {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::FontChange && maximumHeight() == limitHeight_) limitLines();
    }
    void limitLines() {
        // A limit of many lines (views say "as many as it takes" with a huge one) is no limit.
        const long long tall = (long long)fontMetrics().lineSpacing() * lines_ + contentsMargins().top() + contentsMargins().bottom();
        limitHeight_ = lines_ > 1 && tall < QWIDGETSIZE_MAX ? int(tall) : QWIDGETSIZE_MAX;
        setMaximumHeight(limitHeight_);
    }
    // A new text that comes in by the numeric content transition: the old one moves out upwards
    // (downwards when counting down) and fades, the new one moves in from below (above) and
    // shows, over a quarter of a second. Call before and after setting the new content.
    void beginTransition() {
        outgoing_ = isVisible() && !text_.isEmpty() ? grab() : QPixmap();
    }
    void endTransition(bool countsDown) {
        if (outgoing_.isNull()) return;
        if (!transition_) {
            transition_ = new QVariantAnimation(this);
            transition_->setDuration(250);
            transition_->setStartValue(0.0);
            transition_->setEndValue(1.0);
            transition_->setEasingCurve(QEasingCurve::InOutQuad);
            QObject::connect(transition_, &QVariantAnimation::valueChanged, this, [this] { update(); });
            QObject::connect(transition_, &QVariantAnimation::finished, this, [this] {
                outgoing_ = incoming_ = QPixmap();
                update();
            });
        }
        transition_->stop();
        incoming_ = QPixmap();
        incoming_ = grab();
        countsDown_ = countsDown;
        transition_->start();
    }
    bool isTransitioning() const { return !outgoing_.isNull() && transition_ && transition_->state() == QAbstractAnimation::Running; }

    // A wrapped text is cut when the height it asks at its own width is more than it has: the
    // label's height for a width is for its whole width, margins (a view's padding) included,
    // so it is asked at the label's width, not at the narrower width inside the margins.
    bool isCut() const {
        if (lines_ == 1) return fontMetrics().horizontalAdvance(text_) > contentsRect().width();
        return heightForWidth(width()) > height() + 1;
    }
    // A text that may wrap asks for the width of its longest line unwrapped, as a view's text
    // does: the layout gives it less when there is less, and its height follows. (The label's
    // own guess wraps a short text at a quarter of eighty average letters, so a password of
    // twenty-odd letters broke over two lines beside plenty of room.)
    QSize sizeHint() const override {
        if (lines_ == 1 || text_.isEmpty()) return QLabel::sizeHint();
        int widest = 0;
        for (const QString& line : text_.split('\n')) widest = std::max(widest, fontMetrics().horizontalAdvance(line));
        const QMargins m = contentsMargins();
        const int w = std::min(widest + m.left() + m.right() + 2 * margin() + 1, maximumWidth());
        return QSize(w, heightForWidth(w));
    }
    // One line may shrink to a few letters; the ellipsis and tooltip say the rest.
    QSize minimumSizeHint() const override {
        QSize s = QLabel::minimumSizeHint();
        if (lines_ == 1) s.setWidth(std::min(s.width(), fontMetrics().horizontalAdvance(QString("Mmm…"))));
        return s;
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (isTransitioning() && !incoming_.isNull()) {
            const double t = transition_->currentValue().toDouble();
            const double travel = height() * (countsDown_ ? -1 : 1);
            QPainter p(this);
            p.setOpacity(1 - t);
            p.drawPixmap(QPointF(0, -t * travel), outgoing_);
            p.setOpacity(t);
            p.drawPixmap(QPointF(0, (1 - t) * travel), incoming_);
            return;
        }
        if (lines_ != 1 || !isCut()) {
            QLabel::paintEvent(e);
            return;
        }
        QPainter p(this);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
        const QRect r = contentsRect();
        p.drawText(r, int(alignment()) | Qt::TextSingleLine, fontMetrics().elidedText(text_, Qt::ElideRight, r.width()));
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            const QString tip = isCut() ? (help_.isEmpty() ? text_ : text_ + "\n" + help_) : help_;
            setToolTip(tip);
            if (tip.isEmpty()) return true;
        }
        return QLabel::event(e);
    }

private:
    int limitHeight_ = QWIDGETSIZE_MAX;
    QString text_, help_, rich_;
    int lines_ = -1;  // 0: no limit
    QPixmap outgoing_, incoming_;
    QVariantAnimation* transition_ = nullptr;
    bool countsDown_ = false;
};

// A button drawn as a tile: its label's own layout on a rounded fill, the selected tile in its
// colour. It is a checkable button to the accessibility tree (checked: selected); the view,
// not a click, decides what is selected.
// A picker's pop-up whose closed face shows the picker's current value label (its text and
// its first picture) in place of the chosen option, when the picker has one.
class ValueComboBox final : public QComboBox {
public:
    void setFace(std::optional<std::pair<QString, QIcon>> face) {
        face_ = std::move(face);
        setProperty("currentValueText", face_ ? face_->first : QString());
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!face_) {
            QComboBox::paintEvent(event);
            return;
        }
        QStylePainter p(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText = face_->first;
        option.currentIcon = face_->second;
        p.drawComplexControl(QStyle::CC_ComboBox, option);
        p.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

private:
    std::optional<std::pair<QString, QIcon>> face_;
};

// A radio button without a title draws its circle whole within the room it was given: the
// style's indicator, scaled down and centred when the room is narrower than the indicator (a
// row's radio column can be narrower than the desktop's circle, which would be cut off).
class FittedRadioButton final : public QRadioButton {
protected:
    void paintEvent(QPaintEvent* event) override {
        if (!text().isEmpty()) return QRadioButton::paintEvent(event);
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const int indicator = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, this);
        const int side = std::max(1, std::min({width(), height(), indicator}));
        option.rect = QRect((width() - side) / 2, (height() - side) / 2, side, side);
        painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, option);
    }
};

class TileButton final : public QAbstractButton {
public:
    TileButton() {
        setObjectName("Tile");
        setAttribute(Qt::WA_Hover);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    }
    void setLook(bool selected, std::optional<QColor> fill) {
        setProperty("selected", selected);
        if (isChecked() != selected) setChecked(selected);
        if (fill == fill_) return;
        fill_ = fill;
        update();
    }
    // A plain tile (the plain or borderless button style) is its label alone: no fill, no
    // border, as large as the label asks.
    void setPlain(bool plain) {
        if (plain == plain_) return;
        plain_ = plain;
        setProperty("plainTile", plain);
        setSizePolicy(plain ? QSizePolicy::Fixed : QSizePolicy::Expanding, plain ? QSizePolicy::Fixed : QSizePolicy::Minimum);
        update();
    }

protected:
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (plain_) {
            if (hasFocus()) {
                p.setPen(QPen(palette().color(QPalette::Highlight), 2));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
            }
            return;
        }
        const bool selected = isChecked();
        QColor fill = palette().color(QPalette::Base);
        if (selected) fill = fill_.value_or(palette().color(QPalette::Highlight));
        else if (isDown()) fill = fill.darker(112);
        else if (underMouse()) fill = fill.darker(104);
        p.setPen(selected ? Qt::NoPen : QPen(palette().color(QPalette::Mid), 0.8));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
        if (hasFocus()) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
        }
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
        return QAbstractButton::event(e);
    }

private:
    std::optional<QColor> fill_;
    bool plain_ = false;
};

// A list row: draws its selection and the pointer over it, and selects on click.
// A text field that grows downwards (the vertical axis): as tall as its text's lines, never
// fewer than its least number of lines nor more than its line limit (past that it scrolls).
// Return submits unless the field says it does not ("submitsOnReturn" false), where it is a
// line break; Shift- or Alt-Return is always one.
class MultiLineField final : public QPlainTextEdit {
public:
    std::function<void(const std::string&)> onEdited;
    std::function<void()> onSubmit;
    bool submitsOnReturn = true;
    MultiLineField() {
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] {
            if (!settingText_ && onEdited) onEdited(toPlainText().toStdString());
            fitHeight();
        });
    }
    // The text as the view has it, leaving the caret where it was when it is already there.
    void setText(const QString& text) {
        if (toPlainText() == text) return;
        settingText_ = true;
        const int caret = textCursor().position();
        setPlainText(text);
        QTextCursor cursor = textCursor();
        cursor.setPosition(std::min(caret, int(text.size())));
        setTextCursor(cursor);
        settingText_ = false;
        fitHeight();
    }
    void setLineBounds(int least, std::optional<int> most) {
        if (least == least_ && most == most_) return;
        least_ = std::max(1, least);
        most_ = most;
        fitHeight();
    }
    // The plain look: the text alone, without a frame of its own.
    void setFramed(bool framed) {
        const QFrame::Shape shape = framed ? QFrame::StyledPanel : QFrame::NoFrame;
        if (frameShape() == shape) return;
        setFrameShape(shape);
        fitHeight();
    }
    int shownLineCount() const {
        int lines = 0;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
        lines = std::max(lines, least_);
        return most_ ? std::min(lines, std::max(*most_, least_)) : lines;
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const bool isReturn = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        const bool breaksLine = e->modifiers() & (Qt::ShiftModifier | Qt::AltModifier);
        if (isReturn && submitsOnReturn && !breaksLine) {
            if (onSubmit) onSubmit();
            return e->accept();
        }
        if (isReturn && breaksLine) {
            insertPlainText("\n");
            return e->accept();
        }
        QPlainTextEdit::keyPressEvent(e);
    }
    void resizeEvent(QResizeEvent* e) override {
        QPlainTextEdit::resizeEvent(e);
        fitHeight();
    }
    void changeEvent(QEvent* e) override {
        QPlainTextEdit::changeEvent(e);
        if (e->type() == QEvent::FontChange) fitHeight();
    }

private:
    void fitHeight() {
        const int margins = int(std::ceil(2 * document()->documentMargin())) + 2 * frameWidth();
        const int height = shownLineCount() * fontMetrics().lineSpacing() + margins;
        if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
    }
    bool settingText_ = false;
    int least_ = 1;
    std::optional<int> most_;
};

class RowFrame final : public QFrame {
public:
    std::function<void(bool extend)> onSelect;
    // Opens the selection: a double click (after the first click selected the row).
    std::function<void()> onOpen;
    // The list's delete command for its selected rows: Delete or Backspace on a row.
    std::function<void()> onDelete;
    RowFrame() {
        setObjectName("Row");
        setAttribute(Qt::WA_Hover);
        // Until its keys are known (setKeys) the row takes no keyboard focus.
        setFocusPolicy(Qt::NoFocus);
    }
    void setSelected(bool on) {
        if (on == selected_) return;
        selected_ = on;
        update();
    }
    bool isSelected() const { return selected_; }
    // Return (or Enter) on the row that has the keyboard focus opens the selection, as a
    // double click does, where the list has a primary action; Delete or Backspace runs the
    // list's delete command where it has one. Only a row that takes one of them takes the
    // keyboard focus from a click.
    void setKeys(bool opensOnReturn, bool deletes) {
        opensOnReturn_ = opensOnReturn;
        deletes_ = deletes;
        setFocusPolicy(opensOnReturn || deletes ? Qt::ClickFocus : Qt::NoFocus);
    }
    void setAlternate(bool on) {
        if (on == alternate_) return;
        alternate_ = on;
        update();
    }
    // The row's own background (a platter), drawn in place of the hover and alternate fills.
    void setBackground(std::optional<ListRowBackground> background) {
        if (background == background_) return;
        background_ = std::move(background);
        update();
    }
    // Where the separator line below the row runs: from an anchor's leading edge plus an
    // offset (no anchor: the row's own edge) to another's trailing edge less an offset.
    struct SeparatorEnds {
        QPointer<QWidget> leading, trailing;
        double leadingOffset = 0, trailingOffset = 0;
        bool defaultLeading = true, defaultTrailing = true;  // at the row's content margins
    };
    void setSeparatorEnds(SeparatorEnds ends) {
        ends_ = std::move(ends);
        update();
    }
    // Whether the row hides the separator on its top or bottom edge.
    void setSeparatorHidden(bool top, bool bottom) {
        hidesTop_ = top;
        hidesBottom_ = bottom;
    }
    bool hidesSeparatorAbove() const { return hidesTop_; }
    bool hidesSeparatorBelow() const { return hidesBottom_; }
    // Whether the list draws a separator line below this row (between it and the next row).
    void setSeparatorBelow(bool on) {
        if (on == separatorBelow_) return;
        separatorBelow_ = on;
        setProperty("separatorBelow", on);
        update();
    }
    bool hasSeparatorBelow() const { return separatorBelow_; }
    // The separator's ends in the row's coordinates, as drawn.
    std::pair<int, int> separatorSpan() const {
        const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
        int from = ends_.defaultLeading ? m.left() : 0, to = ends_.defaultTrailing ? width() - m.right() : width();
        if (ends_.leading) from = ends_.leading->mapTo(this, QPoint(0, 0)).x();
        if (ends_.trailing) to = ends_.trailing->mapTo(this, QPoint(ends_.trailing->width(), 0)).x();
        return {from + int(std::lround(ends_.leadingOffset)), to - int(std::lround(ends_.trailingOffset))};
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        paintRow();
        if (!separatorBelow_) return;
        QPainter p(this);
        const auto [from, to] = separatorSpan();
        QColor line = palette().color(QPalette::Mid);
        line.setAlphaF(0.5);
        if (to > from) p.fillRect(QRect(from, height() - 1, to - from, 1), line);
        (void)event;
    }
    void paintRow() {
        if (background_) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(colorOf(background_->fill, palette()));
            // Continuous corners are drawn as round ones: Qt has no smoother curve.
            const QRectF shape = QRectF(rect()).adjusted(background_->leadingInset, 0, -background_->trailingInset, 0);
            if (shape.width() > 0) p.drawRoundedRect(shape, background_->cornerRadius, background_->cornerRadius);
            if (!selected_) return;
        }
        if (!selected_ && !underMouse() && !alternate_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The selection is a light tint of the highlight colour, so the row's texts keep
        // their own colours and stay readable; the pointer's row is a faint grey.
        const QColor highlight = palette().color(QPalette::Highlight), base = palette().color(QPalette::Base);
        QColor fill = QColor::fromRgbF(highlight.redF() * 0.35 + base.redF() * 0.65, highlight.greenF() * 0.35 + base.greenF() * 0.65,
                                       highlight.blueF() * 0.35 + base.blueF() * 0.65);
        if (!selected_) fill = underMouse() ? base.darker(106) : palette().color(QPalette::AlternateBase);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 0, -1, 0), 5, 5);
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
        return QFrame::event(e);
    }
    // Return on the focused row opens the selection; Delete or Backspace deletes the rows.
    void keyPressEvent(QKeyEvent* e) override {
        if (onOpen && opensOnReturn_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
            onOpen();
            e->accept();
            return;
        }
        if (onDelete && deletes_ && (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) && e->modifiers() == Qt::NoModifier) {
            onDelete();
            return e->accept();
        }
        QFrame::keyPressEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (onSelect && e->button() == Qt::LeftButton) onSelect(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
        QFrame::mousePressEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (onOpen && e->button() == Qt::LeftButton) onOpen();
        QFrame::mouseDoubleClickEvent(e);
    }

private:
    bool selected_ = false, alternate_ = false, opensOnReturn_ = false, deletes_ = false;
    bool hidesTop_ = false, hidesBottom_ = false, separatorBelow_ = false;
    SeparatorEnds ends_;
    std::optional<ListRowBackground> background_;
};

// A sheet or alert. Escape closes it unless its content says it must not be dismissed
// (a sheet that waits for the user's answer); closing writes through to the presentation.
class PresentationDialog final : public QDialog {
public:
    using QDialog::QDialog;
    bool dismissDisabled = false;
    void reject() override {
        if (dismissDisabled) return;
        QDialog::reject();
    }

    // A popover: a window without a frame of its own beside the widget presenting it, its
    // arrow pointing at that widget's edge. It goes when the person clicks elsewhere or
    // presses Escape; a detachable one dragged by its background (past the drag distance)
    // becomes a window of its own, which stays until closed.
    static constexpr int kArrowLength = 10;
    static constexpr int kArrowWidth = 20;
    static constexpr int kCornerRadius = 10;
    void makePopover(bool detachable) {
        popover_ = true;
        detachable_ = detachable;
        setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    }
    bool isPopover() const { return popover_; }
    bool isDetached() const { return detached_; }
    // The edge of `anchor` (in global coordinates) the arrow points at, as the layout
    // direction reads it; the other side when the screen has no room on that one.
    void placeBeside(QRect anchor, Edge edge, bool rightToLeft) {
        if (!popover_ || detached_) return;
        Qt::Edge side = edge == Edge::top ? Qt::TopEdge : edge == Edge::bottom ? Qt::BottomEdge
                        : (edge == Edge::leading) != rightToLeft ? Qt::LeftEdge : Qt::RightEdge;
        const QRect room = screen() ? screen()->availableGeometry() : QRect(QPoint(-QWIDGETSIZE_MAX / 2, -QWIDGETSIZE_MAX / 2), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        const QSize size = this->size();
        auto fits = [&](Qt::Edge e) {
            switch (e) {
            case Qt::TopEdge: return anchor.top() - size.height() >= room.top();
            case Qt::BottomEdge: return anchor.bottom() + 1 + size.height() <= room.bottom() + 1;
            case Qt::LeftEdge: return anchor.left() - size.width() >= room.left();
            case Qt::RightEdge: return anchor.right() + 1 + size.width() <= room.right() + 1;
            }
            return true;
        };
        const Qt::Edge opposite = side == Qt::TopEdge ? Qt::BottomEdge : side == Qt::BottomEdge ? Qt::TopEdge : side == Qt::LeftEdge ? Qt::RightEdge : Qt::LeftEdge;
        if (!fits(side) && fits(opposite)) side = opposite;
        // The arrow stands on the popover's edge facing the anchor.
        arrowSide_ = side == Qt::TopEdge ? Qt::BottomEdge : side == Qt::BottomEdge ? Qt::TopEdge : side == Qt::LeftEdge ? Qt::RightEdge : Qt::LeftEdge;
        const bool vertical = side == Qt::TopEdge || side == Qt::BottomEdge;
        QPoint at;
        if (vertical) {
            const int x = std::clamp(anchor.center().x() - size.width() / 2, room.left(), std::max(room.left(), room.right() + 1 - size.width()));
            at = QPoint(x, side == Qt::TopEdge ? anchor.top() - size.height() : anchor.bottom() + 1);
            arrowAt_ = anchor.center().x() - x;
        } else {
            const int y = std::clamp(anchor.center().y() - size.height() / 2, room.top(), std::max(room.top(), room.bottom() + 1 - size.height()));
            at = QPoint(side == Qt::LeftEdge ? anchor.left() - size.width() : anchor.right() + 1, y);
            arrowAt_ = anchor.center().y() - y;
        }
        const int across = vertical ? size.width() : size.height();
        arrowAt_ = std::clamp(arrowAt_, kCornerRadius + kArrowWidth / 2, std::max(kCornerRadius + kArrowWidth / 2, across - kCornerRadius - kArrowWidth / 2));
        setArrowMargins();
        move(at);
        updateMask();
        update();
    }
    Qt::Edge arrowSide() const { return arrowSide_; }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!popover_ || detached_) return QDialog::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Mid), 1));
        p.setBrush(palette().color(QPalette::Window));
        p.drawPath(outline(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
    void resizeEvent(QResizeEvent* e) override {
        QDialog::resizeEvent(e);
        if (popover_ && !detached_) updateMask();
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (popover_ && detachable_ && !detached_ && e->button() == Qt::LeftButton) pressedAt_ = e->globalPosition().toPoint();
        QDialog::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (pressedAt_ && (e->globalPosition().toPoint() - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
            const QPoint to = pos() + e->globalPosition().toPoint() - *pressedAt_;
            pressedAt_.reset();
            detach(to);
            return;
        }
        QDialog::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        pressedAt_.reset();
        QDialog::mouseReleaseEvent(e);
    }

private:
    // Room for the arrow outside the body, on the arrow's side.
    void setArrowMargins() {
        if (!layout()) return;
        QMargins m(16, 16, 16, 16);
        if (!detached_) {
            if (arrowSide_ == Qt::TopEdge) m.setTop(m.top() + kArrowLength);
            if (arrowSide_ == Qt::BottomEdge) m.setBottom(m.bottom() + kArrowLength);
            if (arrowSide_ == Qt::LeftEdge) m.setLeft(m.left() + kArrowLength);
            if (arrowSide_ == Qt::RightEdge) m.setRight(m.right() + kArrowLength);
        }
        layout()->setContentsMargins(m);
    }
    // The rounded body and its arrow, within `r`.
    QPainterPath outline(QRectF r) const {
        QRectF body = r;
        if (arrowSide_ == Qt::TopEdge) body.setTop(r.top() + kArrowLength);
        if (arrowSide_ == Qt::BottomEdge) body.setBottom(r.bottom() - kArrowLength);
        if (arrowSide_ == Qt::LeftEdge) body.setLeft(r.left() + kArrowLength);
        if (arrowSide_ == Qt::RightEdge) body.setRight(r.right() - kArrowLength);
        QPainterPath path;
        path.addRoundedRect(body, kCornerRadius, kCornerRadius);
        QPolygonF arrow;
        const double a = arrowAt_, half = kArrowWidth / 2.0;
        switch (arrowSide_) {
        case Qt::TopEdge: arrow << QPointF(a - half, body.top() + 1) << QPointF(a, r.top()) << QPointF(a + half, body.top() + 1); break;
        case Qt::BottomEdge: arrow << QPointF(a - half, body.bottom() - 1) << QPointF(a, r.bottom()) << QPointF(a + half, body.bottom() - 1); break;
        case Qt::LeftEdge: arrow << QPointF(body.left() + 1, a - half) << QPointF(r.left(), a) << QPointF(body.left() + 1, a + half); break;
        case Qt::RightEdge: arrow << QPointF(body.right() - 1, a - half) << QPointF(r.right(), a) << QPointF(body.right() - 1, a + half); break;
        }
        QPainterPath tip;
        tip.addPolygon(arrow);
        tip.closeSubpath();
        return path.united(tip).simplified();
    }
    void updateMask() { setMask(QRegion(outline(QRectF(rect()).adjusted(-0.5, -0.5, 0.5, 0.5)).toFillPolygon().toPolygon())); }
    void detach(QPoint to) {
        detached_ = true;
        clearMask();
        setArrowMargins();
        setWindowFlags(Qt::Tool);
        move(to);
        show();
    }

    bool popover_ = false;
    bool detachable_ = false;
    bool detached_ = false;
    Qt::Edge arrowSide_ = Qt::BottomEdge;
    int arrowAt_ = 0;  // the arrow's tip along its side, from the side's start
    std::optional<QPoint> pressedAt_;  // where a press that may drag the popover away began
    // One that goes while the person works in it hands the keyboard back to the window it was
    // over: a window-modal one took it from there, and without this nothing would have it, so
    // that window would take no keys and count as not in front (covered) until clicked.
    void setVisible(bool visible) override {
        const bool handBack = !visible && isVisible() && isActiveWindow();
        QDialog::setVisible(visible);
        if (!handBack || !parentWidget()) return;
        QWidget* under = parentWidget()->window();
        if (QWidget* active = QApplication::activeWindow(); under->isVisible() && (!active || active == this)) under->activateWindow();
    }

protected:
    void closeEvent(QCloseEvent* e) override {
        if (dismissDisabled) return e->ignore();
        QDialog::closeEvent(e);
    }
};

// Whether a widget stands in a sheet (or popover) rather than in a window of its own.
bool inSheet(const QWidget* w) { return w->window()->objectName() == QLatin1String("Sheet") || w->window()->objectName() == QLatin1String("Popover"); }

// A list's or scroll view's area. In a sheet it asks for its content's whole size, so that the
// sheet opens showing all of it where there is room; elsewhere it asks what Qt's area asks (no
// more than a few dozen lines), which the window's other columns and stacks are laid out with.
class ScrollArea final : public QScrollArea {
public:
    QSize sizeHint() const override {
        const QWidget* content = widget();
        if (!content || !inSheet(this)) return QScrollArea::sizeHint();
        const int f = 2 * frameWidth();
        QSize s = content->sizeHint().expandedTo(content->minimumSizeHint()) + QSize(f, f);
        if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) s.rwidth() += verticalScrollBar()->sizeHint().width();
        if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) s.rheight() += horizontalScrollBar()->sizeHint().height();
        return s;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // What it asks for follows its content (Qt's area keeps the size it first measured).
        if (o == widget() && e->type() == QEvent::LayoutRequest && inSheet(this)) updateGeometry();
        return QScrollArea::eventFilter(o, e);
    }
};

// A presentation opens at its content's size, but never larger than the screen it is on;
// centred over its window it may still reach past the screen's edge: it is kept on it.
void keepOnScreen(QDialog* dialog) {
    QScreen* screen = dialog->screen();
    if (!screen) return;
    const QSize room = screen->availableGeometry().size() - QSize(16, 48);
    dialog->setMaximumSize(room);
    if (dialog->width() > room.width() || dialog->height() > room.height()) dialog->resize(dialog->size().boundedTo(room));
    const QRect avail = screen->availableGeometry();
    const QRect frame = dialog->frameGeometry();
    if (!avail.contains(frame)) {
        const int x = std::clamp(frame.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - frame.width()));
        const int y = std::clamp(frame.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - frame.height()));
        dialog->move(x, y);
    }
}

// Gives a sheet the size its content asks for: each part of the content at its frame's ideal
// size where the frame gives one, else at its own preferred size, within its least and largest
// sizes; never larger than the window it is presented from, nor than the screen. The sheet
// follows its content as that changes until the person resizes it.
class SheetSizer final : public QObject {
public:
    SheetSizer(QDialog* sheet, QWidget* content) : QObject(sheet), sheet_(sheet), content_(content) { sheet->installEventFilter(this); }
    // A popover: placed by `place` once sized (not in the middle of its window) and as large as
    // the screen allows, not only its window.
    void setPlacement(std::function<void()> place) { place_ = std::move(place); }
    // Shows the sheet, in the middle of its window, once its content is in it (so that the
    // content is shown too, and measured); a sheet presented before its window shows opens
    // with the window.
    void open() {
        QWidget* window = sheet_->parentWidget() ? sheet_->parentWidget()->window() : nullptr;
        if (window && !window->isVisible()) {
            window_ = window;
            window->installEventFilter(this);
            return;
        }
        keepReturnForTheDefault();
        if (place_) {
            // Placed once for the arrow's side (which sets the room the arrow takes), then at
            // the size that asks for.
            sheet_->resize(wanted());
            place_();
            sheet_->resize(wanted());
            given_ = sheet_->size();
            place_();
            sheet_->show();
            return;
        }
        sheet_->show();
        fit();
        if (window) {
            QRect frame = sheet_->frameGeometry();
            frame.moveCenter(window->frameGeometry().center());
            sheet_->move(frame.topLeft());
        }
        keepOnScreen(sheet_);
    }
    // A sheet fitted to its content along an axis keeps its content's size there: the
    // person cannot resize it away from it.
    void setFitted(bool horizontally, bool vertically) {
        if (fittedHorizontally_ == horizontally && fittedVertically_ == vertically) return;
        fittedHorizontally_ = horizontally;
        fittedVertically_ = vertically;
        if (!horizontally) {
            sheet_->setMinimumWidth(0);
            sheet_->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        if (!vertically) {
            sheet_->setMinimumHeight(0);
            sheet_->setMaximumHeight(QWIDGETSIZE_MAX);
        }
        if (sheet_->isVisible()) fit();
    }
    void fit() {
        keepReturnForTheDefault();
        const QSize now = sheet_->size();
        const bool resizedByThePerson = given_.isValid() && now != given_ && now != given_.expandedTo(sheet_->minimumSize()).boundedTo(sheet_->maximumSize());
        if (resizedByThePerson && !fittedHorizontally_ && !fittedVertically_) return;
        const QSize size = wanted();
        if (fittedHorizontally_) sheet_->setFixedWidth(size.width());
        if (fittedVertically_) sheet_->setFixedHeight(size.height());
        if (size != now && place_) {
            sheet_->resize(size);
            if (sheet_->isVisible()) place_();
        } else if (size != now) {
            // A shown sheet grows and shrinks about its middle, where it was placed.
            const QPoint middle = sheet_->frameGeometry().center();
            sheet_->resize(size);
            if (sheet_->isVisible()) {
                QRect frame = sheet_->frameGeometry();
                frame.moveCenter(middle);
                sheet_->move(frame.topLeft());
                keepOnScreen(sheet_);
            }
        }
        given_ = sheet_->size();
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == window_ && e->type() == QEvent::Show) {
            window_->removeEventFilter(this);
            window_ = nullptr;
            // After the window has its own place and size (a sheet under this one takes
            // them after it shows).
            QMetaObject::invokeMethod(this, [this] { open(); }, Qt::QueuedConnection);
        } else if (o == sheet_ && e->type() == QEvent::LayoutRequest && sheet_->isVisible()) {
            fit();
        }
        return false;
    }

private:
    // The views say which button Return presses; a dialog's other buttons would take it over,
    // the first one as the dialog shows and any one that has the focus.
    void keepReturnForTheDefault() {
        for (QPushButton* b : sheet_->findChildren<QPushButton*>())
            if (!b->isDefault() && b->autoDefault()) b->setAutoDefault(false);
    }
    QSize wanted() const {
        QSize room(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // The room is the window's under every sheet: a sheet over a sheet may be larger than
        // the one it comes from.
        QWidget* presenter = sheet_->parentWidget();
        while (presenter && qobject_cast<QDialog*>(presenter->window()) && presenter->window()->parentWidget())
            presenter = presenter->window()->parentWidget();
        if (presenter && !place_) room = presenter->window()->size();
        if (QScreen* screen = sheet_->screen()) room = room.boundedTo(screen->availableGeometry().size() - QSize(16, 48));
        const QMargins outer = sheet_->layout()->contentsMargins();
        room -= QSize(outer.left() + outer.right(), outer.top() + outer.bottom());
        auto* box = static_cast<QBoxLayout*>(content_->layout());
        std::vector<QWidget*> parts;
        for (int i = 0; i < box->count(); ++i)
            if (QWidget* w = box->itemAt(i)->widget(); w && !box->itemAt(i)->isEmpty()) parts.push_back(w);
        auto within = [](int length, int least, int most) { return std::max(least, std::min(length, most)); };
        auto least = [](const QWidget* w) { return w->minimumSize().expandedTo(w->minimumSizeHint()); };
        int width = 0;
        for (QWidget* w : parts) {
            const QVariant ideal = w->property(idealWidthProperty);
            width = std::max(width, within(ideal.isValid() ? ideal.toInt() : w->sizeHint().width(), least(w).width(), w->maximumWidth()));
        }
        width = std::min(width, room.width());
        int height = box->spacing() * std::max(0, int(parts.size()) - 1);
        for (QWidget* w : parts) {
            const QVariant ideal = w->property(idealHeightProperty);
            const int across = std::min(width, w->maximumWidth());
            const int asked = ideal.isValid() ? ideal.toInt() : w->hasHeightForWidth() ? w->heightForWidth(across) : w->sizeHint().height();
            height += within(asked, least(w).height(), w->maximumHeight());
        }
        // Texts that wrap at that width need their lines' height, which a part's own size hint
        // counts as one line.
        if (QLayout* layout = sheet_->layout(); layout && layout->hasHeightForWidth())
            height = std::max(height, layout->totalHeightForWidth(width + outer.left() + outer.right()) - outer.top() - outer.bottom());
        height = std::min(height, room.height());
        return QSize(width + outer.left() + outer.right(), height + outer.top() + outer.bottom());
    }
    QDialog* sheet_;
    QWidget* content_;
    QPointer<QWidget> window_;  // the window the sheet waits for
    QSize given_;               // the size it last gave the sheet
    bool fittedHorizontally_ = false, fittedVertically_ = false;
    std::function<void()> place_;  // a popover's placement beside its anchor
};

// Widget properties the accessibility tree reads (see AccessibleView).
constexpr const char* defaultNameProperty = "lumoraDefaultName";
constexpr const char* privateProperty = "lumoraPrivate";
constexpr const char* actionsProperty = "lumoraActions";
constexpr const char* zIndexProperty = "lumoraZIndex";
// The image name an alert's icon was drawn from.
constexpr const char* dialogIconProperty = "lumoraDialogIcon";

// Runs a view's named accessibility action; a child of the widget that shows the view.
class ActionTarget final : public QObject {
public:
    ActionTarget(QObject* parent, std::function<void(const QString&)> run) : QObject(parent), run_(std::move(run)) {
        setObjectName("AccessibilityActions");
    }
    void run(const QString& name) const { run_(name); }

private:
    std::function<void(const QString&)> run_;
};

// What assistive technology sees of a widget showing a view with named actions or a
// privacy-sensitive value: the widget's own role and name, the view's actions beside the
// widget's own, and no text of a private value.
class AccessibleView final : public QAccessibleWidget {
public:
    explicit AccessibleView(QWidget* w) : QAccessibleWidget(w, roleOf(w)) {}
    static QAccessibleInterface* factory(const QString&, QObject* object) {
        auto* w = qobject_cast<QWidget*>(object);
        if (!w || (!w->property(privateProperty).toBool() && w->property(actionsProperty).toStringList().isEmpty())) return nullptr;
        return new AccessibleView(w);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
            if (widget()->property(privateProperty).toBool()) return {};
            if (auto* l = qobject_cast<QLabel*>(widget())) return l->text();
            if (auto* b = qobject_cast<QAbstractButton*>(widget())) return b->text();
        }
        if (t == QAccessible::Value && widget()->property(privateProperty).toBool()) return {};
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (qobject_cast<QAbstractButton*>(widget())) names.prepend(pressAction());
        return names + widget()->property(actionsProperty).toStringList();
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            if (auto* b = qobject_cast<QAbstractButton*>(widget())) return b->click();
        if (widget()->property(actionsProperty).toStringList().contains(name))
            if (auto* target = ownChild<ActionTarget>(widget())) return target->run(name);
        QAccessibleWidget::doAction(name);
    }

private:
    static QAccessible::Role roleOf(QWidget* w) {
        if (qobject_cast<QAbstractButton*>(w)) return QAccessible::Button;
        if (qobject_cast<QLabel*>(w)) return QAccessible::StaticText;
        if (qobject_cast<QLineEdit*>(w)) return QAccessible::EditableText;
        return QAccessible::Client;
    }
};

QStringList accessibilityActionNames(const Node& n) {
    QStringList names;
    for (const Modifier& m : n.modifiers())
        if (m.kind == ModKind::accessibilityAction) names << QString::fromStdString(m.as<NamedAction>().name);
    return names;
}

}  // namespace

namespace {

QPainterPath painterPathOf(const Path& path, double height) {
    constexpr double degrees = 180 / 3.14159265358979323846;
    QPainterPath out;
    for (const Path::Element& e : path.elements()) {
        // Flipping y keeps an angle's direction as seen: counter-clockwise both ways.
        const QPointF point(e.point.x, height - e.point.y);
        switch (e.kind) {
            case Path::Element::Kind::move: out.moveTo(point); break;
            case Path::Element::Kind::line: out.lineTo(point); break;
            case Path::Element::Kind::arc: {
                const Path::Arc& arc = e.arc;
                if (arc.radius <= 0) break;
                const QRectF box(arc.center.x - arc.radius, height - arc.center.y - arc.radius, arc.radius * 2, arc.radius * 2);
                out.arcMoveTo(box, arc.startAngle * degrees);
                out.arcTo(box, arc.startAngle * degrees, arc.sweep() * degrees);
                break;
            }
        }
    }
    return out;
}

QColor layerColour(const LayerColor& c, const QPalette& palette) {
    QColor q = colorOf(c.color, palette);
    q.setAlphaF(q.alphaF() * std::clamp(c.alpha, 0.0, 1.0));
    return q;
}

void paintLayer(QPainter& p, const Layer& layer, const LayerHostingView::Rect& bounds, LayerClock::time_point now, const QPalette& palette) {
    const double opacity = layer.presentationOpacity(now);
    if (opacity <= 0) return;
    p.save();
    p.setOpacity(p.opacity() * opacity);
    if (const double scale = layer.presentationScale(now); scale != 1) {
        p.translate(bounds.width / 2, bounds.height / 2);
        p.scale(scale, scale);
        p.translate(-bounds.width / 2, -bounds.height / 2);
    }
    if (const QColor background = layerColour(layer.backgroundColor(), palette); background.alpha() > 0)
        p.fillRect(QRectF(0, 0, bounds.width, bounds.height), background);
    if (const auto* shape = dynamic_cast<const ShapeLayer*>(&layer); shape && shape->path()) {
        p.setRenderHint(QPainter::Antialiasing, shape->allowsEdgeAntialiasing());
        const QColor fill = layerColour(shape->fillColor(), palette);
        if (fill.alpha() > 0) p.fillPath(painterPathOf(*shape->path(), bounds.height), fill);
        const QColor stroke = layerColour(shape->strokeColor(), palette);
        const double end = shape->presentationStrokeEnd(now);
        if (stroke.alpha() > 0 && shape->lineWidth() > 0 && end > 0) {
            const Qt::PenCapStyle cap = shape->lineCap() == LineCap::round    ? Qt::RoundCap
                                        : shape->lineCap() == LineCap::square ? Qt::SquareCap
                                                                              : Qt::FlatCap;
            const Qt::PenJoinStyle join = shape->lineJoin() == LineJoin::round   ? Qt::RoundJoin
                                          : shape->lineJoin() == LineJoin::bevel ? Qt::BevelJoin
                                                                                 : Qt::MiterJoin;
            p.strokePath(painterPathOf(shape->path()->trimmed(end), bounds.height), QPen(stroke, shape->lineWidth(), Qt::SolidLine, cap, join));
        }
    }
    for (const auto& sub : layer.sublayers()) paintLayer(p, *sub, bounds, now, palette);
    p.restore();
}

}  // namespace

void paintLayers(QPainter& p, const LayerHostingView& view, LayerClock::time_point now, const QPalette& palette) {
    if (view.layer()) paintLayer(p, *view.layer(), view.bounds(), now, palette);
}

bool stepLayerAnimations(LayerHostingView& view, LayerClock::time_point now) {
    if (!view.layer()) return false;
    bool running = false;
    std::function<void(Layer&)> visit = [&](Layer& layer) {
        running = layer.removeFinishedAnimations(now) || running;
        for (const auto& sub : layer.sublayers()) visit(*sub);
    };
    visit(*view.layer());
    return running;
}


class SelectedTags;

struct Renderer::Impl {
    // A row kept as it was keeps the entries of its subtree without visiting them: they are
    // used while the row (or a row holding it) was used in the same render.
    struct Keep {
        std::uint64_t seen = 0;
        std::shared_ptr<Keep> parent;
    };
    struct Entry {
        QPointer<QWidget> widget;   // what the parent places
        QPointer<QWidget> body;     // the node's own widget (== widget unless decorated)
        QPointer<QWidget> content;  // the widget whose layout holds the children
        QPointer<QWidget> toolbar;  // decorated: the row of toolbar items
        QPointer<QToolButton> titleMenu;  // decorated: the title menu leading the toolbar row
        QPointer<QWidget> actions;  // decorated: the row of confirming and cancelling buttons
        QPointer<QLineEdit> search; // decorated: the search field
        QPointer<QDialog> dialog;   // presentations
        std::weak_ptr<Node> node;
        Kind kind = Kind::empty;
        int shape = 0;              // the kind's variant (a button drawn as a tile)
        bool decorated = false;
        bool hooked = false;        // pointer filter and context menu connected
        std::vector<QWidget*> placed;         // in the content layout, in order
        std::vector<int> places;              // a grid of flexible columns: each placed widget's column
        std::vector<QWidget*> toolbarPlaced;  // in the toolbar row, in order
        std::vector<QWidget*> actionsPlaced;  // in the row of confirming buttons, in order
        std::uint64_t seen = 0;        // the last render that used it
        std::shared_ptr<Keep> keptBy;  // the row it was made for, which keeps it while kept itself
        // A list row: the revision of its node when it was built, its tag and what keeps the
        // entries of its subtree.
        std::uint64_t revision = 0;
        AnyTag tag;
        std::shared_ptr<Keep> keeps;
        // A list: what its rows read from it and its ancestors (style hints, hidden, line
        // limits) and its selection, at the last render.
        std::vector<AnyTag> inherited;
        std::shared_ptr<const SelectedTags> selected;
        // A list: the height of one of its rows, measured on a realised one; the rows it
        // does not realise stand as spaces of that height.
        double rowHeight = 0;
    };
    struct Placed {
        Node* node;
        QWidget* widget;
    };
    // Extra entries per node live under the node's serial with a high bit set.
    static constexpr std::uint64_t rowBit = 1ull << 63, columnBit = 1ull << 62, dialogBit = 1ull << 61, badgeBit = 1ull << 60,
                                   backgroundBit = 1ull << 59, overlayBit = 1ull << 58, spaceBeforeBit = 1ull << 57,
                                   spaceAfterBit = 1ull << 56, reverseMaskBit = 1ull << 55;

    ViewGraph& graph;
    QPointer<QWidget> root;
    QVBoxLayout* rootLayout = nullptr;
    std::vector<QWidget*> rootPlaced;
    std::unordered_map<std::uint64_t, Entry> entries;
    std::vector<std::uint64_t> dialogs;
    std::uint64_t generation = 0;     // of the render running now
    std::shared_ptr<Keep> recording;  // of the row being built
    bool scheduled = false;
    bool dying = false;

    Impl(ViewGraph& g, QWidget* parent) : graph(g) {
        root = new QWidget(parent);
        rootLayout = new QVBoxLayout(root);
        rootLayout->setContentsMargins(0, 0, 0, 0);
        rootLayout->setSpacing(0);
        // A window's content that does not grow (a lock screen) sits in its middle.
        root->setProperty("centred", true);
        graph.setUpdateRequestHandler([this] { schedule(); });
        // A window's worth of rows until each list's own viewport is known.
        if (!graph.defaultVisibleListRows()) graph.setDefaultVisibleListRows(defaultVisibleRows);
        static const bool factoryInstalled = [] {
            QAccessible::installFactory(&AccessibleView::factory);
            return true;
        }();
        (void)factoryInstalled;
    }
    // The widgets go with the renderer: their filters and signal handlers call into it, and
    // focus changes while widgets are torn down would otherwise reach it after it is gone.
    ~Impl() {
        dying = true;
        graph.setUpdateRequestHandler({});
        for (auto& [serial, e] : entries)
            if (e.dialog) delete e.dialog.data();
        delete root.data();
    }

    NodeRef ref(std::uint64_t serial) {
        auto it = entries.find(serial);
        if (it == entries.end()) return {};
        return NodeRef(&graph, it->second.node.lock());
    }

    // Acts on the node behind a widget from the event loop: the widget that delivered the
    // event may be replaced by the render that follows.
    template <class F>
    void act(std::uint64_t serial, F f) {
        if (dying || !root) return;
        QTimer::singleShot(0, root, [this, serial, f] {
            if (NodeRef r = ref(serial)) f(r);
            schedule();
        });
    }
    // The same for a node no widget draws (a menu's item, made when the menu opens): it is
    // held by itself, as renders while the menu is open keep no entry for it.
    template <class F>
    void act(std::weak_ptr<Node> node, F f) {
        if (dying || !root) return;
        QTimer::singleShot(0, root, [this, node = std::move(node), f] {
            if (NodeRef r(&graph, node.lock()); r) f(r);
            schedule();
        });
    }

    // Writes a field's selection (in characters; equal ends for the caret) to the selection
    // its view binds, if any, when it differs.
    void reportTextSelection(std::uint64_t serial, int start, int end);

    void schedule() {
        if (scheduled || dying || !root) return;
        scheduled = true;
        QTimer::singleShot(0, root, [this] {
            scheduled = false;
            render();
        });
    }

    void render() {
        graph.update();
        ++generation;
        std::vector<Placed> top;
        if (graph.root()) place(*graph.root(), top);
        sync(rootLayout, rootPlaced, widgetsOf(top));
        dialogs.clear();
        pullDownsSeen.clear();
        if (graph.root()) presentations(*graph.root(), root->window());
        showPlaced();
        // A pull-down whose presentation went (its flag set false) closes.
        for (auto it = pullDowns.begin(); it != pullDowns.end();) {
            if (!pullDownsSeen.contains(it->first)) {
                if (it->second) it->second->close();
                it = pullDowns.erase(it);
            } else {
                ++it;
            }
        }
        sweep();
    }

    static std::vector<QWidget*> widgetsOf(const std::vector<Placed>& placed) {
        std::vector<QWidget*> out;
        out.reserve(placed.size());
        for (const auto& p : placed) out.push_back(p.widget);
        return out;
    }

    Entry& touch(Node& n, std::uint64_t key) {
        Entry& e = entries[key];
        e.node = n.self();
        e.seen = generation;
        e.keptBy = recording;
        return e;
    }

    // The widgets standing for `n` (transparent nodes give their content's).
    void place(Node& n, std::vector<Placed>& out) {
        if (transparent(n.kind) && !needsOwnWidget(n)) {
            touch(n, n.serial);
            const std::size_t first = out.size();
            for (auto& c : n.children) place(*c, out);
            // A guide of a view drawn by its content's widgets is theirs.
            if (guidesFirstBaselineToLast(n))
                for (std::size_t i = first; i < out.size(); ++i) out[i].widget->setProperty(firstBaselineIsLastProperty, true);
            if (const auto guides = horizontalGuidesOf(n); !guides.empty())
                for (std::size_t i = first; i < out.size(); ++i) keepGuides(out[i].widget, guides, true);
            return;
        }
        if (QWidget* w = build(n)) out.push_back({&n, w});
    }

    // Whether the view's "alignmentGuide" puts its first text baseline on its last one.
    static bool guidesFirstBaselineToLast(const Node& n);
    // The view's own guides for custom horizontal alignments, and keeping them on a widget
    // that draws it (added to those it has, or in their place).
    static std::vector<HorizontalAlignmentGuide> horizontalGuidesOf(const Node& n) {
        std::vector<HorizontalAlignmentGuide> guides;
        for (const Modifier& m : n.modifiers())
            if (m.kind == ModKind::style && std::string_view(m.as<StyleHint>().name) == "horizontalAlignmentGuide")
                if (const auto* g = m.as<StyleHint>().value.get<HorizontalAlignmentGuide>()) guides.push_back(*g);
        return guides;
    }
    static void keepGuides(QWidget* w, const std::vector<HorizontalAlignmentGuide>& guides, bool added) {
        auto* keeper = ownChild<GuideKeeper>(w);
        if (!keeper && guides.empty()) return;
        if (!keeper) keeper = new GuideKeeper(w);
        if (!added) keeper->guides.clear();
        keeper->guides.insert(keeper->guides.end(), guides.begin(), guides.end());
        if (w->parentWidget() && w->parentWidget()->layout()) w->parentWidget()->layout()->invalidate();
    }

    // One widget for a node, wrapping several in a column when it flattens to more.
    QWidget* single(Node& n, std::uint64_t key) {
        std::vector<Placed> parts;
        place(n, parts);
        if (parts.size() == 1) return parts.front().widget;
        Entry& e = touch(n, key);
        if (!e.widget) {
            e.widget = e.body = e.content = new QWidget;
            auto* l = new QVBoxLayout(e.widget);
            l->setContentsMargins(0, 0, 0, 0);
        }
        sync(e.content->layout(), e.placed, widgetsOf(parts));
        return e.widget;
    }

    static bool needsOwnWidget(const Node& n) {
        for (const Modifier& m : n.modifiers())
            switch (m.kind) {
            case ModKind::toolbar: case ModKind::searchable: case ModKind::contextMenu: case ModKind::hover:
            case ModKind::tap: case ModKind::padding: case ModKind::frame: case ModKind::hidden:
            case ModKind::accessibilityIdentifier: case ModKind::background: case ModKind::overlay: case ModKind::help: case ModKind::opacity:
            case ModKind::swipeActions: case ModKind::toolbarTitleMenu:
                return true;
            default: break;
            }
        return false;
    }

    static bool isDecorated(const Node& n) {
        return n.attachment(Slot::toolbar) || n.attachment(Slot::toolbarTitleMenu) || n.modifier(ModKind::searchable);
    }

    QWidget* build(Node& n) {
        Entry& e = touch(n, n.serial);
        const bool decorated = isDecorated(n);
        const int shape = shapeOf(n);
        if (!e.widget || e.kind != n.kind || e.shape != shape || e.decorated != decorated) {
            if (e.widget) {
                e.widget->hide();
                e.widget->deleteLater();
            }
            std::weak_ptr<Node> node = e.node;
            e = Entry{};
            e.node = node;
            e.seen = generation;
            e.keptBy = recording;
            e.kind = n.kind;
            e.shape = shape;
            e.decorated = decorated;
            adapterFor(n.kind, shape).create(*this, n, e);
            if (!e.content) e.content = e.body;
            if (decorated) {
                e.widget = new QWidget;
                e.widget->setSizePolicy(e.body->sizePolicy());
                auto* l = new QVBoxLayout(e.widget);
                l->setContentsMargins(0, 0, 0, 0);
                e.toolbar = new QWidget;
                auto* tl = new QHBoxLayout(e.toolbar);
                tl->setContentsMargins(6, 4, 6, 4);
                tl->addStretch(1);
                l->addWidget(e.toolbar);
                if (const Modifier* m = n.modifier(ModKind::searchable)) {
                    e.search = new QLineEdit;
                    e.search->setClearButtonEnabled(true);
                    e.search->setObjectName("SearchField");
                    const std::uint64_t serial = n.serial;
                    QObject::connect(e.search, &QLineEdit::textEdited, e.search, [this, serial](const QString& t) {
                        if (NodeRef r = ref(serial))
                            if (const Modifier* sm = r->modifier(ModKind::searchable)) {
                                sm->as<SearchOptions>().text.set(t.toStdString());
                                graph.update();
                            }
                        schedule();
                    });
                    (void)m;
                    e.search->installEventFilter(new FocusFilter(e.search, [this, serial](bool in) {
                        act(serial, [in](NodeRef& r) {
                            if (const Modifier* sm = r->modifier(ModKind::searchable))
                                if (sm->as<SearchOptions>().isFocused) sm->as<SearchOptions>().isFocused->set(in);
                        });
                    }));
                    l->addWidget(e.search);
                }
                l->addWidget(e.body, 1);
                // Buttons that confirm or cancel what the view is for stand below it, at the
                // trailing end, as a dialog's buttons do.
                e.actions = new QWidget;
                e.actions->setObjectName("ActionButtons");
                auto* al = new QHBoxLayout(e.actions);
                al->setContentsMargins(16, 8, 16, 12);
                al->addStretch(1);
                l->addWidget(e.actions);
            } else {
                e.widget = e.body;
            }
        }
        adapterFor(n.kind, shape).fill(*this, n, e);
        if (decorated) {
            decorate(n, e);
            // The frame around a view and its toolbar grows as the view learnt to while it was
            // filled (a stack with a spacer), so the room reaches the view.
            QSizePolicy p = e.widget->sizePolicy();
            if (e.body->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) p.setHorizontalPolicy(QSizePolicy::Expanding);
            if (e.body->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag) p.setVerticalPolicy(QSizePolicy::Expanding);
            e.widget->setSizePolicy(p);
        }
        applyCommon(n, e);
        return e.widget;
    }

    // How each kind of node is drawn: one adapter per kind (a kind without one is a box of
    // its content), so a new kind is added in one place.
    struct Adapter {
        void (*create)(Impl&, Node&, Entry&);  // makes e.body (and e.content when it differs)
        void (*fill)(Impl&, Node&, Entry&);    // brings the widgets in line with the node
    };
    static const Adapter& adapterFor(Kind kind, int shape);
    static int shapeOf(const Node& n);
    static QAbstractButton* checkable(Impl& r, Node& n, QAbstractButton* button);
    static void fillCheckable(Impl& r, Node& n, Entry& e);
    static QComboBox* makeComboBox(Impl& r, Node& n);
    // A row whose first part (e.content) holds the label's widgets; the caller adds the rest.
    static QHBoxLayout* labelRow(Entry& e, const char* name, int spacing);
    // The label's nodes placed in e.content.
    void placeLabel(Node& n, Entry& e);
    static void fillComboBox(QComboBox* c, Node& n);
    static void makeBox(Node& n, Entry& e, bool horizontal);
    void fillContainer(Node& n, Entry& e);
    void fillSplitView(Node& n, Entry& e);
    void fillGrid(Node& n, Entry& e);
    void fillFlexibleGrid(Node& n, Entry& e, FlexibleColumnsLayout& layout);
    void saveColumnWidths(Node& n, const QList<int>& sizes);
    void decorate(Node& n, Entry& e);
    void applyCommon(Node& n, Entry& e);
    struct RowPass;
    QWidget* row(Node& drawn, Node& rowRoot, const RowPass& pass, bool inheritedKept);
    QWidget* widgetFor(const Node& n);
    int dragLayers(std::uint64_t serial);
    static void sizeFromTemplate(QWidget& row, const RowPass& pass);
    void placeSeparator(RowFrame& frame, const Node& drawn, const Node& rowRoot);
    void sync(QLayout* layout, std::vector<QWidget*>& placed, const std::vector<QWidget*>& wanted);
    // The widgets this render put into a layout that Qt would show only on a later turn of the
    // event loop; `showPlaced` shows them, and lays the window out, as the render ends.
    std::vector<QPointer<QWidget>> placedHidden;
    void showPlaced();
    void fadeOut(QWidget* widget);
    void presentations(Node& n, QWidget* over);
    // A popover whose content asks for the "pullDownMenu" presentation: a menu of its items
    // below the view presenting it, open while it is presented; it closes by itself when an item
    // is chosen or the person clicks elsewhere, and closing it dismisses the popover.
    void pullDown(Node& holder, const Node::Attachment& a);
    std::unordered_map<std::uint64_t, QPointer<QMenu>> pullDowns;
    std::set<std::uint64_t> pullDownsSeen;
    QWidget* present(Node& holder, const Node::Attachment& a, QWidget* over);
    QWidget* presentChildWindow(const Node::Attachment& a, QWidget* over);
    void fillAlert(Node& holder, const Node::Attachment& a, Entry& e);
    static const Node* buttonIn(const Node& n);
    static void closeBareAlerts(const Node& holder);
    void sweep();
    static bool dismissDisabled(const Node::Attachment& a);
    void showContextMenu(std::uint64_t serial, QWidget* w, const QPoint& at);
    void addMenuItems(QMenu* menu, const std::vector<std::shared_ptr<Node>>& items, const std::set<std::string>* offered = nullptr);
    struct RowPass {
        Node& list;
        const SelectedTags& selected;
        bool selectionKept;  // the same selection as at the last render
        bool alternating;    // rows on alternating backgrounds
        // The list's rows so far (realised or not) and the spaces standing for rows it does
        // not realise, with how many rows each stands for.
        std::size_t rowNumber = 0;
        std::vector<std::pair<QWidget*, std::size_t>> spaces;
        std::optional<double> measured;  // the height of its first realised ForEach row
        std::size_t headers = 0;         // the section headers among those rows
    };
    static constexpr std::size_t defaultVisibleRows = 40;
    static constexpr double estimatedRowHeight = 28;
    QWidget* space(Node& n, std::uint64_t key, std::size_t rows, RowPass& pass);
    void followViewport(std::uint64_t serial);
    // A lazy grid: follows the scrolling area it stands in (its cells in view are built), or
    // builds every cell outside one.
    void hookGridViewport(std::uint64_t serial);
    void followGridViewport(std::uint64_t serial);
    // The field's completions (`textInputSuggestions`: buttons, and sections of them) in a list
    // under it while it has the focus; choosing one presses its button.
    void offerCompletions(Node& n, QLineEdit* field);
    // Makes the view's focus follow the desktop's for a widget that takes the keys: taken when
    // the widget takes them, let go when it is left for no other view (a click elsewhere, the
    // focus cleared), or the next update would give the widget its focus back.
    std::function<void(bool)> focusFollower(std::uint64_t serial) {
        return [this, serial](bool in) {
            if (in) {
                act(serial, [](NodeRef& ref) { ref.focus(); });
                return;
            }
            act(serial, [this](NodeRef& ref) {
                if (graph.focusedNode() == ref.shared()) graph.setFocus(nullptr);
            });
        };
    }
    void collectRows(Node& n, Node* rowRoot, RowPass& pass, bool inheritedKept, std::vector<QWidget*>& out);
};

// The style hint of that name set on the node itself (not inherited), when of type T.
template <class T>
static const T* ownStyle(const Node& n, const char* name) {
    const auto& mods = n.modifiers();
    for (auto it = mods.rbegin(); it != mods.rend(); ++it)
        if (it->kind == ModKind::style && std::string_view(it->as<StyleHint>().name) == name) return it->as<StyleHint>().value.get<T>();
    return nullptr;
}

// What a view draws over the views below it, as far as clicks go: nothing, lines only (a
// border stroked over a field), or more (a fill, a text, a picture, a control, or an action of
// its own, from a tap to a tooltip).
enum class Drawing { nothing, lines, more };
static Drawing drawingOf(const Node& n) {
    switch (n.kind) {
        case Kind::vstack: case Kind::hstack: case Kind::zstack: case Kind::spacer:
        case Kind::group: case Kind::modified: case Kind::view: break;
        default: return Drawing::more;
    }
    if (!n.attachments.empty()) return Drawing::more;
    Drawing drawn = Drawing::nothing;
    for (const Modifier& m : n.modifiers()) {
        switch (m.kind) {
            case ModKind::frame: case ModKind::padding: case ModKind::opacity: case ModKind::hidden:
            case ModKind::accessibilityIdentifier: case ModKind::id: case ModKind::tag: break;
            case ModKind::style: {
                const std::string_view name = m.as<StyleHint>().name;
                if (name == "strokeBorder") drawn = Drawing::lines;
                else if (name != "strokeWidth" && name != "cornerRadius" && name != "continuousCorners" && name != "cornerRadii") return Drawing::more;
                break;
            }
            default: return Drawing::more;
        }
    }
    for (const auto& child : n.children) {
        const Drawing inner = drawingOf(*child);
        if (inner == Drawing::more) return inner;
        if (inner == Drawing::lines) drawn = inner;
    }
    return drawn;
}

// The "rotate" symbol effect: each change of the "symbolEffectValue" after the first showing
// turns the symbol once about its centre, in a second divided by "symbolEffectSpeed" (1 when
// unset). The turn is drawn into a picture of the symbol's own size, so the layout keeps still.
static void playSymbolEffect(const Node& n, QLabel* label, const QPixmap& still) {
    const std::string* effect = ownStyle<std::string>(n, "symbolEffect");
    const bool* value = ownStyle<bool>(n, "symbolEffectValue");
    if (!effect || *effect != "rotate" || !value) return;
    const QVariant before = label->property("symbolEffectValue");
    label->setProperty("symbolEffectValue", *value);
    if (!before.isValid() || before.toBool() == *value || still.isNull()) return;
    for (auto* running : label->findChildren<QVariantAnimation*>(QStringLiteral("symbolEffect"), Qt::FindDirectChildrenOnly)) {
        running->stop();
    }
    const double* speed = ownStyle<double>(n, "symbolEffectSpeed");
    const double pace = speed && *speed > 0 ? *speed : 1.0;
    auto* turn = new QVariantAnimation(label);
    turn->setObjectName(QStringLiteral("symbolEffect"));
    turn->setStartValue(0.0);
    turn->setEndValue(360.0);
    turn->setDuration(std::max(1, int(std::lround(1000.0 / pace))));
    turn->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(turn, &QVariantAnimation::valueChanged, label, [label, still](const QVariant& v) {
        QPixmap turned(still.size());
        turned.setDevicePixelRatio(still.devicePixelRatio());
        turned.fill(Qt::transparent);
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF size = still.deviceIndependentSize();
        painter.translate(size.width() / 2, size.height() / 2);
        painter.rotate(v.toDouble());
        painter.translate(-size.width() / 2, -size.height() / 2);
        painter.drawPixmap(0, 0, still);
        painter.end();
        label->setPixmap(turned);
    });
    // Ended or stopped, the symbol stands upright again.
    QObject::connect(turn, &QAbstractAnimation::stateChanged, label, [label, turn, still](QAbstractAnimation::State now) {
        if (now != QAbstractAnimation::Stopped) return;
        label->setPixmap(still);
        turn->setParent(nullptr);  // no longer among the label's turns
        turn->deleteLater();
    });
    turn->start();
}

void Renderer::Impl::reportTextSelection(std::uint64_t serial, int start, int end) {
    if (dying || start < 0 || end < start) return;
    NodeRef r = ref(serial);
    if (!r) return;
    const auto* bound = ownStyle<TextSelectionBinding>(r.node(), "textSelectionBinding");
    if (!bound) return;
    const auto now = std::make_pair(std::size_t(start), std::size_t(end));
    if (bound->selection.get() == now) return;
    bound->selection.set(now);
    schedule();
}

// The margins around a view's own fill and border: those of its innermost padding when the
// padding stands outside the shape (`.style("circleFill", ...).padding(8)`), none when the
// shape covers the padding too.
struct ShapeAndPadding {
    std::optional<std::size_t> padding, shape;  // places among the node's modifiers, outermost first
};
static ShapeAndPadding shapeAndPadding(const Node& n) {
    const auto& mods = n.modifiers();
    ShapeAndPadding out;
    for (std::size_t i = 0; i < mods.size(); ++i) {
        if (mods[i].kind == ModKind::padding) out.padding = i;
        if (mods[i].kind != ModKind::style || out.shape) continue;
        const std::string_view name = mods[i].as<StyleHint>().name;
        if (name == "fill" || name == "circleFill" || name == "strokeBorder") out.shape = i;
    }
    return out;
}
static QMargins shapeInset(const Node& n) {
    const auto [padding, shape] = shapeAndPadding(n);
    if (!padding || !shape || *shape < *padding) return {};
    const EdgeInsets& p = n.modifiers()[*padding].as<EdgeInsets>();
    return QMargins(int(p.leading), int(p.top), int(p.trailing), int(p.bottom));
}

// Whether a view's own fill or border lies behind its padding too (`.padding(6).style(
// "circleFill", ...)`): a padded symbol's disc then spans the padded view, not the glyph alone.
static bool shapeCoversPadding(const Node& n) {
    const auto [padding, shape] = shapeAndPadding(n);
    return padding && shape && *shape < *padding;
}

bool Renderer::Impl::guidesFirstBaselineToLast(const Node& n) {
    const std::string* guide = ownStyle<std::string>(n, "alignmentGuide");
    return guide && *guide == "firstTextBaseline=lastTextBaseline";
}

// The nearest style hint of that name on the node or an ancestor, when of type T.
template <class T>
static const T* inheritedStyle(const Node& n, const char* name) {
    for (const Node* a = &n; a; a = a->parent)
        if (const T* v = ownStyle<T>(*a, name)) return v;
    return nullptr;
}

// Whether the node or an ancestor has a style hint of that name, whatever its value.
static bool hasHint(const Node& n, const char* name) {
    for (const Node* a = &n; a; a = a->parent)
        for (const Modifier& m : a->modifiers())
            if (m.kind == ModKind::style && std::string_view(m.as<StyleHint>().name) == name) return true;
    return false;
}

// Where a "multilineTextAlignment" puts a text's lines across, in the middle of its height.
static Qt::Alignment shownTextAlignment(const std::string& align) {
    return (align == "center" ? Qt::AlignHCenter : align == "trailing" ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

// A text field in the "plain" "textFieldStyle" draws its text alone: no frame and no fill of
// its own, so what the view puts behind it (its own border and background) shows. Another
// style keeps the desktop's framed field on the application's base colour.
static void showFieldPlain(QWidget* field, bool plain) {
    if (field->property("plainField").toBool() == plain) return;
    field->setProperty("plainField", plain);
    const QPalette own = field->palette();
    QPalette shown;
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto group = QPalette::ColorGroup(g);
            const auto role = QPalette::ColorRole(r);
            if (role == QPalette::Base) {
                if (plain) shown.setBrush(group, role, Qt::transparent);
            } else if (own.isBrushSet(group, role)) {
                shown.setBrush(group, role, own.brush(group, role));
            }
        }
    field->setPalette(shown);
}

// The navigation title of presented content: the nearest one along its single-child chain.
static std::string navigationTitleOf(const Node& presented) {
    for (const Node* n = &presented; n; n = n->children.size() == 1 ? n->children.front().get() : nullptr)
        if (std::string title = n->navigationTitle(); !title.empty()) return title;
    return {};
}

// The presentation sizing the presented content asks for: the hint on the nearest node of
// its single-child chain that has one.
static const PresentationSizing* presentationSizingOf(const Node& presented) {
    for (const Node* n = &presented; n; n = n->children.size() == 1 ? n->children.front().get() : nullptr)
        if (const auto* sizing = ownStyle<PresentationSizing>(*n, "presentationSizing")) return sizing;
    return nullptr;
}

// What the rows of a list read from the nodes above them (style hints, hidden flags, line
// limits), from `n` up to `stop` (not included) or the root.
static std::vector<AnyTag> inheritedByRows(const Node& n, const Node* stop = nullptr) {
    std::vector<AnyTag> out;
    for (const Node* a = &n; a && a != stop; a = a->parent)
        for (const Modifier& m : a->modifiers()) {
            if (m.kind == ModKind::style) {
                out.emplace_back(std::string(m.as<StyleHint>().name));
                out.push_back(m.as<StyleHint>().value);
            } else if (m.kind == ModKind::hidden) {
                out.emplace_back(std::string("hidden"));
                out.emplace_back(m.as<bool>());
            } else if (m.kind == ModKind::lineLimit) {
                out.emplace_back(std::string("lineLimit"));
                out.emplace_back(m.as<std::optional<std::int64_t>>());
            }
        }
    return out;
}

// The tags of a list's selected rows, read once per render.
class SelectedTags {
public:
    explicit SelectedTags(const Node& list) {
        const ControlData* c = list.control();
        if (!c) return;
        if (c->selection)
            if (AnyTag t = c->selection->get(); !t.empty()) tags_.insert(std::move(t));
        if (c->multiSelection)
            for (auto& t : c->multiSelection->get()) tags_.insert(t);
    }
    bool contains(const AnyTag& tag) const { return !tag.empty() && tags_.contains(tag); }
    std::size_t size() const { return tags_.size(); }
    bool operator==(const SelectedTags&) const = default;

private:
    std::unordered_set<AnyTag, AnyTagHash> tags_;
};

// Every text of a control's label, in order, one per line.
static std::string allTexts(const Node& n) {
    std::string out;
    auto add = [&out](const std::string& t) {
        if (t.empty()) return;
        if (!out.empty()) out += '\n';
        out += t;
    };
    std::function<void(const Node&)> walk = [&](const Node& node) {
        if ((node.kind == Kind::text || node.kind == Kind::label) && !node.text.empty()) {
            add(node.text);
            return;
        }
        if (const Node::Attachment* a = node.attachment(Slot::label))
            for (const auto& c : a->nodes) walk(*c);
        for (const auto& c : node.children) walk(*c);
    };
    walk(n);
    return out;
}

// Whether the label is laid out: a stack (or, with `layered`, layers) rather than one line.
static bool hasLaidOutLabel(const Node& n, bool layered) {
    const Node::Attachment* a = n.attachment(Slot::label);
    if (!a) return false;
    for (const auto& c : a->nodes) {
        const Node* inner = c.get();
        while (inner && (inner->kind == Kind::view || inner->kind == Kind::group) && inner->children.size() == 1)
            inner = inner->children.front().get();
        if (inner && (inner->kind == Kind::vstack || inner->kind == Kind::hstack || (layered && inner->kind == Kind::zstack))) return true;
    }
    return false;
}

// A progress bar with a label or a current value's label shows them around the bar.
static bool isLabelledProgress(const Node& n) {
    return n.kind == Kind::progress && (n.attachment(Slot::label) || n.attachment(Slot::footer));
}

// A button whose label is laid out (a tile: an icon, a count and a title in a stack) is drawn
// as that layout on a clickable tile rather than as a push button with one line of text.
// So is a button whose label is a symbol on a disc of its own (with its shadow, if any): a push
// button would show the symbol alone.
static bool labelDrawsItsOwnShape(const Node& n) {
    const Node::Attachment* a = n.attachment(Slot::label);
    if (!a) return false;
    for (const auto& c : a->nodes)
        if (ownStyle<Color>(*c, "circleFill")) return true;
    return false;
}
static bool isTileButton(const Node& n) { return n.kind == Kind::button && (hasLaidOutLabel(n, true) || labelDrawsItsOwnShape(n)); }

// The label's shadow of such a button: the button casts it, since the tile is as large as the
// label and would cut a shadow the label cast at its edge.
static const Shadow* labelShadowCastByButton(const Node& n) {
    if (n.kind != Kind::button || !labelDrawsItsOwnShape(n)) return nullptr;
    const Node::Attachment* a = n.attachment(Slot::label);
    for (const auto& c : a->nodes)
        if (const Shadow* s = ownStyle<Shadow>(*c, "shadow")) return s;
    return nullptr;
}
static bool castsItsShadowThroughItsButton(const Node& n) {
    if (!n.parent || !labelShadowCastByButton(*n.parent)) return false;
    const Node::Attachment* a = n.parent->attachment(Slot::label);
    for (const auto& c : a->nodes)
        if (c.get() == &n) return true;
    return false;
}

// A toggle whose label is laid out (a title with a description below it) is drawn as its
// box beside that layout, so that every line of the label is on screen, each in its own font.
static bool isLaidOutToggle(const Node& n) { return n.kind == Kind::toggle && hasLaidOutLabel(n, false); }

// A picker in a form shows its label before its pop-up, as a form's row does.
static bool isLabelledFormPicker(const Node& n) {
    if (n.kind != Kind::picker) return false;
    const Node::Attachment* a = n.attachment(Slot::label);
    if (!a || a->nodes.empty()) return false;
    const bool* labelsHidden = inheritedStyle<bool>(n, "labelsHidden");
    if (labelsHidden && *labelsHidden) return false;
    for (const Node* p = n.parent; p; p = p->parent) {
        if (p->kind == Kind::form) return true;
        if (p->kind == Kind::menu || p->kind == Kind::list) return false;
    }
    return false;
}

// A button under a primitive button style is a box of the style's body (shape 4).
int Renderer::Impl::shapeOf(const Node& n) {
    if (n.kind == Kind::button && n.env.get(env::primitiveButtonStyle)) return 4;
    // A label of two views is drawn as the body its style made of them.
    if (n.kind == Kind::label && !n.children.empty()) return 4;
    if (isLabelledProgress(n)) return 5;
    if (isTileButton(n)) return 1;
    if (isLaidOutToggle(n)) return 2;
    if (n.kind == Kind::toggle && n.control() && n.control()->isRadio) return 6;
    return isLabelledFormPicker(n) ? 3 : 0;
}

// A picker's pop-up: its options' first texts, the chosen one current.
QComboBox* Renderer::Impl::makeComboBox(Impl& r, Node& n) {
    auto* c = new ValueComboBox;
    const std::uint64_t serial = n.serial;
    QObject::connect(c, &QComboBox::activated, c, [&r, serial, c](int index) {
        // The item's data is the option's place among the options (separators have none).
        const QVariant option = c->itemData(index);
        if (!option.isValid()) return;
        r.act(serial, [at = option.toULongLong()](NodeRef& ref) {
            const auto options = ref->options();
            if (at < options.size()) ref.choose(options[std::size_t(at)]->tag());
        });
    });
    return c;
}

QHBoxLayout* Renderer::Impl::labelRow(Entry& e, const char* name, int spacing) {
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    auto* label = new QWidget;
    auto* ll = new QVBoxLayout(label);
    ll->setContentsMargins(0, 0, 0, 0);
    l->addWidget(label);
    e.body = row;
    e.content = label;
    return l;
}

void Renderer::Impl::placeLabel(Node& n, Entry& e) {
    std::vector<Placed> parts;
    if (const Node::Attachment* a = n.attachment(Slot::label))
        for (auto& c : a->nodes) place(*c, parts);
    sync(e.content->layout(), e.placed, widgetsOf(parts));
}

static QPixmap bitmapPixmap(const Node& n, const BitmapImage& bitmap);

// The first picture drawn under `n` (a bitmap image, as an application's icon is), as an icon.
static QIcon firstPicture(const Node& n) {
    if (n.kind == Kind::image)
        if (const BitmapImage* bitmap = ownStyle<BitmapImage>(n, "bitmap")) return QIcon(bitmapPixmap(n, *bitmap));
    for (const auto& c : n.children)
        if (QIcon icon = firstPicture(*c); !icon.isNull()) return icon;
    return {};
}

void Renderer::Impl::fillComboBox(QComboBox* c, Node& n) {
    // The options' first texts, each group of options after a separator, the chosen one current.
    QStringList items;  // a separator is an empty string with no option
    std::vector<QVariant> data;
    std::vector<QIcon> icons;  // the item's own or, for a separator, none
    int current = -1;
    AnyTag selected = n.control() && n.control()->selection ? n.control()->selection->get() : AnyTag();
    std::size_t at = 0;
    for (const auto& group : n.optionSections()) {
        if (!items.isEmpty()) {
            items << QString();
            data.emplace_back();
            icons.emplace_back();
        }
        for (const Node* option : group) {
            if (option->tag() == selected) current = int(items.size());
            items << qs(option->firstText());
            data.emplace_back(qulonglong(at++));
            icons.push_back(firstPicture(*option));
        }
    }
    QStringList have;
    std::vector<QVariant> haveData;
    for (int i = 0; i < c->count(); ++i) {
        have << c->itemText(i);
        haveData.push_back(c->itemData(i));
    }
    if (have != items || haveData != data) {
        c->clear();
        for (int i = 0; i < int(items.size()); ++i) {
            if (!data[std::size_t(i)].isValid()) c->insertSeparator(c->count());
            else c->addItem(items[i], data[std::size_t(i)]);
        }
    }
    for (int i = 0; i < c->count() && std::size_t(i) < icons.size(); ++i)
        if (c->itemIcon(i).cacheKey() != icons[std::size_t(i)].cacheKey()) c->setItemIcon(i, icons[std::size_t(i)]);
    if (c->currentIndex() != current) c->setCurrentIndex(current);
    // The current value label, when the picker has one, is the closed pop-up's face.
    std::optional<std::pair<QString, QIcon>> face;
    if (const Node::Attachment* a = n.attachment(Slot::currentValueLabel); a && !a->nodes.empty()) {
        face.emplace(qs(a->nodes.front()->firstText()), firstPicture(*a->nodes.front()));
    }
    if (auto* valued = dynamic_cast<ValueComboBox*>(c)) valued->setFace(std::move(face));
    c->setProperty(defaultNameProperty, qs(n.text));
}

// The pixel size an image is drawn at: its frame when it has one, else its font's size.
static int imageSide(const Node& n) {
    const std::string symbol = n.symbol();
    const bool picture = symbol.rfind("app:", 0) == 0 || symbol.rfind("file:", 0) == 0;
    const bool* resizable = ownStyle<bool>(n, "resizable");
    const bool resizes = (resizable && *resizable) || ownStyle<std::string>(n, "resizable");
    // Pictures and resizable symbols take their frame; other symbols are sized like text.
    if (auto f = n.frame(); f && (picture || resizes || ownStyle<Color>(n, "circleFill"))) {
        const double w = f->width.value_or(0), h = f->height.value_or(0);
        const double side = w > 0 && h > 0 ? std::min(w, h) : std::max(w, h);
        if (side > 0) return int(side);
    }
    // A symbol's scale against its text: small, medium (the default) or large.
    const std::string* scale = ownStyle<std::string>(n, "imageScale");
    const double factor = !scale ? 1.5 : *scale == "small" ? 1.2 : *scale == "large" ? 1.9 : 1.5;
    if (auto font = n.font()) return std::max(12, int(fontOf(*font, QFont()).pointSizeF() * factor));
    // Without a font, sized like body text at the view's text size: 16 pixels at the default
    // size, scaled with the type size as body text is.
    return int(scaledMetric(16 * factor / 1.5, n.env.get(env::dynamicTypeSize)));
}

// A bitmap image: at its point size, or fitted into (or stretched over) its frame when it is
// resizable. Drawn once per bitmap and size, at the screen's pixel ratio: smoothly, or with
// the nearest-neighbour filter when its "interpolation" is "none" (pixels stay sharp squares).
static QPixmap bitmapPixmap(const Node& n, const BitmapImage& bitmap) {
    if (!bitmap.isValid()) return {};
    QSizeF points(bitmap.pixelWidth / bitmap.scale, bitmap.pixelHeight / bitmap.scale);
    const bool* resizable = ownStyle<bool>(n, "resizable");
    const bool resizes = (resizable && *resizable) || ownStyle<std::string>(n, "resizable");
    if (auto f = n.frame(); resizes && f && (f->width || f->height)) {
        const QSizeF room(f->width.value_or(f->height.value_or(0)), f->height.value_or(f->width.value_or(0)));
        const std::string* aspect = ownStyle<std::string>(n, "aspectRatio");
        points = aspect ? points.scaled(room, *aspect == "fill" ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio) : room;
    }
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1;
    const QSize pixels = (points * ratio).toSize();
    if (pixels.isEmpty()) return {};
    const QImage image(bitmap.rgba->data(), bitmap.pixelWidth, bitmap.pixelHeight, bitmap.pixelWidth * 4, QImage::Format_RGBA8888);
    const std::string* interpolation = ownStyle<std::string>(n, "interpolation");
    const Qt::TransformationMode mode = interpolation && *interpolation == "none" ? Qt::FastTransformation : Qt::SmoothTransformation;
    QPixmap out = QPixmap::fromImage(image.scaled(pixels, Qt::IgnoreAspectRatio, mode));
    out.setDevicePixelRatio(ratio);
    // Clipped to its "clipShape": a circle, or a rectangle rounded by "cornerRadius" points
    // (continuous corners for "continuousRoundedRectangle"), anti-aliased.
    if (const std::string* clip = ownStyle<std::string>(n, "clipShape")) {
        const QRectF area(QPointF(0, 0), out.deviceIndependentSize());
        const double* radius = ownStyle<double>(n, "cornerRadius");
        QPainterPath shape;
        if (*clip == "circle") shape.addEllipse(area);
        else if (*clip == "continuousRoundedRectangle" && radius && *radius > 0) shape = continuousRoundedRect(area, *radius);
        else if (*clip == "roundedRectangle" && radius) shape.addRoundedRect(area, *radius, *radius);
        if (!shape.isEmpty()) {
            QPixmap clipped(out.size());
            clipped.setDevicePixelRatio(ratio);
            clipped.fill(Qt::transparent);
            QPainter p(&clipped);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawPath(shape);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.drawPixmap(QPointF(0, 0), out);
            p.end();
            return clipped;
        }
    }
    return out;
}

// Draws a symbol in a colour (symbolic theme icons are single-colour shapes), on a filled
// circle when the view asks for one.
static QPixmap symbolPixmap(const QIcon& icon, int side, std::optional<QColor> ink, std::optional<QColor> circle, bool cutOut = false) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1;
    const int inner = circle ? std::max(8, side * 2 / 3) : side;
    QPixmap glyph = icon.pixmap(QSize(inner, inner), ratio);
    if (ink && !glyph.isNull() && !(cutOut && circle)) {
        QPainter p(&glyph);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(glyph.rect(), *ink);
    }
    if (!circle) return glyph;
    QPixmap out(QSize(side, side) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(*circle);
    p.drawEllipse(QRectF(0, 0, side, side));
    const qreal offset = (side - inner) / 2.0;
    // A glyph cut out of its disc leaves it transparent where the glyph lies.
    if (cutOut) p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.drawPixmap(QPointF(offset, offset), glyph);
    return out;
}

// A check box or radio button whose click toggles the node; filled with the node's title
// (unless labels are hidden) and state.
QAbstractButton* Renderer::Impl::checkable(Impl& r, Node& n, QAbstractButton* button) {
    const std::uint64_t serial = n.serial;
    QObject::connect(button, &QAbstractButton::clicked, button, [&r, serial] { r.act(serial, [](NodeRef& ref) { ref.toggle(); }); });
    return button;
}

void Renderer::Impl::fillCheckable(Impl& r, Node& n, Entry& e) {
    auto* c = static_cast<QAbstractButton*>(e.body.data());
    const bool* labelsHidden = inheritedStyle<bool>(n, "labelsHidden");
    c->setText(labelsHidden && *labelsHidden ? QString() : qs(n.text));
    c->setProperty(defaultNameProperty, qs(n.text));
    c->setChecked(NodeRef(&r.graph, n.self()).isOn());
}

const Renderer::Impl::Adapter& Renderer::Impl::adapterFor(Kind kind, int shape) {
    using Table = std::array<Adapter, std::size_t(Kind::slider) + 1>;
    static const Adapter tile = {
        [](Impl& r, Node& n, Entry& e) {
            auto* t = new TileButton;
            const std::uint64_t serial = n.serial;
            QObject::connect(t, &QAbstractButton::clicked, t, [&r, serial] { r.act(serial, [](NodeRef& ref) { ref.press(); }); });
            QObject::connect(t, &QAbstractButton::pressed, t, [&r, serial] { r.act(serial, [](NodeRef& ref) { setPressing(ref, true); }); });
            QObject::connect(t, &QAbstractButton::released, t, [&r, serial] { r.act(serial, [](NodeRef& ref) { setPressing(ref, false); }); });
            auto* l = new QVBoxLayout(t);
            l->setContentsMargins(0, 0, 0, 0);
            e.body = e.content = t;
        },
        [](Impl& r, Node& n, Entry& e) {
            auto* t = static_cast<TileButton*>(e.body.data());
            std::vector<Placed> parts;
            const Node* labelNode = nullptr;
            if (const Node::Attachment* a = n.attachment(Slot::label))
                for (auto& c : a->nodes) {
                    r.place(*c, parts);
                    if (!labelNode) labelNode = c.get();
                }
            r.sync(e.content->layout(), e.placed, widgetsOf(parts));
            const std::string* buttonStyle = inheritedStyle<std::string>(n, "buttonStyle");
            const bool plain = buttonStyle && (*buttonStyle == "plain" || *buttonStyle == "borderless");
            t->setPlain(plain);
            if (!plain) {
                // A tile is as tall as its label asks at the tile's width (a long title wraps),
                // however its stacks grow inside.
                QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
                policy.setHeightForWidth(true);
                t->setSizePolicy(policy);
            }

            bool selected = false;
            std::optional<QColor> fill;
            for (const Node* a = labelNode; a; a = a->children.empty() ? nullptr : a->children.front().get()) {
                if (const bool* s = ownStyle<bool>(*a, "selected")) selected = selected || *s;
                if (const Color* c = ownStyle<Color>(*a, "backgroundColor")) fill = colorOf(*c, t->palette());
            }
            if (const std::string* traits = ownStyle<std::string>(n, "accessibilityTraits"))
                selected = selected || traits->find("selected") != std::string::npos;
            t->setLook(selected, fill);
            t->setProperty(defaultNameProperty, qs(allTexts(n)));
            if (const Modifier* m = n.modifier(ModKind::shortcut)) t->setShortcut(keySequenceFor(m->as<KeyboardShortcut>()));
        },
    };
    if (shape == 1) return tile;
    // The box alone toggles; the label's lines stand beside it as the label lays them out (a
    // description takes its own taps).
    static const Adapter laidOutToggle = {
        [](Impl& r, Node& n, Entry& e) {
            QHBoxLayout* l = labelRow(e, "LaidOutToggle", 6);
            auto* box = new QCheckBox;
            const std::uint64_t serial = n.serial;
            QObject::connect(box, &QCheckBox::clicked, box, [&r, serial] { r.act(serial, [](NodeRef& ref) { ref.toggle(); }); });
            l->insertWidget(0, box, 0, Qt::AlignTop);
            l->setStretchFactor(e.content, 1);
        },
        [](Impl& r, Node& n, Entry& e) {
            auto* box = e.body->findChild<QCheckBox*>();
            r.placeLabel(n, e);
            e.body->setProperty(defaultNameProperty, qs(n.text));
            box->setAccessibleName(qs(n.text));
            box->setChecked(NodeRef(&r.graph, n.self()).isOn());
        },
    };
    if (shape == 2) return laidOutToggle;
    // A radio button stands alone (the rows it sits in are not one group): a click asks for it
    // to be on, and the binding says whether it is.
    static const Adapter radio = {
        [](Impl& r, Node& n, Entry& e) {
            auto* b = new FittedRadioButton;
            b->setAutoExclusive(false);
            e.body = checkable(r, n, b);
        },
        fillCheckable,
    };
    if (shape == 6) return radio;
    static const Adapter labelledPicker = {
        [](Impl& r, Node& n, Entry& e) {
            QHBoxLayout* l = labelRow(e, "LabelledPicker", 8);
            l->setAlignment(e.content, Qt::AlignVCenter);
            l->addWidget(makeComboBox(r, n));
            l->addStretch(1);
        },
        [](Impl& r, Node& n, Entry& e) {
            r.placeLabel(n, e);
            auto* box = e.body->findChild<QComboBox*>(QString(), Qt::FindDirectChildrenOnly);
            fillComboBox(box, n);
            e.body->setProperty(defaultNameProperty, qs(n.text));
        },
    };
    if (shape == 3) return labelledPicker;

    static constexpr void (*containerFill)(Impl&, Node&, Entry&) = [](Impl& r, Node& n, Entry& e) { r.fillContainer(n, e); };
    static const Table table = [] {
        Table t;
        // Stacks, forms, sections, grids, navigation stacks and wrappers: a box of their content.
        t.fill({[](Impl&, Node& n, Entry& e) { makeBox(n, e, false); }, containerFill});
        auto set = [&t](std::initializer_list<Kind> kinds, Adapter a) {
            for (Kind k : kinds) t[std::size_t(k)] = a;
        };
        set({Kind::hstack, Kind::gridRow, Kind::labeledContent}, {[](Impl&, Node& n, Entry& e) { makeBox(n, e, true); }, containerFill});
        // Rows of cells whose columns line up from row to row.
        set({Kind::grid}, {[](Impl&, Node& n, Entry& e) {
                               auto* w = new QWidget;
                               e.body = e.content = w;
                               // A grid of flexible columns that its cells flow into.
                               if (ownStyle<std::vector<GridItem>>(n, lazyVGridColumnsStyle)) {
                                   new FlexibleColumnsLayout(w, {}, 0);
                                   return;
                               }
                               auto* l = new QGridLayout(w);
                               l->setContentsMargins(0, 0, 0, 0);
                               if (n.element && n.element->spacing) l->setHorizontalSpacing(int(*n.element->spacing));
                               if (n.element && n.element->verticalSpacing) l->setVerticalSpacing(int(*n.element->verticalSpacing));
                               e.body = e.content = w;
                           },
                           [](Impl& r, Node& n, Entry& e) { r.fillGrid(n, e); }});
        // A form keeps its rows off the window's edges.
        set({Kind::form}, {[](Impl&, Node& n, Entry& e) {
                               makeBox(n, e, false);
                               e.content->layout()->setContentsMargins(16, 12, 16, 12);
                           },
                           containerFill});
        // Layers drawn over one another in one cell, placed by the stack's alignment unless
        // they grow to fill it.
        set({Kind::zstack}, {[](Impl&, Node& n, Entry& e) {
                                 auto* w = new QWidget;
                                 // A view that shows the first alternative that fits.
                                 if (const auto* axes = ownStyle<std::string>(n, viewThatFitsStyle)) {
                                     w->setObjectName("ViewThatFits");
                                     new FirstFitLayout(w, *axes != "vertical", *axes != "horizontal");
                                     e.body = e.content = w;
                                     return;
                                 }
                                 auto* l = new QGridLayout(w);
                                 l->setContentsMargins(0, 0, 0, 0);
                                 l->setSpacing(0);
                                 e.body = e.content = w;
                             },
                             containerFill});
        // Takes the whole place it is shown in (an empty column, an empty list) and sits in
        // its middle, by stretches above and below; its texts are centred across the full
        // width, so wrapped lines get the height they need.
        set({Kind::contentUnavailable}, {[](Impl&, Node& n, Entry& e) {
                                             makeBox(n, e, false);
                                             e.content->setProperty("centred", true);
                                             e.body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
                                             e.content->layout()->setContentsMargins(24, 0, 24, 0);
                                         },
                                         [](Impl& r, Node& n, Entry& e) {
                                             r.fillContainer(n, e);
                                             auto* box = static_cast<QBoxLayout*>(e.content->layout());
                                             for (QWidget* w : e.placed) {
                                                 if (auto* l = qobject_cast<QLabel*>(w)) l->setAlignment(Qt::AlignCenter);
                                                 else box->setAlignment(w, Qt::AlignHCenter);
                                                 // Its label is a large picture above a title, not a line of text.
                                                 if (auto* b = qobject_cast<QToolButton*>(w); b && !b->icon().isNull()) {
                                                     b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
                                                     b->setIconSize(QSize(48, 48));
                                                     QFont f = b->font();
                                                     f.setPointSizeF(QFont().pointSizeF() * 17 / 13);
                                                     f.setBold(true);
                                                     b->setFont(f);
                                                 }
                                             }
                                         }});
        set({Kind::text}, {
            [](Impl&, Node&, Entry& e) { e.body = new TextLabel; },
            [](Impl&, Node& n, Entry& e) {
                auto* l = static_cast<TextLabel*>(e.body.data());
                // Texts wrap unless a view limits them to one line; a text that does not fit
                // its lines is cut short with an ellipsis and shows in full as a tooltip.
                std::optional<int> limit;
                for (const Node* a = &n; a; a = a->parent)
                    if (const Modifier* m = a->modifier(ModKind::lineLimit)) {
                        limit = shownLineLimit(m->as<std::optional<std::int64_t>>());
                        break;
                    }
                const bool* selectable = inheritedStyle<bool>(n, "textSelection");
                l->setTextInteractionFlags(selectable && *selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
                if (const std::string* align = inheritedStyle<std::string>(n, "multilineTextAlignment")) l->setAlignment(shownTextAlignment(*align));
                QString rich;
                const auto* runs = ownStyle<std::vector<TextForegroundRun>>(n, "foregroundRuns");
                const auto* links = ownStyle<std::vector<TextLinkRun>>(n, "linkRuns");
                const auto* weights = ownStyle<std::vector<TextWeightRun>>(n, "weightRuns");
                const auto* styles = ownStyle<std::vector<TextStyleRun>>(n, "styleRuns");
                if (runs || (links && !links->empty()) || (weights && !weights->empty()) || (styles && !styles->empty()))
                    rich = coloredRuns(n.text, runs ? *runs : std::vector<TextForegroundRun>{}, l->palette(), links ? *links : std::vector<TextLinkRun>{},
                                       weights ? *weights : std::vector<TextWeightRun>{}, styles ? *styles : std::vector<TextStyleRun>{});
                if (links && !links->empty()) {
                    l->setTextInteractionFlags(l->textInteractionFlags() | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
                    l->onLink = [open = n.env.get(env::openURL)](const std::string& url) { open(url); };
                } else {
                    l->onLink = nullptr;
                }
                // A new text under the numeric content transition and an animation comes in animated.
                const std::string* transition = inheritedStyle<std::string>(n, "contentTransition");
                const bool animated = transition && *transition == "numericText" && hasHint(n, "animation") && l->text() != (rich.isEmpty() ? qs(n.text) : rich) &&
                                      !l->text().isEmpty();
                if (animated) l->beginTransition();
                l->setContent(qs(n.text), limit.value_or(0), qs(n.help()), rich);
                if (animated) {
                    const bool* down = inheritedStyle<bool>(n, "contentTransitionCountsDown");
                    l->endTransition(down && *down);
                }
            },
        });
        set({Kind::image}, {
            [](Impl&, Node&, Entry& e) {
                auto* l = new QLabel;
                l->setAlignment(Qt::AlignCenter);
                e.body = l;
            },
            [](Impl&, Node& n, Entry& e) {
                auto* l = static_cast<QLabel*>(e.body.data());
                const std::string symbol = n.symbol();
                if (const BitmapImage* bitmap = ownStyle<BitmapImage>(n, "bitmap")) {
                    const QPixmap pixmap = bitmapPixmap(n, *bitmap);
                    if (l->pixmap().cacheKey() != pixmap.cacheKey()) l->setPixmap(pixmap);
                    l->setProperty("noPicture", pixmap.isNull());
                    l->setMinimumSize(pixmap.deviceIndependentSize().toSize());
                    return;
                }
                const int side = imageSide(n);
                std::optional<QColor> ink, circle;
                // A symbol takes the foreground colour; so does a picture file rendered as a
                // template (its shape kept, its colours replaced). The primary colour is the
                // appearance's text colour (light on a dark window), not the theme's own ink.
                const std::string* rendering = ownStyle<std::string>(n, "renderingMode");
                const bool templated = rendering && *rendering == "template" && symbol.rfind("file:", 0) == 0;
                const bool symbolic = (symbol.rfind("app:", 0) != 0 && symbol.rfind("file:", 0) != 0) || templated;
                if (auto c = n.foreground(); c && symbolic) ink = colorOf(*c, l->palette());
                if (const Color* c = ownStyle<Color>(n, "circleFill"); c && !shapeCoversPadding(n)) circle = colorOf(*c, l->palette());
                const bool* cutOut = ownStyle<bool>(n, "glyphCutOut");
                // A view may ask for the system's internal symbols too.
                const bool* internal = ownStyle<bool>(n, "includesInternalSymbols");
                const QIcon icon = iconForSymbol(symbol, internal && *internal);
                QPixmap pixmap = symbolPixmap(icon, side, ink, circle, cutOut && *cutOut);
                // Part of a picture (an icon's visible area), in points of the picture as drawn
                // at the image's size, measured from its bottom-left corner.
                if (const ImageCropRect* crop = ownStyle<ImageCropRect>(n, "cropRect"); crop && crop->width > 0 && crop->height > 0) {
                    const QImage image = icon.pixmap(QSize(side, side) * 4).toImage();
                    const double k = image.width() / double(side);
                    QRect area(int(crop->x * k), int((side - crop->y - crop->height) * k), int(crop->width * k), int(crop->height * k));
                    area = area.intersected(image.rect());
                    if (!area.isEmpty())
                        pixmap = QPixmap::fromImage(image.copy(area).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
                }
                // A turned symbol (a disclosure chevron pointing down) turns about its centre.
                if (const double* turn = ownStyle<double>(n, "rotationRadians"); turn && *turn != 0 && !pixmap.isNull()) {
                    QTransform rotation;
                    rotation.rotateRadians(*turn);
                    pixmap = pixmap.transformed(rotation, Qt::SmoothTransformation);
                }
                if (l->pixmap().cacheKey() != pixmap.cacheKey()) l->setPixmap(pixmap);
                playSymbolEffect(n, l, pixmap);
                l->setProperty("noPicture", symbol.empty());  // keeps its place, draws nothing by design
                // A frame that takes whatever room it is given (no size, no lower bound, no upper
                // one) asks for the symbol's size but lets a smaller room draw it smaller.
                const auto f = n.frame();
                const bool fills = f && !f->width && !f->height && !f->minWidth && !f->minHeight && f->maxWidth == Frame::infinity &&
                                   f->maxHeight == Frame::infinity;
                if (fills && !ownChild<FittingSymbol>(l)) new FittingSymbol(l);
                l->setMinimumSize(fills ? QSize(1, 1) : QSize(side, side));
            },
        });
        set({Kind::label}, {
            [](Impl&, Node&, Entry& e) {
                auto* b = new QToolButton;
                b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                b->setAutoRaise(true);
                b->setFocusPolicy(Qt::NoFocus);
                e.body = b;
            },
            [](Impl&, Node& n, Entry& e) {
                auto* b = static_cast<QToolButton*>(e.body.data());
                b->setText(qs(n.text));
                b->setIcon(iconForSymbol(n.symbol()));
                if (const std::string* style = inheritedStyle<std::string>(n, "labelStyle")) {
                    b->setToolButtonStyle(*style == "iconOnly" ? Qt::ToolButtonIconOnly
                                          : *style == "titleOnly" ? Qt::ToolButtonTextOnly
                                                                  : Qt::ToolButtonTextBesideIcon);
                    if (*style == "iconOnly") b->setToolTip(b->toolTip().isEmpty() ? qs(n.text) : b->toolTip());
                }
            },
        });
        set({Kind::button, Kind::link}, {
            [](Impl& r, Node& n, Entry& e) {
                auto* b = new QPushButton;
                new FittingIconButton(b);
                if (n.kind == Kind::link) b->setFlat(true);
                const std::uint64_t serial = n.serial;
                QObject::connect(b, &QPushButton::clicked, b, [&r, serial] { r.act(serial, [](NodeRef& ref) { ref.press(); }); });
                // Holding the mouse down on a button and letting it go, for views that show it.
                QObject::connect(b, &QPushButton::pressed, b, [&r, serial] { r.act(serial, [](NodeRef& ref) { setPressing(ref, true); }); });
                QObject::connect(b, &QPushButton::released, b, [&r, serial] { r.act(serial, [](NodeRef& ref) { setPressing(ref, false); }); });
                e.body = b;
            },
            [](Impl&, Node& n, Entry& e) {
                auto* b = static_cast<QPushButton*>(e.body.data());
                // A label made of several texts (a count and a title) shows them all, a line each.
                const std::string all = allTexts(n);
                QString shown = all.empty() ? qs(n.text) : qs(all);
                // A label shown as its icon alone: the title still names the button.
                const std::string* labelStyle = inheritedStyle<std::string>(n, "labelStyle");
                if (labelStyle && *labelStyle == "iconOnly" && !n.symbol().empty()) {
                    b->setProperty(defaultNameProperty, shown);
                    shown.clear();
                } else {
                    b->setProperty(defaultNameProperty, QVariant());
                }
                // An ampersand is the title's own ("Use & Add Website"), not a mnemonic mark.
                shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
                if (b->text() != shown) b->setText(shown);
                // A button that says it is selected is drawn pressed in.
                const std::string* traits = ownStyle<std::string>(n, "accessibilityTraits");
                const bool selected = traits && traits->find("selected") != std::string::npos;
                b->setCheckable(selected || b->isChecked());
                b->setChecked(selected);
                if (const Modifier* m = n.modifier(ModKind::shortcut)) {
                    const KeyboardShortcut& s = m->as<KeyboardShortcut>();
                    b->setShortcut(keySequenceFor(s));
                    b->setDefault(s == KeyboardShortcut::defaultAction());
                }
                if (const std::string* style = inheritedStyle<std::string>(n, "buttonStyle"))
                    b->setFlat(n.kind == Kind::link || *style == "plain" || *style == "borderless" || *style == "link");
                b->setIcon(iconForSymbol(n.symbol()));
                // A label in a frame without an upper width (an expanding button style's) takes
                // the width it is offered, and the button with it.
                bool labelGrows = false;
                if (const Node::Attachment* a = n.attachment(Slot::label))
                    for (const auto& c : a->nodes)
                        if (const Modifier* f = c->modifier(ModKind::frame); f && f->as<Frame>().maxWidth == Frame::infinity) labelGrows = true;
                const QSizePolicy::Policy across = labelGrows ? QSizePolicy::Expanding : QSizePolicy::Minimum;
                if (b->sizePolicy().horizontalPolicy() != across) b->setSizePolicy(across, b->sizePolicy().verticalPolicy());
                if (n.control() && n.control()->role == ButtonRole::destructive) {
                    QPalette p = b->palette();
                    p.setColor(QPalette::ButtonText, QColor(0xff, 0x3b, 0x30));
                    b->setPalette(p);
                }
            },
        });
        set({Kind::toggle}, {
            [](Impl& r, Node& n, Entry& e) { e.body = checkable(r, n, new QCheckBox); },
            fillCheckable,
        });
        set({Kind::picker}, {
            [](Impl& r, Node& n, Entry& e) { e.body = makeComboBox(r, n); },
            [](Impl&, Node& n, Entry& e) { fillComboBox(static_cast<QComboBox*>(e.body.data()), n); },
        });
        set({Kind::menu}, {
            [](Impl& r, Node& n, Entry& e) {
                auto* b = new QToolButton;
                b->setPopupMode(QToolButton::InstantPopup);
                b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                auto* menu = new QMenu(b);
                const std::uint64_t serial = n.serial;
                QObject::connect(menu, &QMenu::aboutToShow, menu, [&r, serial, menu] {
                    menu->clear();
                    if (NodeRef ref = r.ref(serial)) r.addMenuItems(menu, ref->children);
                });
                b->setMenu(menu);
                // A menu with a primary action runs it on a click of its label (read when clicked).
                QObject::connect(b, &QToolButton::clicked, b, [&r, serial] {
                    r.act(serial, [](NodeRef& ref) {
                        if (const auto* primary = ownStyle<MenuPrimaryAction>(*ref.shared(), "menuPrimaryAction")) (*primary)();
                    });
                });
                // A menu's label is pressed as a button's is, for a view that follows it.
                QObject::connect(b, &QToolButton::pressed, b, [&r, serial] { r.act(serial, [](NodeRef& ref) { setPressing(ref, true); }); });
                QObject::connect(b, &QToolButton::released, b, [&r, serial] { r.act(serial, [](NodeRef& ref) { setPressing(ref, false); }); });
                e.body = b;
            },
            [](Impl&, Node& n, Entry& e) {
                auto* b = static_cast<QToolButton*>(e.body.data());
                b->setText(qs(n.text));
                b->setIcon(iconForSymbol(n.symbol()));
                b->setPopupMode(ownStyle<MenuPrimaryAction>(n, "menuPrimaryAction") ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
                const std::string* indicator = inheritedStyle<std::string>(n, "menuIndicator");
                const bool hideIndicator = indicator && *indicator == "hidden";
                b->setStyleSheet(hideIndicator ? QString("QToolButton::menu-indicator { image: none; }") : QString());
            },
        });
        set({Kind::textField, Kind::secureField}, {
            [](Impl& r, Node& n, Entry& e) {
                const std::uint64_t serial = n.serial;
                auto followFocus = r.focusFollower(serial);
                const std::string* axis = ownStyle<std::string>(n, "axis");
                if (n.kind == Kind::textField && axis && *axis == "vertical") {
                    auto* m = new MultiLineField;
                    m->onEdited = [&r, serial](const std::string& t) {
                        if (NodeRef ref = r.ref(serial)) ref.type(t);
                        r.schedule();
                    };
                    m->onSubmit = [&r, serial] { r.act(serial, [](NodeRef& ref) { ref.submit(); }); };
                    auto reportSelection = [&r, serial, m] {
                        const QTextCursor cursor = m->textCursor();
                        r.reportTextSelection(serial, cursor.selectionStart(), cursor.selectionEnd());
                    };
                    QObject::connect(m, &QPlainTextEdit::selectionChanged, m, reportSelection);
                    QObject::connect(m, &QPlainTextEdit::cursorPositionChanged, m, reportSelection);
                    m->installEventFilter(new FocusFilter(m, followFocus, true));
                    e.body = m;
                    return;
                }
                auto* f = new QLineEdit;
                if (n.kind == Kind::secureField) f->setEchoMode(QLineEdit::Password);
                QObject::connect(f, &QLineEdit::textEdited, f, [&r, serial](const QString& t) {
                    // Typing writes through at once so the field and its binding never disagree.
                    if (NodeRef ref = r.ref(serial)) ref.type(t.toStdString());
                    r.schedule();
                });
                QObject::connect(f, &QLineEdit::returnPressed, f, [&r, serial] { r.act(serial, [](NodeRef& ref) { ref.submit(); }); });
                // The person's selecting (or the caret) goes to a bound selection.
                auto reportSelection = [&r, serial, f] {
                    const int start = f->hasSelectedText() ? f->selectionStart() : f->cursorPosition();
                    r.reportTextSelection(serial, start, f->hasSelectedText() ? f->selectionEnd() : start);
                };
                QObject::connect(f, &QLineEdit::selectionChanged, f, reportSelection);
                QObject::connect(f, &QLineEdit::cursorPositionChanged, f, reportSelection);
                f->installEventFilter(new FocusFilter(f, followFocus, true));
                e.body = f;
            },
            [](Impl& r, Node& n, Entry& e) {
                const std::string* fieldStyle = inheritedStyle<std::string>(n, "textFieldStyle");
                const bool plain = fieldStyle && *fieldStyle == "plain";
                if (auto* m = dynamic_cast<MultiLineField*>(e.body.data())) {
                    m->setFramed(!plain);
                    showFieldPlain(m, plain);
                    m->setText(qs(NodeRef(&r.graph, n.self()).fieldValue()));
                    m->setPlaceholderText(qs(n.text));
                    m->setProperty(defaultNameProperty, qs(n.text));
                    const bool* editable = inheritedStyle<bool>(n, "isEditable");
                    m->setReadOnly(editable && !*editable);
                    const bool* submits = inheritedStyle<bool>(n, "submitsOnReturn");
                    m->submitsOnReturn = !submits || *submits;
                    const int* least = inheritedStyle<int>(n, "minimumLineCount");
                    m->setLineBounds(least ? *least : 1, shownLineLimit(n.lineLimit()));
                    if (r.graph.focusedNode().get() == &n && !m->hasFocus()) m->setFocus();
                    // A selection set by the view, applied once, as on a one-line field.
                    const auto* range = ownStyle<std::pair<std::size_t, std::size_t>>(n, "textSelectionRange");
                    const QString applied = range ? QString("%1:%2").arg(range->first).arg(range->second) : QString();
                    if (m->property("appliedSelectionRange").toString() != applied) {
                        m->setProperty("appliedSelectionRange", applied);
                        if (range && range->second >= range->first) {
                            QTextCursor cursor = m->textCursor();
                            const int length = int(m->toPlainText().size());
                            cursor.setPosition(std::min(int(range->first), length));
                            cursor.setPosition(std::min(int(range->second), length), QTextCursor::KeepAnchor);
                            m->setTextCursor(cursor);
                        }
                    }
                    return;
                }
                auto* f = static_cast<QLineEdit*>(e.body.data());
                f->setFrame(!plain);
                showFieldPlain(f, plain);
                const std::string* align = inheritedStyle<std::string>(n, "multilineTextAlignment");
                if (const Qt::Alignment shown = shownTextAlignment(align ? *align : std::string()); f->alignment() != shown) f->setAlignment(shown);
                const QString value = qs(NodeRef(&r.graph, n.self()).fieldValue());
                if (f->text() != value) f->setText(value);
                f->setPlaceholderText(qs(n.text));
                f->setProperty(defaultNameProperty, qs(n.text));
                if (const bool* editable = inheritedStyle<bool>(n, "isEditable")) f->setReadOnly(!*editable);
                if (const bool* search = inheritedStyle<bool>(n, "searchField")) f->setClearButtonEnabled(*search);
                if (r.graph.focusedNode().get() == &n && !f->hasFocus()) f->setFocus();
                r.offerCompletions(n, f);
                // A selection set by the view (start and end in characters) is applied once, so
                // the person's own selecting afterwards is not undone at the next update.
                const auto* range = ownStyle<std::pair<std::size_t, std::size_t>>(n, "textSelectionRange");
                const QString applied = range ? QString("%1:%2").arg(range->first).arg(range->second) : QString();
                if (f->property("appliedSelectionRange").toString() != applied) {
                    f->setProperty("appliedSelectionRange", applied);
                    if (range && range->second >= range->first) f->setSelection(int(range->first), int(range->second - range->first));
                }
            },
        });
        set({Kind::progress}, {
            [](Impl&, Node& n, Entry& e) {
                if (const auto* ring = ownStyle<ProgressRing>(n, "progressRing")) {
                    e.body = new RingProgress(ring->thickness);
                    return;
                }
                // A circular progress view without a ring of its own draws the standard ring.
                if (const auto* style = inheritedStyle<std::string>(n, "progressViewStyle"); style && *style == "circular") {
                    e.body = new RingProgress(ProgressRing{}.thickness);
                    return;
                }
                auto* p = new QProgressBar;
                p->setTextVisible(false);
                if (!isLabelledProgress(n)) {
                    e.body = p;
                    return;
                }
                // Labelled: the label above the bar, the current value's label below it.
                auto* box = new QWidget;
                auto* layout = new QVBoxLayout(box);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->setSpacing(4);
                auto* label = new QLabel;
                label->setObjectName("ProgressLabel");
                auto* value = new QLabel;
                value->setObjectName("ProgressValueLabel");
                value->setForegroundRole(QPalette::PlaceholderText);
                layout->addWidget(label);
                layout->addWidget(p);
                layout->addWidget(value);
                e.body = box;
            },
            [](Impl&, Node& n, Entry& e) {
                if (auto* ring = dynamic_cast<RingProgress*>(e.body.data())) {
                    const bool valued = n.control() && n.control()->progressValue;
                    // Only the standard ring spins without a value; one of the app's own shows 0.
                    ring->setIndeterminate(!valued && !ownStyle<ProgressRing>(n, "progressRing"));
                    ring->setValue(valued ? *n.control()->progressValue : 0);
                    return;
                }
                auto* p = qobject_cast<QProgressBar*>(e.body.data());
                if (!p) {
                    p = e.body->findChild<QProgressBar*>();
                    auto show = [&](const char* name, Slot slot) {
                        auto* label = e.body->findChild<QLabel*>(name);
                        if (!label) return;
                        std::string text;
                        if (const Node::Attachment* a = n.attachment(slot))
                            for (const auto& c : a->nodes) {
                                if (!text.empty()) text += ' ';
                                text += allTexts(*c);
                            }
                        label->setText(qs(text));
                        label->setVisible(!text.empty());
                    };
                    show("ProgressLabel", Slot::label);
                    show("ProgressValueLabel", Slot::footer);
                    p->setAccessibleName(e.body->findChild<QLabel*>("ProgressLabel")->text());
                }
                auto value = n.control() ? n.control()->progressValue : std::nullopt;
                if (value) {
                    p->setRange(0, 1000);
                    p->setValue(int(*value * 1000));
                } else {
                    p->setRange(0, 0);
                }
                if (const std::string* size = inheritedStyle<std::string>(n, "controlSize"); size && (*size == "small" || *size == "mini"))
                    p->setMaximumSize(48, 8);
            },
        });
        set({Kind::slider}, {
            [](Impl& r, Node& n, Entry& e) {
                // The label before the bar; the bar moves in whole positions of the range.
                auto* box = new QWidget;
                auto* layout = new QHBoxLayout(box);
                layout->setContentsMargins(0, 0, 0, 0);
                auto* label = new QLabel;
                label->setObjectName("SliderLabel");
                auto* bar = new QSlider(Qt::Horizontal);
                bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                layout->addWidget(label);
                layout->addWidget(bar, 1);
                const std::uint64_t serial = n.serial;
                auto editing = [&r, serial](bool begins) {
                    r.act(serial, [begins](NodeRef& ref) {
                        if (const ControlData* c = ref.node().control(); c && c->editingChanged) c->editingChanged(begins);
                    });
                };
                QObject::connect(bar, &QSlider::sliderPressed, bar, [editing] { editing(true); });
                QObject::connect(bar, &QSlider::sliderReleased, bar, [editing] { editing(false); });
                QObject::connect(bar, &QSlider::valueChanged, bar, [&r, serial, bar](int position) {
                    const bool dragging = bar->isSliderDown();
                    r.act(serial, [position, dragging, positions = bar->maximum()](NodeRef& ref) {
                        const ControlData* c = ref.node().control();
                        if (!c || !c->sliderValue) return;
                        const double value = c->minimum + (c->maximum - c->minimum) * position / std::max(1, positions);
                        // Keys and the wheel move it in one go, a drag along its way.
                        if (dragging) c->sliderValue->set(value);
                        else ref.slide(value);
                    });
                });
                e.body = box;
            },
            [](Impl& r, Node& n, Entry& e) {
                auto* label = e.body->findChild<QLabel*>("SliderLabel");
                auto* bar = e.body->findChild<QSlider*>();
                const ControlData* c = n.control();
                if (!label || !bar || !c || !c->sliderValue) return;
                const bool* labelsHidden = inheritedStyle<bool>(n, "labelsHidden");
                label->setText(qs(n.text));
                label->setVisible(!n.text.empty() && !(labelsHidden && *labelsHidden));
                const double span = c->maximum - c->minimum;
                const int positions = c->step ? std::max(1, int(std::lround(span / *c->step))) : 1000;
                const int position = span > 0 ? int(std::lround((c->sliderValue->get() - c->minimum) / span * positions)) : 0;
                const QSignalBlocker quiet(bar);
                bar->setRange(0, positions);
                if (!bar->isSliderDown()) bar->setValue(std::clamp(position, 0, positions));
                bar->setEnabled(NodeRef(&r.graph, n.self()).isEnabled());
                bar->setAccessibleName(qs(n.text));
            },
        });
        set({Kind::spacer}, {
            [](Impl& r, Node& n, Entry& e) {
                auto* s = new QWidget;
                s->setObjectName("Spacer");
                // A spacer grows along its stack only.
                const bool inRow = n.parent && (n.parent->kind == Kind::hstack || n.parent->kind == Kind::gridRow);
                s->setSizePolicy(inRow ? QSizePolicy::Expanding : QSizePolicy::Minimum, inRow ? QSizePolicy::Minimum : QSizePolicy::Expanding);
                if (const double* least = ownStyle<double>(n, "minLength")) {
                    const int length = int(std::ceil(*least));
                    if (inRow) s->setMinimumWidth(length); else s->setMinimumHeight(length);
                }
                // A spacer bound to a focus value is a place that can hold the keys (the empty
                // place behind a form): the keyboard reaches it, a click passes to what it is behind.
                if (n.modifier(ModKind::focused)) {
                    s->setFocusPolicy(Qt::TabFocus);
                    s->installEventFilter(new FocusFilter(s, r.focusFollower(n.serial), true));
                }
                e.body = s;
            },
            [](Impl& r, Node& n, Entry& e) {
                if (!n.modifier(ModKind::focused) || r.graph.focusedNode().get() != &n || e.body->hasFocus()) return;
                // Given once the place stands in its window: a widget that moves into a window
                // loses the focus it was given before.
                QPointer<QWidget> place = e.body.data();
                const std::uint64_t serial = n.serial;
                QTimer::singleShot(0, place, [&r, place, serial] {
                    NodeRef ref = r.ref(serial);
                    if (place && ref && r.graph.focusedNode() == ref.shared() && !place->hasFocus()) place->setFocus();
                });
            },
        });
        set({Kind::divider}, {
            [](Impl&, Node& n, Entry& e) {
                auto* f = new QFrame;
                f->setFrameShape(n.parent && n.parent->kind == Kind::hstack ? QFrame::VLine : QFrame::HLine);
                f->setFrameShadow(QFrame::Sunken);
                e.body = f;
            },
            [](Impl&, Node&, Entry&) {},
        });
        set({Kind::list, Kind::scrollView}, {
            [](Impl& r, Node& n, Entry& e) {
                auto* area = new ScrollArea;
                area->setWidgetResizable(true);
                area->setFrameShape(n.kind == Kind::list ? QFrame::StyledPanel : QFrame::NoFrame);
                area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
                auto* inner = new QWidget;
                auto* l = new QVBoxLayout(inner);
                l->setContentsMargins(n.kind == Kind::list ? 4 : 0, 4, 4, 4);
                l->setSpacing(n.kind == Kind::list ? 0 : 6);
                l->setAlignment(Qt::AlignTop);
                // A list's background reaches the bottom of its area, rows or not.
                if (n.kind == Kind::list) {
                    inner->setAutoFillBackground(true);
                    inner->setBackgroundRole(QPalette::Base);
                    area->setBackgroundRole(QPalette::Base);
                    area->viewport()->setBackgroundRole(QPalette::Base);
                    area->viewport()->setAutoFillBackground(true);
                }
                area->setWidget(inner);
                e.body = area;
                e.content = inner;
                const std::uint64_t serial = n.serial;
                if (n.kind == Kind::list) {
                    // The rows realised follow what the area shows as it scrolls or resizes.
                    auto follow = [&r, serial] { r.followViewport(serial); };
                    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, area, follow);
                    QObject::connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, area, follow);
                }
                // A view that watches the height of its content hears each new height.
                if (ownStyle<std::shared_ptr<const std::function<void(double)>>>(n, "scrollContentHeightReport")) {
                    auto* reporter = new ContentHeightReporter(area, [&r, serial](double height) {
                        r.act(serial, [height](NodeRef& ref) {
                            using Report = std::shared_ptr<const std::function<void(double)>>;
                            const AnyTag hint = ref.style("scrollContentHeightReport");
                            if (const Report* report = hint.get<Report>(); report && *report) (**report)(height);
                        });
                    });
                    inner->installEventFilter(reporter);
                    area->installEventFilter(reporter);
                    area->viewport()->installEventFilter(reporter);
                }
                // A view that watches how far its content is scrolled hears each new offset.
                QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, area, [&r, serial](int value) {
                    r.act(serial, [value](NodeRef& ref) {
                        using Report = std::shared_ptr<const std::function<void(double)>>;
                        const AnyTag hint = ref.style("scrollOffsetReport");
                        if (const Report* report = hint.get<Report>(); report && *report) (**report)(double(value));
                    });
                });
            },
            [](Impl& r, Node& n, Entry& e) {
                auto* area = static_cast<QScrollArea*>(e.body.data());
                // Room kept inside the scrolled area, around the content, that scrolls with it.
                if (const EdgeInsets* room = ownStyle<EdgeInsets>(n, "safeAreaPadding"))
                    e.content->layout()->setContentsMargins(int(room->leading), int(room->top), int(room->trailing), int(room->bottom));
                if (const bool* off = inheritedStyle<bool>(n, "scrollDisabled"))
                    area->setVerticalScrollBarPolicy(*off ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
                const auto* fixed = inheritedStyle<std::pair<bool, bool>>(n, "fixedSize");
                auto* keeper = ownChild<ContentHeightKeeper>(area);
                const bool keepsContentHeight = n.kind == Kind::scrollView && fixed && fixed->second;
                if (keepsContentHeight && !keeper) {
                    keeper = new ContentHeightKeeper(area);
                    e.content->installEventFilter(keeper);
                    area->installEventFilter(keeper);
                    keeper->follow();
                } else if (!keepsContentHeight && keeper) {
                    e.content->removeEventFilter(keeper);
                    area->removeEventFilter(keeper);
                    delete keeper;
                    area->setMinimumHeight(0);
                }
                if (const bool* shows = inheritedStyle<bool>(n, "showsIndicators"); shows && !*shows) {
                    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                }
                if (n.kind == Kind::list) {
                    // The sidebar's list draws on the window's colour rather than the base one.
                    const std::string* style = inheritedStyle<std::string>(n, "listStyle");
                    const std::string* contentBackground = inheritedStyle<std::string>(n, "scrollContentBackground");
                    const bool hidden = contentBackground && *contentBackground == "hidden";
                    const bool plain = (style && *style == "sidebar") || hidden;
                    const auto role = plain ? QPalette::Window : QPalette::Base;
                    if (e.content->backgroundRole() != role) {
                        e.content->setBackgroundRole(role);
                        area->viewport()->setBackgroundRole(role);
                        area->setFrameShape(plain ? QFrame::NoFrame : QFrame::StyledPanel);
                    }
                    // A hidden content background paints nothing: what stands behind the list
                    // (its own background, or the window) shows through.
                    if (e.content->autoFillBackground() == hidden) {
                        e.content->setAutoFillBackground(!hidden);
                        area->viewport()->setAutoFillBackground(!hidden);
                    }
                }
                r.fillContainer(n, e);
            },
        });
        set({Kind::splitView}, {
            [](Impl& r, Node& n, Entry& e) {
                auto* s = new QSplitter(Qt::Horizontal);
                s->setChildrenCollapsible(false);
                s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
                const std::uint64_t serial = n.serial;
                // Dragging a column shut (or open again) is the split view's own control for which
                // columns are shown; the visibility binding hears of it. The widths the user
                // leaves go to the window's scene storage.
                QObject::connect(s, &QSplitter::splitterMoved, s, [&r, serial, s](int, int) {
                    const QList<int> sizes = s->sizes();
                    r.act(serial, [&r, sizes](NodeRef& ref) {
                        r.saveColumnWidths(*ref.shared(), sizes);
                        if (!ref.columnVisibility()) return;
                        const bool sidebarShut = !sizes.isEmpty() && sizes.front() == 0;
                        const bool contentShut = sizes.size() > 2 && sizes.at(1) == 0;
                        auto visibility = NavigationSplitViewVisibility::all;
                        if (sidebarShut && (contentShut || sizes.size() == 2)) visibility = NavigationSplitViewVisibility::detailOnly;
                        else if (sidebarShut) visibility = NavigationSplitViewVisibility::doubleColumn;
                        if (ref.columnVisibility() != visibility) ref.setColumnVisibility(visibility);
                    });
                });
                e.body = e.content = s;
            },
            [](Impl& r, Node& n, Entry& e) { r.fillSplitView(n, e); },
        });
        return t;
    }();
    if (shape == 4) return table[std::size_t(Kind::vstack)];
    return table[std::size_t(kind)];
}

// Whether a row aligns its parts on their first text baseline.
static bool alignsOnBaseline(const Node& n) {
    return n.kind == Kind::hstack && n.element && n.element->alignment.vertical == VerticalAlignment::firstTextBaseline;
}

// A stack's layout: a box (a row aligned on the first text baseline: the baseline row), or
// the overlapping layout for a negative spacing.
static void makeBoxLayout(QWidget* w, const Node& n, bool horizontal) {
    if (const CustomLayout* custom = ownStyle<CustomLayout>(n, "customLayout"); custom && custom->layout) {
        new CustomLayoutQt(w, custom->layout);
        return;
    }
    if (n.element && n.element->spacing && *n.element->spacing < 0) {
        new OverlapLayout(w, horizontal ? Qt::Horizontal : Qt::Vertical, *n.element->spacing);
        return;
    }
    if (const auto* custom = ownStyle<CustomHorizontalAlignment>(n, "horizontalAlignment"); custom && !horizontal) {
        auto* l = new GuideColumnLayout(w, *custom);
        l->setContentsMargins(0, 0, 0, 0);
        if (n.element && n.element->spacing) l->setSpacing(int(*n.element->spacing));
        return;
    }
    QBoxLayout* l = !horizontal ? static_cast<QBoxLayout*>(new QVBoxLayout(w))
                    : alignsOnBaseline(n)  ? static_cast<QBoxLayout*>(new BaselineRowLayout(w))
                                           : static_cast<QBoxLayout*>(new QHBoxLayout(w));
    l->setContentsMargins(0, 0, 0, 0);
    if (n.element && n.element->spacing) l->setSpacing(int(*n.element->spacing));
}

// Where a view's frame puts its content: the alignment of its own frame, centred when none.
static Qt::Alignment frameAlignment(const Node& n) {
    Qt::Alignment a;
    for (const Modifier& m : n.modifiers())
        if (m.kind == ModKind::frame) {
            const Alignment& f = m.as<Frame>().alignment;
            a = (f.horizontal == HorizontalAlignment::leading ? Qt::AlignLeft : f.horizontal == HorizontalAlignment::trailing ? Qt::AlignRight : Qt::AlignHCenter) |
                (f.vertical == VerticalAlignment::top ? Qt::AlignTop : f.vertical == VerticalAlignment::bottom ? Qt::AlignBottom : Qt::AlignVCenter);
        }
    return a ? a : Qt::Alignment(Qt::AlignCenter);
}

// A stack places each child that cannot take its whole breadth (a column's width, a row's
// height: a fixed or bounded size) by the stack's alignment across it; a child that grows
// fills the breadth as before, and draws its content by its own alignment.
static void alignAcross(QBoxLayout* box, const Node& n, bool horizontal) {
    Qt::Alignment across;
    // A baseline row lays every part out at its own height from the top, then moves it.
    const bool baseline = dynamic_cast<BaselineRowLayout*>(box) != nullptr;
    if (horizontal) {
        const VerticalAlignment v = n.element->alignment.vertical;
        across = v == VerticalAlignment::top || baseline ? Qt::AlignTop : v == VerticalAlignment::bottom ? Qt::AlignBottom : Qt::AlignVCenter;
    } else {
        const HorizontalAlignment h = n.element->alignment.horizontal;
        across = h == HorizontalAlignment::leading ? Qt::AlignLeft : h == HorizontalAlignment::trailing ? Qt::AlignRight : Qt::AlignHCenter;
    }
    bool changed = false;
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem* item = box->itemAt(i);
        QWidget* w = item->widget();
        if (!w) continue;
        const QSizePolicy::Policy policy = horizontal ? w->sizePolicy().verticalPolicy() : w->sizePolicy().horizontalPolicy();
        const int maximum = horizontal ? w->maximumHeight() : w->maximumWidth();
        const bool bounded = maximum < QWIDGETSIZE_MAX || !(policy & QSizePolicy::GrowFlag);
        const Qt::Alignment wanted = bounded || baseline ? across : Qt::Alignment();
        if (item->alignment() != wanted) {
            item->setAlignment(wanted);
            changed = true;
        }
    }
    if (changed) box->invalidate();
}

// A depth stack's layers share one cell: a layer that grows (an unbounded frame) fills it in
// that direction, any other sits in it by the stack's alignment.
static void alignLayers(QGridLayout* grid, const std::vector<QWidget*>& layers, const Alignment& a) {
    const Qt::Alignment horizontal = a.horizontal == HorizontalAlignment::leading    ? Qt::AlignLeft
                                     : a.horizontal == HorizontalAlignment::trailing ? Qt::AlignRight
                                                                                     : Qt::AlignHCenter;
    const Qt::Alignment vertical = a.vertical == VerticalAlignment::top      ? Qt::AlignTop
                                   : a.vertical == VerticalAlignment::bottom ? Qt::AlignBottom
                                                                             : Qt::AlignVCenter;
    bool changed = false;
    for (QWidget* w : layers) {
        const bool wide = w->maximumWidth() == QWIDGETSIZE_MAX && (w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag);
        const bool tall = w->maximumHeight() == QWIDGETSIZE_MAX && (w->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag);
        const Qt::Alignment wanted = (wide ? Qt::Alignment() : horizontal) | (tall ? Qt::Alignment() : vertical);
        const int at = grid->indexOf(w);
        if (at < 0 || grid->itemAt(at)->alignment() == wanted) continue;
        grid->itemAt(at)->setAlignment(wanted);
        changed = true;
    }
    if (changed) grid->invalidate();
}

void Renderer::Impl::makeBox(Node& n, Entry& e, bool horizontal) {
    auto* w = new QWidget;
    makeBoxLayout(w, n, horizontal);
    e.body = e.content = w;
}

// The column widths the user left, kept with the window so that it opens as it was left.
void Renderer::Impl::saveColumnWidths(Node& n, const QList<int>& sizes) {
    auto storage = n.env.get(env::sceneStorage);
    if (!storage || sizes.isEmpty()) return;
    std::string text;
    for (int s : sizes) text += (text.empty() ? "" : ",") + std::to_string(s);
    storage->setValue("columnWidths", text);
}

void Renderer::Impl::fillSplitView(Node& n, Entry& e) {
    auto* s = static_cast<QSplitter*>(e.body.data());
    std::vector<QWidget*> columns;
    for (auto& c : n.children) columns.push_back(single(*c, c->serial | columnBit));
    if (columns != e.placed) {
        for (std::size_t i = 0; i < columns.size(); ++i) s->insertWidget(int(i), columns[i]);
        const bool first = e.placed.empty();
        e.placed = columns;
        if (first) {
            // The widths the user left last time, else each column's ideal width; the last
            // column (the detail) takes what is left as the window grows.
            QList<int> sizes;
            for (auto& c : n.children) {
                auto f = c->frame();
                sizes << int(f && f->idealWidth ? *f->idealWidth : 300);
            }
            if (auto storage = n.env.get(env::sceneStorage))
                if (auto saved = storage->value("columnWidths")) {
                    QList<int> widths;
                    for (const QString& part : QString::fromStdString(*saved).split(',')) widths << part.toInt();
                    if (widths.size() == sizes.size()) sizes = widths;
                }
            for (int i = 0; i < int(columns.size()); ++i) s->setStretchFactor(i, i + 1 == int(columns.size()) ? 1 : 0);
            s->setSizes(sizes);
        }
    }
    if (const ControlData* c = n.control(); c && c->columnVisibility && !columns.empty()) {
        // Columns before the detail one that the visibility hides are shut (size 0), so
        // the user can drag them open again; the detail column always stays.
        const auto visibility = c->columnVisibility->get();
        std::size_t shut = 0;
        if (visibility == NavigationSplitViewVisibility::detailOnly) shut = columns.size() - 1;
        else if (visibility == NavigationSplitViewVisibility::doubleColumn && columns.size() > 2) shut = 1;
        QList<int> sizes = s->sizes();
        bool differs = false;
        for (std::size_t i = 0; i < columns.size() && int(i) < sizes.size(); ++i) {
            const bool wantShut = i < shut;
            if (i + 1 < columns.size()) s->setCollapsible(int(i), true);
            if (wantShut == (sizes[int(i)] == 0)) continue;
            differs = true;
            if (wantShut) {
                sizes[int(i)] = 0;
            } else {
                auto f = n.children[i]->frame();
                sizes[int(i)] = int(f && f->idealWidth ? *f->idealWidth : 300);
            }
        }
        if (differs) s->setSizes(sizes);
    }
}

// A grid's rows put their cells in the grid's columns; anything else in a grid takes a row of
// its own across all columns. A column whose cells grow takes a share of the spare width.
void Renderer::Impl::fillGrid(Node& n, Entry& e) {
    if (auto* flexible = dynamic_cast<FlexibleColumnsLayout*>(e.content->layout())) {
        fillFlexibleGrid(n, e, *flexible);
        return;
    }
    struct Row {
        std::vector<QWidget*> cells;
        bool spans = false;
    };
    std::vector<Row> rows;
    std::function<void(Node&)> collect = [&](Node& c) {
        if (transparent(c.kind) && !needsOwnWidget(c)) {
            touch(c, c.serial);
            for (auto& k : c.children) collect(*k);
            return;
        }
        std::vector<Placed> parts;
        if (c.kind == Kind::gridRow && !needsOwnWidget(c)) {
            touch(c, c.serial);
            for (auto& k : c.children) place(*k, parts);
            rows.push_back({widgetsOf(parts), false});
            return;
        }
        place(c, parts);
        for (const Placed& p : parts) rows.push_back({{p.widget}, true});
    };
    for (auto& c : n.children) collect(*c);
    // What is placed, row by row, a null between rows.
    std::vector<QWidget*> wanted;
    for (const Row& row : rows) {
        wanted.insert(wanted.end(), row.cells.begin(), row.cells.end());
        wanted.push_back(nullptr);
    }
    auto* grid = static_cast<QGridLayout*>(e.content->layout());
    // A cell that cannot fill its place across a direction sits in it by the grid's alignment
    // there (centred, Qt's own placing, unless the grid says otherwise).
    auto alignCells = [&] {
        const Alignment a = n.element ? n.element->alignment : Alignment::center();
        for (QWidget* w : wanted) {
            if (!w) continue;
            Qt::Alignment wantedAlignment;
            const bool narrow = w->maximumWidth() < QWIDGETSIZE_MAX || !(w->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag);
            const bool low = w->maximumHeight() < QWIDGETSIZE_MAX || !(w->sizePolicy().verticalPolicy() & QSizePolicy::GrowFlag);
            if (narrow && a.horizontal == HorizontalAlignment::leading) wantedAlignment |= Qt::AlignLeft;
            if (narrow && a.horizontal == HorizontalAlignment::trailing) wantedAlignment |= Qt::AlignRight;
            if (low && a.vertical == VerticalAlignment::top) wantedAlignment |= Qt::AlignTop;
            if (low && a.vertical == VerticalAlignment::bottom) wantedAlignment |= Qt::AlignBottom;
            grid->setAlignment(w, wantedAlignment);
        }
    };
    if (wanted == e.placed) {
        alignCells();
        return;
    }
    while (QLayoutItem* item = grid->takeAt(0)) delete item;  // deletes items, never widgets
    int columns = 1;
    for (const Row& row : rows)
        if (!row.spans) columns = std::max(columns, int(row.cells.size()));
    std::vector<bool> grows(std::size_t(columns), false);
    bool growsH = false, growsV = false;
    for (int r = 0; r < int(rows.size()); ++r) {
        const Row& row = rows[std::size_t(r)];
        bool rowGrows = false;
        for (int c = 0; c < int(row.cells.size()); ++c) {
            QWidget* w = row.cells[std::size_t(c)];
            grid->addWidget(w, r, c, 1, row.spans ? columns : 1);
            const bool wide = w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
            if (wide && !row.spans) grows[std::size_t(c)] = true;
            growsH = growsH || wide;
            const bool tall = w->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
            growsV = growsV || tall;
            rowGrows = rowGrows || tall;
        }
        grid->setRowStretch(r, rowGrows ? 1 : 0);
    }
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, grows[std::size_t(c)] ? 1 : 0);
    QSizePolicy p = e.content->sizePolicy();
    if (growsH) p.setHorizontalPolicy(QSizePolicy::Expanding);
    if (growsV) p.setVerticalPolicy(QSizePolicy::Expanding);
    e.content->setSizePolicy(p);
    alignCells();
    e.placed = std::move(wanted);
}

// The cells of a grid of flexible columns flow into its columns, row after row; a section's
// header takes a row of its own and its cells start on a new row.
void Renderer::Impl::fillFlexibleGrid(Node& n, Entry& e, FlexibleColumnsLayout& layout) {
    std::vector<FlexibleColumnsLayout::Column> columns;
    if (const auto* items = ownStyle<std::vector<GridItem>>(n, lazyVGridColumnsStyle))
        for (const GridItem& item : *items) {
            const auto bounded = [](double length) { return std::clamp(length, 0.0, double(QWIDGETSIZE_MAX)); };
            columns.push_back({bounded(item.minimum), bounded(item.maximum), bounded(item.spacing.value_or(0))});
        }
    const double defaultRowSpacing = e.content->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing);
    layout.setColumns(columns, n.element && n.element->verticalSpacing ? *n.element->verticalSpacing : std::max(0.0, defaultRowSpacing));
    const int columnCount = int(std::max<std::size_t>(1, columns.size()));
    const bool lazy = n.lazyGridColumns() > 0;
    std::vector<QWidget*> wanted;
    std::vector<int> places;
    int next = 0;
    auto across = [&](QWidget* w) {
        wanted.push_back(w);
        places.push_back(-1);
        next = 0;
    };
    std::function<void(Node&)> collect = [&](Node& c) {
        if (transparent(c.kind) && !needsOwnWidget(c)) {
            touch(c, c.serial);
            for (auto& k : c.children) collect(*k);
            return;
        }
        if (c.kind == Kind::section && !needsOwnWidget(c)) {
            touch(c, c.serial);
            next = 0;
            // A lazy grid that builds a section from a later row on leaves its header out
            // with the rows above.
            const bool headerBuilt = !lazy || c.children.empty() || c.children.front()->key.index == 0;
            if (const Node::Attachment* header = c.attachment(Slot::header); header && headerBuilt) {
                std::vector<Placed> parts;
                for (auto& h : header->nodes) place(*h, parts);
                for (const Placed& p : parts) across(p.widget);
            }
            for (auto& k : c.children) collect(*k);
            next = 0;
            return;
        }
        std::vector<Placed> parts;
        place(c, parts);
        for (const Placed& p : parts) {
            wanted.push_back(p.widget);
            places.push_back(next);
            next = (next + 1) % columnCount;
        }
    };
    for (auto& c : n.children) collect(*c);
    if (lazy) {
        // The rows whose cells are not built stand as spaces as tall as the rows built.
        std::size_t firstBuilt = n.listRowCount(), lastBuilt = 0;
        for (auto& c : n.children) {
            const auto place = n.gridPlace(c->key.index);
            if (!place) continue;
            std::size_t first = place->first, last = place->first + 1;
            if (c->kind == Kind::section) {
                const bool header = c->attachment(Slot::header) != nullptr;
                const std::size_t cellRow = place->first + (header ? 1 : 0);
                if (!c->children.empty()) {
                    if (c->children.front()->key.index > 0) first = cellRow + c->children.front()->key.index / std::size_t(columnCount);
                    last = cellRow + c->children.back()->key.index / std::size_t(columnCount) + 1;
                }
            }
            firstBuilt = std::min(firstBuilt, first);
            lastBuilt = std::max(lastBuilt, last);
        }
        if (firstBuilt > lastBuilt) firstBuilt = lastBuilt = 0;
        double tallest = 0;
        for (QWidget* w : wanted) {
            const QWidgetItem item(w);
            tallest = std::max(tallest, double(hintedSize(&item).height()));
        }
        if (tallest > 0) e.rowHeight = tallest;
        const double spacing = n.element && n.element->verticalSpacing ? *n.element->verticalSpacing : std::max(0.0, defaultRowSpacing);
        const double rowHeight = (e.rowHeight > 0 ? e.rowHeight : estimatedRowHeight) + spacing;
        auto space = [&](const char* name, std::size_t rows, bool above) {
            auto* w = e.content->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
            if (!rows) {
                if (w) w->hide();
                return;
            }
            if (!w) {
                w = new QWidget(e.content);
                w->setObjectName(name);
            }
            w->setFixedHeight(int(std::ceil(double(rows) * rowHeight - spacing)));
            w->show();
            wanted.insert(above ? wanted.begin() : wanted.end(), w);
            places.insert(above ? places.begin() : places.end(), -1);
        };
        space("GridRowsAbove", firstBuilt, true);
        space("GridRowsBelow", n.listRowCount() > lastBuilt ? n.listRowCount() - lastBuilt : 0, false);
        if (!e.content->property("gridViewportHooked").toBool()) {
            e.content->setProperty("gridViewportHooked", true);
            const std::uint64_t serial = n.serial;
            QTimer::singleShot(0, e.content, [this, serial] { hookGridViewport(serial); });
        }
    }
    QSizePolicy policy = e.content->sizePolicy();
    policy.setHorizontalPolicy(layout.expandingDirections() & Qt::Horizontal ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    e.content->setSizePolicy(policy);
    if (wanted == e.placed && places == e.places) return;
    while (QLayoutItem* item = layout.takeAt(0)) delete item;  // deletes items, never widgets
    for (QWidget* w : wanted) layout.addWidget(w);
    layout.setPlaces(places);
    e.placed = std::move(wanted);
    e.places = std::move(places);
}

static const AnyTag* ownBadge(const Node& n) {
    for (const Modifier& m : n.modifiers())
        if (m.kind == ModKind::style && std::string_view(m.as<StyleHint>().name) == "badge" && !m.as<StyleHint>().value.empty())
            return &m.as<StyleHint>().value;
    return nullptr;
}

// Containers: label or header first, then the content, then footer or description.
// The alignment of the frame the view is drawn in: its own, or that of a view around it that
// holds nothing else; none without such a frame.
static std::optional<Alignment> enclosingFrameAlignment(const Node& n) {
    for (const Node* at = &n; at;) {
        std::optional<Alignment> found;
        for (const Modifier& m : at->modifiers())
            if (m.kind == ModKind::frame) found = m.as<Frame>().alignment;
        if (found) return found;
        const Node* up = at->parent;
        if (!up || up->children.size() != 1 || (up->kind != Kind::view && up->kind != Kind::group && up->kind != Kind::modified)) break;
        at = up;
    }
    return std::nullopt;
}

// Keeps the view's guides for the standard alignments on a widget that draws it.
static void keepStandardGuides(QWidget* w, const Node& n) {
    const auto* horizontal = ownStyle<StandardAlignmentGuide>(n, "horizontalStandardGuide");
    const auto* vertical = ownStyle<StandardAlignmentGuide>(n, "verticalStandardGuide");
    auto* keeper = ownChild<StandardGuideKeeper>(w);
    if (!keeper && !horizontal && !vertical) return;
    if (!keeper) keeper = new StandardGuideKeeper(w);
    keeper->horizontal = horizontal ? std::optional(*horizontal) : std::nullopt;
    keeper->vertical = vertical ? std::optional(*vertical) : std::nullopt;
    if (w->parentWidget() && w->parentWidget()->layout()) w->parentWidget()->layout()->invalidate();
}

void Renderer::Impl::fillContainer(Node& n, Entry& e) {
    // A depth stack of which a layer moves a guide for a standard alignment lines its layers up
    // on their guides; any other keeps its layers in the one cell of a grid.
    if (n.kind == Kind::zstack && n.element && !ownStyle<std::string>(n, viewThatFitsStyle)) {
        const bool guided = std::any_of(n.children.begin(), n.children.end(), [](const auto& c) {
            return ownStyle<StandardAlignmentGuide>(*c, "horizontalStandardGuide") || ownStyle<StandardAlignmentGuide>(*c, "verticalStandardGuide");
        });
        auto* layers = dynamic_cast<GuidedLayersLayout*>(e.content->layout());
        if (guided != (layers != nullptr)) {
            delete e.content->layout();  // deletes its items, never the widgets
            e.placed.clear();
            layers = nullptr;
            if (guided) {
                layers = new GuidedLayersLayout(e.content);
            } else {
                auto* grid = new QGridLayout(e.content);
                grid->setContentsMargins(0, 0, 0, 0);
                grid->setSpacing(0);
            }
        }
        // Together the layers sit in a frame larger than they are by the frame's alignment.
        if (layers) layers->setAlignment(n.element->alignment, enclosingFrameAlignment(n).value_or(n.element->alignment));
    }
    // A stack's spacing may turn negative (or back) as what it is built from changes: it gets
    // the layout that draws that spacing.
    if ((n.kind == Kind::hstack || n.kind == Kind::vstack) && n.element) {
        const double spacing = n.element->spacing.value_or(0);
        auto* overlap = dynamic_cast<OverlapLayout*>(e.content->layout());
        // A custom layout arranges the stack while the hint holds one.
        const CustomLayout* custom = ownStyle<CustomLayout>(n, "customLayout");
        const bool wantsCustom = custom && custom->layout;
        auto* arranged = dynamic_cast<CustomLayoutQt*>(e.content->layout());
        if (wantsCustom != (arranged != nullptr)) {
            delete e.content->layout();  // deletes its items, never the widgets
            e.placed.clear();
            makeBoxLayout(e.content, n, n.kind == Kind::hstack);
        } else if (arranged) {
            arranged->setLayout(custom->layout);
        } else if ((spacing < 0) != (overlap != nullptr)) {
            delete e.content->layout();  // deletes its items, never the widgets
            e.placed.clear();
            makeBoxLayout(e.content, n, n.kind == Kind::hstack);
        } else if (overlap) {
            overlap->setOverlap(spacing);
        } else if (alignsOnBaseline(n) != (dynamic_cast<BaselineRowLayout*>(e.content->layout()) != nullptr)) {
            delete e.content->layout();  // deletes its items, never the widgets
            e.placed.clear();
            makeBoxLayout(e.content, n, n.kind == Kind::hstack);
        }
        if (auto* o = dynamic_cast<OverlapLayout*>(e.content->layout())) o->setAlignment(frameAlignment(n));
    }
    std::vector<QWidget*> wanted;
    auto slotWidgets = [&](Slot slot) {
        if (const Node::Attachment* a = n.attachment(slot)) {
            std::vector<Placed> parts;
            for (auto& c : a->nodes) place(*c, parts);
            for (auto& p : parts) wanted.push_back(p.widget);
        }
    };
    if (n.kind == Kind::labeledContent) {
        slotWidgets(Slot::label);
        if (!wanted.empty()) wanted.front()->setMinimumWidth(110);
        std::vector<Placed> parts;
        for (auto& c : n.children) place(*c, parts);
        for (auto& p : parts) wanted.push_back(p.widget);
        const double* spacing = inheritedStyle<double>(n, "labeledContentSpacing");
        static_cast<QBoxLayout*>(e.content->layout())->setSpacing(spacing ? int(*spacing) : 12);
    } else if (n.kind == Kind::list) {
        // Rows drawn before keep their widgets while nothing they read changed.
        std::vector<AnyTag> inherited = inheritedByRows(n);
        const bool inheritedKept = inherited == e.inherited;
        e.inherited = std::move(inherited);
        auto selected = std::make_shared<const SelectedTags>(n);
        const bool selectionKept = e.selected && *e.selected == *selected;
        e.selected = selected;
        const bool* alternate = ownStyle<bool>(n, "alternatingRowBackgrounds");
        RowPass pass{n, *selected, selectionKept, alternate && *alternate, 0, {}, std::nullopt};
        for (auto& c : n.children) collectRows(*c, nullptr, pass, inheritedKept, wanted);
        // A line between two rows that follow each other, unless either hides it on that edge;
        // the sidebar's list has none.
        const std::string* listStyle = inheritedStyle<std::string>(n, "listStyle");
        const bool separated = !(listStyle && *listStyle == "sidebar");
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (wanted[i]->objectName() != "Row") continue;
            auto* row = static_cast<RowFrame*>(wanted[i]);
            auto* next = i + 1 < wanted.size() && wanted[i + 1]->objectName() == "Row" ? static_cast<RowFrame*>(wanted[i + 1]) : nullptr;
            row->setSeparatorBelow(separated && next && !row->hidesSeparatorBelow() && !next->hidesSeparatorAbove());
        }
        // A list gives its rows and headers the height they ask for, however their content
        // grows (a stack with spacers, a frame without an upper bound): the room the rows
        // leave stays below them.
        for (QWidget* w : wanted)
            if (QSizePolicy p = w->sizePolicy(); p.verticalPolicy() & QSizePolicy::ExpandFlag) {
                p.setVerticalPolicy(QSizePolicy::Preferred);
                w->setSizePolicy(p);
            }
        // The viewport follows the scroll bar (its signals); a row height measured anew
        // changes how many rows it holds.
        const bool remeasured = pass.measured && (e.rowHeight <= 0 || !inheritedKept) && e.rowHeight != *pass.measured;
        if (remeasured) e.rowHeight = *pass.measured;
        const double rowHeight = e.rowHeight > 0 ? e.rowHeight : estimatedRowHeight;
        for (auto& [w, rows] : pass.spaces) w->setFixedHeight(int(std::min(double(QWIDGETSIZE_MAX), std::ceil(double(rows) * rowHeight))));
        if (remeasured) followViewport(n.serial);
    } else if (n.kind == Kind::navigationStack) {
        // Only the top level is on screen; the levels below keep their widgets for when the
        // user goes back, but take no room.
        std::vector<Node*> levels;
        for (auto& c : n.children) {
            if (c->kind == Kind::forEach) {
                for (auto& l : c->children) levels.push_back(l.get());
                touch(*c, c->serial);
            } else {
                levels.push_back(c.get());
            }
        }
        for (std::size_t i = 0; i < levels.size(); ++i) {
            QWidget* w = single(*levels[i], levels[i]->serial | columnBit);
            if (i + 1 == levels.size()) {
                wanted.push_back(w);
            } else {
                // Out of the layout, but still owned by the stack so that it goes with it.
                if (w->parentWidget() != e.content) w->setParent(e.content);
                w->hide();
            }
        }
    } else {
        slotWidgets(Slot::header);
        std::vector<Placed> parts;
        for (auto& c : n.children) place(*c, parts);
        for (auto& p : parts) wanted.push_back(p.widget);
        slotWidgets(n.kind == Kind::contentUnavailable ? Slot::description : Slot::footer);
    }
    // A badge (a count or a short text) sits at the trailing end of its row.
    if (const AnyTag* badge = ownBadge(n)) {
        QString text;
        if (const std::string* t = badge->get<std::string>()) text = qs(*t);
        else if (const int* i = badge->get<int>()) text = QString::number(*i);
        else if (const long long* l = badge->get<long long>()) text = QString::number(*l);
        Entry& b = touch(n, n.serial | badgeBit);
        if (!b.widget) {
            auto* label = new QLabel;
            label->setObjectName("Badge");
            label->setAlignment(Qt::AlignCenter);
            b.widget = b.body = b.content = label;
        }
        auto* label = static_cast<QLabel*>(b.widget.data());
        label->setText(text);
        const std::string* prominence = inheritedStyle<std::string>(n, "badgeProminence");
        const bool quiet = prominence && *prominence == "decreased";
        label->setStyleSheet(quiet ? QString("QLabel#Badge { color: palette(mid); padding: 0 4px; }")
                                   : QString("QLabel#Badge { background: palette(mid); color: palette(base); border-radius: 8px; padding: 0 6px; }"));
        label->setVisible(!text.isEmpty() && text != "0");
        if (!text.isEmpty()) wanted.push_back(label);
    }
    sync(e.content->layout(), e.placed, wanted);
    if ((n.kind == Kind::hstack || n.kind == Kind::vstack) && n.element)
        if (auto* box = qobject_cast<QBoxLayout*>(e.content->layout())) alignAcross(box, n, n.kind == Kind::hstack);
    if (n.kind == Kind::zstack && n.element)
        if (auto* grid = qobject_cast<QGridLayout*>(e.content->layout())) alignLayers(grid, e.placed, n.element->alignment);
}

// Rows of a list: sections give their header and their rows; every row is framed so it can
// be selected. A row's root is the outermost node of what one row stands for (a ForEach's
// row, with the views around what is drawn).
void Renderer::Impl::collectRows(Node& n, Node* rowRoot, RowPass& pass, bool inheritedKept, std::vector<QWidget*>& out) {
    const bool container = n.kind == Kind::forEach || n.kind == Kind::section || n.kind == Kind::group;
    Node* root = rowRoot ? rowRoot : (container ? nullptr : &n);
    if ((transparent(n.kind) && !needsOwnWidget(n)) || n.kind == Kind::section) {
        touch(n, n.serial);
        if (n.kind == Kind::section)
            if (const Node::Attachment* a = n.attachment(Slot::header))
                for (auto& h : a->nodes) {
                    QWidget* w = single(*h, h->serial | columnBit);
                    w->setContentsMargins(6, 8, 6, 2);
                    out.push_back(w);
                    ++pass.rowNumber;
                    ++pass.headers;
                }
        // What a row reads from a section around it counts as read from the list.
        const bool kept = inheritedKept && (!container || inheritedByRows(n, &pass.list).empty());
        // Rows of a ForEach that the list does not realise take their room as one space
        // before the realised rows and one after, so the list scrolls over all of them.
        const bool rowSource = n.kind == Kind::forEach && !rowRoot;
        const std::size_t before = rowSource ? n.firstRealisedRow() : 0;
        const std::size_t after = rowSource ? n.rowCount() - std::min(n.rowCount(), before + n.children.size()) : 0;
        if (before) out.push_back(space(n, n.serial | spaceBeforeBit, before, pass));
        for (auto& c : n.children) {
            collectRows(*c, root, pass, kept, out);
            if (rowSource && !pass.measured && !out.empty() && out.back()->objectName() == "Row")
                pass.measured = double(std::max(out.back()->sizeHint().height(), out.back()->minimumHeight()));
        }
        if (after) out.push_back(space(n, n.serial | spaceAfterBit, after, pass));
        return;
    }
    QWidget* made = row(n, *root, pass, inheritedKept);
    static_cast<RowFrame*>(made)->setAlternate(pass.alternating && pass.rowNumber % 2 == 1);
    ++pass.rowNumber;
    out.push_back(made);
}

QWidget* Renderer::Impl::space(Node& n, std::uint64_t key, std::size_t rows, RowPass& pass) {
    Entry& e = touch(n, key);
    if (!e.widget) {
        e.widget = e.body = e.content = new QWidget;
        e.widget->setObjectName("UnrealisedRows");
        e.widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    pass.rowNumber += rows;
    pass.spaces.emplace_back(e.widget, rows);
    return e.widget;
}

// Tells the graph which rows of a list its area shows now, so it realises those.
void Renderer::Impl::offerCompletions(Node& n, QLineEdit* field) {
    std::vector<std::weak_ptr<Node>> entries;
    QStringList texts;
    std::function<void(const std::shared_ptr<Node>&)> collect = [&](const std::shared_ptr<Node>& c) {
        if (c->kind == Kind::button) {
            std::string text = allTexts(*c);
            std::replace(text.begin(), text.end(), '\n', ' ');
            entries.push_back(c);
            texts.push_back(qs(text));
            return;
        }
        for (const auto& child : c->children) collect(child);
    };
    // On the field or on the view around it that makes the field (a labelled row, say).
    for (const Node* holder = &n; holder; holder = holder->parent) {
        if (const Node::Attachment* a = holder->attachment(Slot::textInputSuggestions)) {
            for (const auto& c : a->nodes) collect(c);
            break;
        }
        if (holder->kind == Kind::section || holder->kind == Kind::form || holder->kind == Kind::list) break;
    }
    auto* completer = field->findChild<QCompleter*>("TextInputSuggestions", Qt::FindDirectChildrenOnly);
    if (texts.isEmpty()) {
        if (completer && completer->popup()->isVisible()) completer->popup()->hide();
        return;
    }
    if (!completer) {
        completer = new QCompleter(field);
        completer->setObjectName("TextInputSuggestions");
        completer->setModel(new QStringListModel(completer));
        completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        // Not the field's own completer: choosing an entry does not write its text into the
        // field; the entry's button says what the field becomes.
        completer->setWidget(field);
    }
    auto* model = static_cast<QStringListModel*>(completer->model());
    if (model->stringList() != texts) model->setStringList(texts);
    QObject::disconnect(completer, qOverload<const QModelIndex&>(&QCompleter::activated), nullptr, nullptr);
    QObject::connect(completer, qOverload<const QModelIndex&>(&QCompleter::activated), completer, [this, entries](const QModelIndex& index) {
        if (index.row() < 0 || std::size_t(index.row()) >= entries.size()) return;
        act(entries[std::size_t(index.row())], [](NodeRef& ref) { ref.press(); });
    });
    if (field->hasFocus() && !completer->popup()->isVisible()) completer->complete();
}

void Renderer::Impl::followViewport(std::uint64_t serial) {
    if (dying) return;
    auto it = entries.find(serial);
    if (it == entries.end()) return;
    auto node = it->second.node.lock();
    auto* area = qobject_cast<QScrollArea*>(it->second.body.data());
    const int height = area ? area->viewport()->height() : 0;
    if (!node || !node->isAlive() || node->kind != Kind::list || height <= 0) return;
    const double rowHeight = it->second.rowHeight > 0 ? it->second.rowHeight : estimatedRowHeight;
    const auto first = std::size_t(std::max(0, area->verticalScrollBar()->value()) / rowHeight);
    const auto visible = std::size_t(std::ceil(height / rowHeight)) + 1;
    graph.setListViewport(*node, first, visible);
}

void Renderer::Impl::hookGridViewport(std::uint64_t serial) {
    if (dying) return;
    auto it = entries.find(serial);
    if (it == entries.end() || !it->second.content) return;
    QWidget* grid = it->second.content;
    QScrollArea* area = nullptr;
    for (QWidget* p = grid->parentWidget(); p && !area; p = p->parentWidget()) area = qobject_cast<QScrollArea*>(p);
    if (!area) {
        // Outside a scrolling area the whole grid is in view.
        if (auto node = it->second.node.lock(); node && node->isAlive()) graph.setListViewport(*node, 0, std::nullopt);
        return;
    }
    auto follow = [this, serial] { followGridViewport(serial); };
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, grid, follow);
    QObject::connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, grid, follow);
    followGridViewport(serial);
}

void Renderer::Impl::followGridViewport(std::uint64_t serial) {
    if (dying) return;
    auto it = entries.find(serial);
    if (it == entries.end() || !it->second.content) return;
    auto node = it->second.node.lock();
    QWidget* grid = it->second.content;
    QScrollArea* area = nullptr;
    for (QWidget* p = grid->parentWidget(); p && !area; p = p->parentWidget()) area = qobject_cast<QScrollArea*>(p);
    if (!node || !node->isAlive() || !node->lazyGridColumns() || !area || !area->widget() || area->viewport()->height() <= 0) return;
    // What of the grid the area shows, in rows of the height of those built.
    auto* layout = dynamic_cast<FlexibleColumnsLayout*>(grid->layout());
    if (!layout) return;
    const double spacing = layout->rowSpacing();
    const double rowHeight = (it->second.rowHeight > 0 ? it->second.rowHeight : estimatedRowHeight) + std::max(0.0, spacing);
    const int top = grid->mapTo(area->widget(), QPoint(0, 0)).y();
    const int scrolled = std::max(0, area->verticalScrollBar()->value());
    const double shownFrom = std::max(0, scrolled - top);
    const double shownTo = std::max(shownFrom, double(scrolled + area->viewport()->height() - top));
    const auto first = std::size_t(shownFrom / rowHeight);
    const auto visible = std::size_t(std::ceil((shownTo - shownFrom) / rowHeight)) + 1;
    graph.setListViewport(*node, first, visible);
}

// The first node at or under `n` (depth first) for which `match` holds.
template <class Match>
static const Node* findUnder(const Node& n, const Match& match) {
    if (match(n)) return &n;
    for (const auto& c : n.children)
        if (const Node* found = findUnder(*c, match)) return found;
    return nullptr;
}

// How many items a drag started on the node stands for, as its picture shows them: under a
// list whose dragging formation is a pile, the list's selected rows when the node is in one
// of them; one otherwise.
int Renderer::Impl::dragLayers(std::uint64_t serial) {
    NodeRef r = ref(serial);
    if (!r) return 1;
    const std::string* formation = inheritedStyle<std::string>(*r.shared(), "draggingFormation");
    if (!formation || *formation != "pile") return 1;
    const Node* list = r.shared().get();
    while (list && list->kind != Kind::list) list = list->parent;
    if (!list) return 1;
    const SelectedTags selected(*list);
    for (const Node* n = r.shared().get(); n && n != list; n = n->parent)
        if (AnyTag t = n->tag(); !t.empty()) return selected.contains(t) ? int(std::max<std::size_t>(1, selected.size())) : 1;
    return 1;
}

// The widget drawn for `n`, or for the first of its descendants that has one.
QWidget* Renderer::Impl::widgetFor(const Node& n) {
    if (auto it = entries.find(n.serial); it != entries.end() && it->second.widget) return it->second.widget;
    for (const auto& c : n.children)
        if (QWidget* w = widgetFor(*c)) return w;
    return nullptr;
}

// Where a row's separator runs and on which edges the row hides it, from the hints of the
// views it is made of: "listRowSeparator" ("hidden" on both edges, "hiddenTop" or
// "hiddenBottom"), and "listRowSeparatorLeading" /
// "listRowSeparatorTrailing": a length from the edge of the view that states it, or the
// name of a guide, the leading (trailing) edge of the first view inside the row that states
// that name as its "alignmentGuide" ("rowLeading" / "rowTrailing": the row's own edge), or a
// custom horizontal alignment, the guide for it of the first view inside the row that sets
// one. A guide named but not found leaves the separator at the row's content margins.
void Renderer::Impl::placeSeparator(RowFrame& frame, const Node& drawn, const Node& rowRoot) {
    bool top = false, bottom = false;
    auto readHidden = [&](const Node& n) {
        if (const std::string* v = ownStyle<std::string>(n, "listRowSeparator")) {
            top = top || *v == "hidden" || *v == "hiddenTop";
            bottom = bottom || *v == "hidden" || *v == "hiddenBottom";
        }
    };
    for (const Node* n = &drawn; n; n = n->parent) {
        readHidden(*n);
        if (n == &rowRoot) break;
    }
    findUnder(drawn, [&](const Node& n) {
        readHidden(n);
        return false;
    });
    frame.setSeparatorHidden(top, bottom);

    RowFrame::SeparatorEnds ends;
    auto resolve = [&](const char* hint, const char* ownEdge, QPointer<QWidget>& anchor, double& offset, bool& byDefault) {
        auto states = [hint](const Node& n) {
            return ownStyle<double>(n, hint) || ownStyle<std::string>(n, hint) || ownStyle<CustomHorizontalAlignment>(n, hint);
        };
        const Node* stating = nullptr;
        for (const Node* n = &drawn; !stating && n; n = n == &rowRoot ? nullptr : n->parent)
            if (states(*n)) stating = n;
        if (!stating) stating = findUnder(drawn, states);
        if (!stating) return;
        if (const double* length = ownStyle<double>(*stating, hint)) {
            anchor = widgetFor(*stating);
            offset = *length;
            byDefault = !anchor;
            return;
        }
        if (const auto* alignment = ownStyle<CustomHorizontalAlignment>(*stating, hint)) {
            // A custom alignment: the guide for it of the first view inside the row that sets one.
            std::optional<HorizontalAlignmentGuide> guide;
            const Node* guided = findUnder(drawn, [&](const Node& n) {
                for (const HorizontalAlignmentGuide& g : horizontalGuidesOf(n))
                    if (g.alignment == *alignment) guide = g;
                return guide.has_value();
            });
            if (guided) anchor = widgetFor(*guided);
            if (anchor) offset = guide->at(ViewDimensions{double(anchor->width()), double(anchor->height())});
            byDefault = !anchor;
            return;
        }
        const std::string& name = *ownStyle<std::string>(*stating, hint);
        if (name == ownEdge) {
            byDefault = false;
            return;
        }
        const Node* guide = findUnder(drawn, [&name](const Node& n) {
            const std::string* g = ownStyle<std::string>(n, "alignmentGuide");
            return g && *g == name;
        });
        if (guide) anchor = widgetFor(*guide);
        byDefault = !anchor;
    };
    resolve("listRowSeparatorLeading", "rowLeading", ends.leading, ends.leadingOffset, ends.defaultLeading);
    resolve("listRowSeparatorTrailing", "rowTrailing", ends.trailing, ends.trailingOffset, ends.defaultTrailing);
    frame.setSeparatorEnds(std::move(ends));
}

// A list with a row-height template ("rowHeight") gives each row at least the template's
// height; one that sizes its first row apart ("firstRowHeightTemplate") lets the first row
// take its own height.
void Renderer::Impl::sizeFromTemplate(QWidget& row, const RowPass& pass) {
    const double* templateHeight = ownStyle<double>(pass.list, "rowHeight");
    const bool* firstApart = ownStyle<bool>(pass.list, "firstRowHeightTemplate");
    const bool first = pass.rowNumber == pass.headers;
    const int least = templateHeight && !(first && firstApart && *firstApart) ? int(std::lround(*templateHeight)) : 0;
    if (row.minimumHeight() != least) row.setMinimumHeight(least);
}

QWidget* Renderer::Impl::row(Node& drawn, Node& rowRoot, const RowPass& pass, bool inheritedKept) {
    // A row whose root has the revision it had when the row was built is as it was: it keeps
    // every widget without visiting them, and reads its selected state again only when the
    // list's selection changed. A long list costs little more than the rows that changed.
    if (auto it = entries.find(drawn.serial | rowBit); inheritedKept && it != entries.end() && it->second.widget &&
                                                      it->second.keeps && it->second.revision == rowRoot.revision()) {
        Entry& e = it->second;
        e.seen = generation;
        e.keptBy = recording;
        e.keeps->seen = generation;
        if (!pass.selectionKept) static_cast<RowFrame*>(e.widget.data())->setSelected(pass.selected.contains(e.tag));
        sizeFromTemplate(*e.widget, pass);
        return e.widget;
    }
    auto keeps = std::make_shared<Keep>();
    keeps->seen = generation;
    keeps->parent = recording;
    std::shared_ptr<Keep> outer = std::exchange(recording, keeps);
    QWidget* inner = single(drawn, drawn.serial | columnBit);
    recording = std::move(outer);
    Entry& e = touch(drawn, drawn.serial | rowBit);
    e.revision = rowRoot.revision();
    e.keeps = std::move(keeps);
    // The row is the list's outermost tagged node above what is drawn, as a click selects it.
    e.tag = AnyTag();
    // Its background is the innermost one set on the views the row is made of: down from what
    // is drawn through views of one child (a row view's body), then up to the list.
    std::optional<ListRowBackground> background;
    for (const Node* n = &drawn; n && !background; n = n->children.size() == 1 ? n->children.front().get() : nullptr)
        if (const ListRowBackground* b = ownStyle<ListRowBackground>(*n, "listRowBackground")) background = *b;
    for (const Node* n = &drawn; n && n != &pass.list; n = n->parent) {
        if (AnyTag t = n->tag(); !t.empty()) e.tag = std::move(t);
        if (const ListRowBackground* b = ownStyle<ListRowBackground>(*n, "listRowBackground"); b && !background) background = *b;
    }
    if (!e.widget) {
        auto* frame = new RowFrame;
        auto* l = new QHBoxLayout(frame);
        l->setContentsMargins(6, 3, 6, 3);
        const std::uint64_t serial = drawn.serial;
        frame->onSelect = [this, serial](bool extend) { act(serial, [extend](NodeRef& r) { r.select(extend); }); };
        // The list's primary action, when it has one, opens the selection (read when it runs).
        frame->onOpen = [this, serial] {
            act(serial, [](NodeRef& r) {
                for (const Node* n = r.shared().get(); n; n = n->parent) {
                    if (n->kind != Kind::list) continue;
                    if (const auto* open = ownStyle<SelectionPrimaryAction>(*n, "selectionPrimaryAction")) (*open)();
                    return;
                }
            });
        };
        // The list's delete command takes the selected rows whose delete is not disabled.
        frame->onDelete = [this, serial] {
            act(serial, [](NodeRef& r) {
                const Node* list = nullptr;
                for (const Node* n = r.shared().get(); n && !list; n = n->parent)
                    if (n->kind == Kind::list) list = n;
                if (!list) return;
                const SelectedTags selected(*list);
                std::vector<std::size_t> offsets;
                const Node* commandList = nullptr;
                std::function<void(const Node&)> walk = [&](const Node& n) {
                    if (selected.contains(n.tag())) {
                        if (auto target = deleteCommandTarget(n)) {
                            if (!commandList) commandList = target->list;
                            if (target->list == commandList) offsets.push_back(target->offset);
                            return;
                        }
                    }
                    for (const auto& c : n.children) walk(*c);
                };
                walk(*list);
                if (commandList && !offsets.empty()) runDeleteCommand(*commandList, offsets);
            });
        };
        e.widget = e.body = e.content = frame;
    }
    sync(e.content->layout(), e.placed, {inner});
    static_cast<RowFrame*>(e.widget.data())->setSelected(pass.selected.contains(e.tag));
    static_cast<RowFrame*>(e.widget.data())->setBackground(std::move(background));
    placeSeparator(*static_cast<RowFrame*>(e.widget.data()), drawn, rowRoot);
    static_cast<RowFrame*>(e.widget.data())->setKeys(ownStyle<SelectionPrimaryAction>(pass.list, "selectionPrimaryAction") != nullptr,
                                                     deleteCommandTarget(rowRoot).has_value() || deleteCommandTarget(drawn).has_value());
    sizeFromTemplate(*e.widget, pass);
    return e.widget;
}

// Where a toolbar item asks to stand ("confirmationAction", "cancellationAction", ...), set
// on the item or on the views wrapping it; empty for the toolbar's own row.
static std::string toolbarPlacementOf(const Node& n) {
    for (const Node* a = &n; a; a = a->children.size() == 1 ? a->children.front().get() : nullptr) {
        if (const std::string* placement = ownStyle<std::string>(*a, "toolbarPlacement")) return *placement;
        if (!transparent(a->kind)) break;
    }
    return {};
}

// The fill of a prominent button: the highlight colour, darkened (lightened under dark text)
// until its text reads at a contrast of at least 4.5 to 1; the desktop's highlight is often
// too light under white.
static QColor prominentFill(const QPalette& palette) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const QColor ink = palette.color(QPalette::HighlightedText);
    QColor fill = palette.color(QPalette::Highlight);
    auto contrast = [&] {
        const double a = luminance(ink) + 0.05, b = luminance(fill) + 0.05;
        return std::max(a, b) / std::min(a, b);
    };
    for (int i = 0; i < 16 && contrast() < 4.5; ++i) fill = luminance(ink) > 0.5 ? fill.darker(112) : fill.lighter(112);
    return fill;
}

// Puts `wanted` in a row's layout after its leading stretch, when they differ from `placed`.
static void syncRow(QWidget* row, std::vector<QWidget*>& placed, const std::vector<QWidget*>& wanted) {
    row->setVisible(!wanted.empty());
    if (wanted == placed) return;
    auto* l = static_cast<QBoxLayout*>(row->layout());
    for (QWidget* w : placed) l->removeWidget(w);
    for (QWidget* w : wanted) l->addWidget(w);
    placed = wanted;
}

void Renderer::Impl::decorate(Node& n, Entry& e) {
    std::vector<QWidget*> items;
    // A destructive action first, then the cancelling one, then the rest, then the confirming
    // button at the trailing end.
    std::vector<std::pair<int, QWidget*>> actions;
    std::vector<QWidget*> leading;
    if (const Node::Attachment* a = n.attachment(Slot::toolbar))
        for (auto& c : a->nodes) {
            std::vector<Placed> parts;
            place(*c, parts);
            const std::string placement = toolbarPlacementOf(*c);
            const bool confirms = placement == "confirmationAction";
            // The primary action stands at the trailing end too, without taking Return.
            const bool primary = placement == "primaryAction";
            const int rank = placement == "destructiveAction" ? -1 : placement == "cancellationAction" ? 0 : confirms || primary ? 2 : 1;
            for (const Placed& p : parts) {
                if (placement.empty()) {
                    items.push_back(p.widget);
                    continue;
                }
                // The navigation placement leads the toolbar row (a back button, say).
                if (placement == "navigation") {
                    leading.push_back(p.widget);
                    continue;
                }
                actions.emplace_back(rank, p.widget);
                // The confirming button is the prominent one, and Return presses it. A button
                // wrapped by a view of its own (one that adds a shortcut, say) is found inside
                // it; whether it is the default is then its own shortcut's business.
                auto* own = qobject_cast<QPushButton*>(p.widget);
                std::vector<QPushButton*> buttons;
                if (own) buttons.push_back(own);
                else if (confirms)
                    for (QPushButton* inner : p.widget->findChildren<QPushButton*>())
                        if (inner->isDefault()) buttons.push_back(inner);
                for (QPushButton* b : buttons) {
                    if (b == own) {
                        b->setDefault(confirms);
                        b->setAutoDefault(confirms);
                    }
                    QPalette palette = b->palette();
                    if (const QColor fill = prominentFill(palette); confirms && palette.color(QPalette::Button) != fill) {
                        palette.setColor(QPalette::Button, fill);
                        palette.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
                        b->setPalette(palette);
                    }
                }
            }
        }
    std::stable_sort(actions.begin(), actions.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<QWidget*> actionWidgets;
    for (const auto& [rank, w] : actions) actionWidgets.push_back(w);
    items.insert(items.begin(), leading.begin(), leading.end());
    syncRow(e.toolbar, e.toolbarPlaced, items);
    syncRow(e.actions, e.actionsPlaced, actionWidgets);
    // The title menu leads the toolbar row, before its stretch: a menu button labelled with the
    // navigation title (the content's, else the nearest around it), its menu made from the items
    // as it opens.
    if (n.attachment(Slot::toolbarTitleMenu)) {
        if (!e.titleMenu) {
            auto* b = new QToolButton;
            b->setPopupMode(QToolButton::InstantPopup);
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            b->setObjectName("ToolbarTitleMenu");
            auto* menu = new QMenu(b);
            const std::uint64_t serial = n.serial;
            QObject::connect(menu, &QMenu::aboutToShow, menu, [this, serial, menu] {
                menu->clear();
                if (NodeRef r = ref(serial))
                    if (const Node::Attachment* a = r->attachment(Slot::toolbarTitleMenu)) addMenuItems(menu, a->nodes);
            });
            b->setMenu(menu);
            static_cast<QBoxLayout*>(e.toolbar->layout())->insertWidget(0, b);
            e.titleMenu = b;
        }
        std::string title = navigationTitleOf(n);
        for (const Node* a = n.parent; title.empty() && a; a = a->parent) title = a->navigationTitle();
        e.titleMenu->setText(qs(title));
        e.titleMenu->show();
        e.toolbar->setVisible(true);
    } else if (e.titleMenu) {
        e.titleMenu->hide();
    }
    if (e.search)
        if (const Modifier* m = n.modifier(ModKind::searchable)) {
            const SearchOptions& info = m->as<SearchOptions>();
            const QString value = qs(info.text.get());
            if (e.search->text() != value) e.search->setText(value);
            if (info.isFocused && info.isFocused->get() && !e.search->hasFocus()) e.search->setFocus();
            e.search->setPlaceholderText(info.prompt.empty() ? ownText("Search", n) : qs(info.prompt));
            e.search->setVisible(info.placement != SearchFieldPlacement::hidden);
            e.search->setEnabled(n.isSearchFieldEnabled());
        }
}

// The picture of a drag: the view itself, or a pile of `layers` copies of it, each offset
// down and to the side of the one above it.
QPixmap dragPicture(QWidget* w, int layers) {
    const QPixmap one = w->grab();
    layers = std::clamp(layers, 1, 3);
    if (layers == 1 || one.isNull()) return one;
    constexpr int step = 4;
    const qreal ratio = one.devicePixelRatio();
    const QSize size = one.deviceIndependentSize().toSize() + QSize(step * (layers - 1), step * (layers - 1));
    QPixmap pile(size * ratio);
    pile.setDevicePixelRatio(ratio);
    pile.fill(Qt::transparent);
    QPainter p(&pile);
    for (int i = layers - 1; i >= 0; --i) {
        p.setOpacity(i == 0 ? 1.0 : 0.6);
        p.drawPixmap(QPoint(step * i, step * i), one);
    }
    return pile;
}

namespace {

// What a drag started in this process carries: the payload of the view it started on. The
// desktop's drag holds only this format, so nothing outside the process reads the payload,
// and a drop from elsewhere is refused.
constexpr const char* kInProcessDragFormat = "application/x-lumora-in-process-drag";
std::optional<AnyTag>& draggedPayload() {
    static std::optional<AnyTag> payload;
    return payload;
}

// Starts a drag of the view's payload when the pointer moves far enough with the button down.
class DragSource final : public QObject {
public:
    // `layers` says how many dragged items the picture stands for: more than one under a
    // pile formation draws the view as a pile of that many (at most three) cards.
    DragSource(QWidget* w, std::function<std::optional<AnyTag>()> payload, std::function<int()> layers = {})
        : QObject(w), widget_(w), payload_(std::move(payload)), layers_(std::move(layers)) {}

    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            pressedAt_ = static_cast<QMouseEvent*>(e)->position().toPoint();
            armed_ = true;
        } else if (e->type() == QEvent::MouseButtonRelease) {
            armed_ = false;
        } else if (e->type() == QEvent::MouseMove && armed_ && (static_cast<QMouseEvent*>(e)->buttons() & Qt::LeftButton)) {
            const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
            if ((at - pressedAt_).manhattanLength() < QApplication::startDragDistance()) return false;
            armed_ = false;
            auto payload = payload_();
            if (!payload) return false;
            draggedPayload() = std::move(payload);
            auto* data = new QMimeData;
            data->setData(kInProcessDragFormat, QByteArray("1"));
            QPointer<QDrag> drag = new QDrag(widget_);
            drag->setMimeData(data);
            drag->setPixmap(dragPicture(widget_, layers_ ? layers_() : 1));
            drag->exec(Qt::MoveAction | Qt::CopyAction);
            draggedPayload().reset();
            return true;
        }
        return false;
    }

private:
    QWidget* widget_;
    std::function<std::optional<AnyTag>()> payload_;
    std::function<int()> layers_;
    QPoint pressedAt_;
    bool armed_ = false;
};

// Takes drags started in this process while the view's drop destination is enabled, and
// hands the payload to it; tells the destination when such a drag enters and leaves. A
// destination that states its operation takes the drag with it when the drag offers it.
class DropFilter final : public QObject {
public:
    DropFilter(QObject* parent, std::function<bool()> isEnabled, std::function<void(AnyTag)> drop, std::function<void(bool)> targeted,
               std::function<std::optional<DropOperation>()> operation)
        : QObject(parent), isEnabled_(std::move(isEnabled)), drop_(std::move(drop)), targeted_(std::move(targeted)), operation_(std::move(operation)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::DragLeave) {
            setTargeted(false);
            return false;
        }
        if (e->type() != QEvent::DragEnter && e->type() != QEvent::DragMove && e->type() != QEvent::Drop) return false;
        auto* event = static_cast<QDropEvent*>(e);
        const bool takes = event->mimeData() && event->mimeData()->hasFormat(kInProcessDragFormat) && draggedPayload() && isEnabled_();
        if (!takes) {
            event->ignore();
            return true;
        }
        const std::optional<DropOperation> stated = operation_();
        const Qt::DropAction action = stated == DropOperation::move ? Qt::MoveAction : Qt::CopyAction;
        if (stated && (event->possibleActions() & action)) {
            event->setDropAction(action);
            event->accept();
        } else {
            event->acceptProposedAction();
        }
        if (e->type() == QEvent::Drop) {
            inside_ = false;  // the drop itself tells the destination the drag left
            drop_(*draggedPayload());
        } else {
            setTargeted(true);
        }
        return true;
    }

private:
    void setTargeted(bool inside) {
        if (inside == inside_) return;
        inside_ = inside;
        targeted_(inside);
    }
    std::function<bool()> isEnabled_;
    std::function<void(AnyTag)> drop_;
    std::function<void(bool)> targeted_;
    std::function<std::optional<DropOperation>()> operation_;
    bool inside_ = false;
};

}  // namespace

void Renderer::Impl::applyCommon(Node& n, Entry& e) {
    QWidget* w = e.body;
    const std::string id = n.identifier();
    if (!id.empty()) e.widget->setObjectName(qs(id));
    if (e.widget->property(firstBaselineIsLastProperty).toBool() != guidesFirstBaselineToLast(n)) {
        e.widget->setProperty(firstBaselineIsLastProperty, guidesFirstBaselineToLast(n));
        e.widget->updateGeometry();
    }
    w->setToolTip(qs(n.help()));
    // What assistive technology reads: the view's accessibility label, else what the kind's
    // adapter gives (a tile's texts, a field's prompt); a privacy-sensitive value never.
    QString name = qs(n.accessibilityLabel());
    if (name.isEmpty()) name = w->property(defaultNameProperty).toString();
    const bool* secret = inheritedStyle<bool>(n, "privacySensitive");
    if (secret && *secret) {
        name = ownText("Private value", n);
        w->setAccessibleDescription({});
    }
    // Qt makes (and keeps) a widget's accessibility interface when the widget is made; when
    // what it shows changes kind, the kept one goes and the next question makes the right one.
    const QStringList actions = accessibilityActionNames(n);
    const bool isPrivate = secret && *secret;
    if (w->property(privateProperty).toBool() != isPrivate || w->property(actionsProperty).toStringList() != actions) {
        w->setProperty(privateProperty, isPrivate);
        w->setProperty(actionsProperty, actions);
        if (QAccessibleInterface* kept = QAccessible::queryAccessibleInterface(w)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(kept));
    }
    if (w->accessibleName() != name) w->setAccessibleName(name);
    if (const std::string* hint = ownStyle<std::string>(n, "accessibilityHint"); hint && !isPrivate) w->setAccessibleDescription(qs(*hint));
    if (!actions.isEmpty() && !ownChild<ActionTarget>(w)) {
        const std::uint64_t serial = n.serial;
        new ActionTarget(w, [this, serial](const QString& action) {
            act(serial, [action](NodeRef& r) { r.performAccessibilityAction(action.toStdString()); });
        });
    }
    e.widget->setEnabled(n.isEnabled());
    bool hidden = false;
    bool fillsWidth = false, fillsHeight = false;  // a frame without an upper bound takes the room it is given
    // In widget pixels: a frame as large as the largest number (a view's "any size") is as
    // large as a widget may be.
    auto pixels = [](double points) { return int(std::clamp(points, 0.0, double(QWIDGETSIZE_MAX))); };
    QVariant idealWidth, idealHeight;  // of the outermost frame that gives one
    // The widget's margins are its innermost padding; a frame inside that padding sizes the
    // content within the margins, so the widget is as large as the frame and the padding
    // together (a 44-point frame padded by 8 is 60 points, not 44 with 28 left inside).
    std::size_t innermostPadding = n.modifiers().size();
    for (std::size_t i = 0; i < n.modifiers().size(); ++i)
        if (n.modifiers()[i].kind == ModKind::padding) innermostPadding = i;
    EdgeInsets around{0, 0, 0, 0};  // the padding outside the frame at hand
    for (std::size_t i = 0; i < n.modifiers().size(); ++i) {
        const Modifier& m = n.modifiers()[i];
        if (i == innermostPadding) around = m.as<EdgeInsets>();
        if (m.kind == ModKind::hidden && m.as<bool>()) hidden = true;
        if (m.kind == ModKind::padding) {
            const EdgeInsets& p = m.as<EdgeInsets>();
            w->setContentsMargins(int(p.leading), int(p.top), int(p.trailing), int(p.bottom));
            w->setProperty(paddingProperty, QVariant::fromValue(QMargins(int(p.leading), int(p.top), int(p.trailing), int(p.bottom))));
        }
        if (m.kind == ModKind::frame) {
            const Frame& f = m.as<Frame>();
            const auto wide = [&](double points) { return pixels(points + around.leading + around.trailing); };
            const auto tall = [&](double points) { return pixels(points + around.top + around.bottom); };
            if (f.idealWidth && !idealWidth.isValid()) idealWidth = wide(*f.idealWidth);
            if (f.idealHeight && !idealHeight.isValid()) idealHeight = tall(*f.idealHeight);
            if (f.width) w->setFixedWidth(wide(*f.width));
            if (f.height) w->setFixedHeight(tall(*f.height));
            if (f.minWidth || f.minHeight) {
                auto* floor = ownChild<MinimumFloor>(w);
                if (!floor) floor = new MinimumFloor(w);
                floor->set(f.minWidth ? std::optional(wide(*f.minWidth)) : std::nullopt, f.minHeight ? std::optional(tall(*f.minHeight)) : std::nullopt);
            }
            if (f.maxWidth && *f.maxWidth < Frame::infinity) w->setMaximumWidth(wide(*f.maxWidth));
            if (f.maxHeight && *f.maxHeight < Frame::infinity) w->setMaximumHeight(tall(*f.maxHeight));
            fillsWidth = fillsWidth || (f.maxWidth && *f.maxWidth == Frame::infinity);
            fillsHeight = fillsHeight || (f.maxHeight && *f.maxHeight == Frame::infinity);
        }
    }
    // A view of a stack whose layout priority is above the lowest of its siblings' keeps its
    // ideal width; those of the lowest give way first when the stack is short of room.
    if (n.parent && (n.parent->kind == Kind::hstack || n.parent->kind == Kind::vstack)) {
        auto priorityOf = [](const Node& c) {
            const double* p = ownStyle<double>(c, "layoutPriority");
            return p ? *p : 0.0;
        };
        double lowest = priorityOf(n);
        for (const auto& sibling : n.parent->children) lowest = std::min(lowest, priorityOf(*sibling));
        if (priorityOf(n) > lowest) {
            QSizePolicy p = e.widget->sizePolicy();
            if (p.horizontalPolicy() != QSizePolicy::Expanding && p.horizontalPolicy() != QSizePolicy::MinimumExpanding) p.setHorizontalPolicy(QSizePolicy::Minimum);
            if (p != e.widget->sizePolicy()) e.widget->setSizePolicy(p);
        }
    }
    // Layout priorities on the vertical axis: above the toolkit's high priority (750) the view
    // keeps its own height (resisting compression, hugging its content).
    {
        const double* resists = ownStyle<double>(n, "verticalCompressionResistancePriority");
        const double* hugs = ownStyle<double>(n, "verticalHuggingPriority");
        if ((resists && *resists > 750) || (hugs && *hugs > 750)) {
            QSizePolicy p = e.widget->sizePolicy();
            const bool resist = resists && *resists > 750, hug = hugs && *hugs > 750;
            p.setVerticalPolicy(resist && hug ? QSizePolicy::Fixed : resist ? QSizePolicy::Minimum : QSizePolicy::Maximum);
            if (p != e.widget->sizePolicy()) e.widget->setSizePolicy(p);
        }
    }
    if (e.widget->property(idealWidthProperty) != idealWidth || e.widget->property(idealHeightProperty) != idealHeight) {
        e.widget->setProperty(idealWidthProperty, idealWidth);
        e.widget->setProperty(idealHeightProperty, idealHeight);
        e.widget->updateGeometry();
    }
    {
        // Opacity, scale effects, offsets and the shadow are drawn by one effect; a view
        // without any has none.
        ViewEffect::Look look;
        bool drawnAfterLayout = false;
        double z = 0;
        if (const Modifier* m = n.modifier(ModKind::opacity)) {
            look.opacity = m->as<double>();
            drawnAfterLayout = true;
        }
        // A view faded out entirely keeps its room and its keyboard shortcuts, but clicks go
        // past it to what lies below; so do they past lines (a border over a field takes no
        // click meant for the field's text).
        const bool clickedThrough = look.opacity <= 0 || drawingOf(n) == Drawing::lines;
        if (w->testAttribute(Qt::WA_TransparentForMouseEvents) != clickedThrough) w->setAttribute(Qt::WA_TransparentForMouseEvents, clickedThrough);
        const auto& mods = n.modifiers();
        bool shadowSeen = castsItsShadowThroughItsButton(n);
        auto castShadow = [&](const Shadow& shadow) {
            shadowSeen = true;
            look.shadowColor = colorOf(shadow.color, w->palette());
            look.shadowRadius = shadow.radius;
            look.shadowOffset = QPointF(shadow.x, shadow.y);
            drawnAfterLayout = true;
        };
        for (auto it = mods.rbegin(); it != mods.rend(); ++it) {  // innermost first
            if (it->kind != ModKind::style) continue;
            const StyleHint& hint = it->as<StyleHint>();
            const std::string_view name = hint.name;
            if (const ScaleEffect* scale = hint.value.get<ScaleEffect>(); scale && name == "scaleEffect") {
                // An outer effect acts on the view as the inner ones drew it: scaling about an
                // anchor a maps q to a + s * (q - a), so what the inner ones moved is scaled too.
                look.shift = QPointF(scale->x * look.shift.x() + (1 - scale->x) * scale->anchor.x,
                                     scale->y * look.shift.y() + (1 - scale->y) * scale->anchor.y);
                look.offset = QPointF(scale->x * look.offset.x(), scale->y * look.offset.y());
                look.scaleX *= scale->x;
                look.scaleY *= scale->y;
                drawnAfterLayout = true;
            } else if (const ViewOffset* offset = hint.value.get<ViewOffset>(); offset && name == "offset") {
                look.offset += QPointF(offset->x, offset->y);
                drawnAfterLayout = true;
            } else if (const Shadow* shadow = hint.value.get<Shadow>(); shadow && name == "shadow" && !shadowSeen) {
                castShadow(*shadow);
            } else if (const double* value = hint.value.get<double>(); value && name == "zIndex") {
                z = *value;
            }
        }
        if (const Shadow* lent = labelShadowCastByButton(n); lent && !shadowSeen) castShadow(*lent);
        auto* effect = dynamic_cast<ViewEffect*>(w->graphicsEffect());
        const bool fresh = drawnAfterLayout && !effect;
        if (fresh) {
            effect = new ViewEffect(w);
            w->setGraphicsEffect(effect);
        }
        if (effect) {
            // An opacity changed inside withAnimation eases to its new value over the fade's
            // time, from the value drawn now; everything else of the look takes at once. An
            // ease towards the opacity asked goes on; one towards another value stops.
            QVariantAnimation* easing = nullptr;
            for (auto* running : effect->findChildren<QVariantAnimation*>(QStringLiteral("opacityEase"), Qt::FindDirectChildrenOnly)) {
                if (!easing && running->endValue().toDouble() == look.opacity) {
                    easing = running;
                    continue;
                }
                running->stop();
                running->deleteLater();
            }
            const double drawn = effect->look().opacity;
            if (easing) {
                look.opacity = drawn;
                effect->setLook(look);
            } else if (!fresh && graph.lastUpdateWasAnimated() && drawn != look.opacity) {
                const double target = look.opacity;
                look.opacity = drawn;
                effect->setLook(look);
                auto* ease = new QVariantAnimation(effect);
                ease->setObjectName(QStringLiteral("opacityEase"));
                ease->setStartValue(drawn);
                ease->setEndValue(target);
                ease->setDuration(removalFadeMilliseconds);
                QObject::connect(ease, &QVariantAnimation::valueChanged, effect, [effect](const QVariant& v) {
                    ViewEffect::Look eased = effect->look();
                    eased.opacity = v.toDouble();
                    effect->setLook(eased);
                });
                QObject::connect(ease, &QVariantAnimation::finished, ease, &QObject::deleteLater);
                ease->start();
            } else {
                effect->setLook(look);
            }
        }
        if (e.widget->property(zIndexProperty).toDouble() != z) e.widget->setProperty(zIndexProperty, z);
    }
    // A hint kept by a helper that filters its widget's events: the helper is made on the first
    // value and told every later one, and "none" once the hint went.
    auto keepHint = [&]<typename Helper, typename Hint>(const char* name, auto valueOf) {
        const Hint* hint = ownStyle<Hint>(n, name);
        auto* helper = ownChild<Helper>(e.widget.data());
        if (!hint && !helper) return;
        if (!helper) {
            helper = new Helper(e.widget);
            e.widget->installEventFilter(helper);
        }
        helper->set(valueOf(hint));
    };
    keepHint.operator()<ForeignWindowEmbedder, ForeignWindow>("foreignWindow", [](const ForeignWindow* h) { return h ? h->windowIdentifier : 0; });
    keepHint.operator()<WindowSlotKeeper, WindowSlotHint>("windowSlot", [](const WindowSlotHint* h) { return h ? h->slot : nullptr; });
    keepHint.operator()<LayerPainter, HostedView>("hostedView", [](const HostedView* h) { return h ? h->view : nullptr; });
    keepHint.operator()<TokenFieldEditor, TokenFieldHint>("tokenField", [](const TokenFieldHint* h) { return h ? h->field : nullptr; });
    // An embedded toolkit view: what the person types is typed into it as the inspector types,
    // and it takes the focus the graph gives its view (the views that hold it alone included).
    if (const auto* embedded = ownStyle<EmbeddedToolkitView>(n, "toolkitView"); embedded || ownChild<ToolkitViewEmbedder>(e.widget.data())) {
        auto* embedder = ownChild<ToolkitViewEmbedder>(e.widget.data());
        if (!embedder) {
            const std::uint64_t serial = n.serial;
            // Typing writes through at once, as into a text field, so the field and its view never
            // disagree.
            embedder = new ToolkitViewEmbedder(
                e.widget,
                [this, serial](const std::string& typed) {
                    if (NodeRef r = ref(serial)) r.type(typed);
                    schedule();
                },
                focusFollower(serial));
            e.widget->installEventFilter(embedder);
        }
        embedder->set(embedded ? embedded->view : nullptr);
        for (const Node* holder = &n; holder; holder = holder->parent && holder->parent->children.size() == 1 ? holder->parent : nullptr)
            if (graph.focusedNode().get() == holder) embedder->focus();
    }
    if (const GeometryReport* reader = ownStyle<GeometryReport>(n, "geometryReader"); reader && !ownChild<SizeReporter>(e.widget.data())) {
        const std::uint64_t serial = n.serial;
        e.widget->installEventFilter(new SizeReporter(e.widget, [this, serial](QSize size) {
            act(serial, [size](NodeRef& r) {
                const AnyTag hint = r.style("geometryReader");
                if (const GeometryReport* report = hint.get<GeometryReport>()) (*report)(GeometryProxy{double(size.width()), double(size.height())});
            });
        }));
    }
    // A view's shape for the pointer: the circle inscribed in it, its rounded rectangle, or (no
    // hint) its rectangle.
    {
        const std::string* shape = ownStyle<std::string>(n, "contentShape");
        // A plain tile is its label alone, so it takes the pointer where its label does.
        if (!shape && e.shape == 1 && e.widget->property("plainTile").toBool())
            if (const Node::Attachment* a = n.attachment(Slot::label); a && !a->nodes.empty())
                shape = ownStyle<std::string>(*a->nodes.front(), "contentShape");
        std::optional<double> radius;
        bool continuous = false;
        if (shape && *shape == "circle") radius = -1;
        else if (shape && *shape == "roundedRectangle") {
            const double* corner = ownStyle<double>(n, "cornerRadius");
            radius = corner ? std::max(0.0, *corner) : 0.0;
            const bool* smooth = ownStyle<bool>(n, "continuousCorners");
            continuous = smooth && *smooth;
        }
        auto* hitArea = ownChild<ShapeHitArea>(e.widget.data());
        if (radius && !hitArea) e.widget->installEventFilter(new ShapeHitArea(e.widget, *radius, continuous));
        else if (radius) hitArea->setShape(*radius, continuous);
        else if (hitArea) ShapeHitArea::release(hitArea);
    }
    // A column of text keeps to a readable width however wide the window.
    if (const double* readable = ownStyle<double>(n, "readableWidth"))
        w->setMaximumWidth(int(*readable) + w->contentsMargins().left() + w->contentsMargins().right());
    // A fill of the view's own, and its background and overlay layers.
    {
        std::optional<QColor> fill;
        bool circle = false;
        // An image draws its own disc behind its glyph, unless the disc spans its padding.
        if (n.kind != Kind::image || shapeCoversPadding(n))
            if (const Color* c = ownStyle<Color>(n, "circleFill")) {
                fill = colorOf(*c, w->palette());
                circle = true;
            }
        if (const Color* c = ownStyle<Color>(n, "fill")) fill = colorOf(*c, w->palette());
        const double* radius = ownStyle<double>(n, "cornerRadius");
        std::optional<QColor> stroke;
        if (const Color* c = ownStyle<Color>(n, "strokeBorder")) stroke = colorOf(*c, w->palette());
        const double* strokeWidth = ownStyle<double>(n, "strokeWidth");
        auto* painter = ownChild<FillPainter>(w);
        if ((fill || stroke) && !painter) {
            painter = new FillPainter(w);
            w->installEventFilter(painter);
        }
        const bool* continuous = ownStyle<bool>(n, "continuousCorners");
        const CornerRadii* radii = ownStyle<CornerRadii>(n, "cornerRadii");
        const StrokeEdges* edges = ownStyle<StrokeEdges>(n, "strokeEdges");
        if (painter) painter->set(fill, circle, radius ? *radius : 0, stroke, strokeWidth ? *strokeWidth : 1, continuous && *continuous);
        if (painter) painter->setShape(radii ? std::optional(*radii) : std::nullopt, edges ? std::optional(*edges) : std::nullopt);
        if (painter) painter->setInset(shapeInset(n));
        if (painter) {
            const bool* centred = ownStyle<bool>(n, "strokeCentred");
            painter->setCentred(centred && *centred);
            const std::string* blend = ownStyle<std::string>(n, "blendMode");
            painter->setBlend(!blend                 ? QPainter::CompositionMode_SourceOver
                              : *blend == "lighten" ? QPainter::CompositionMode_Lighten
                              : *blend == "darken"  ? QPainter::CompositionMode_Darken
                                                    : QPainter::CompositionMode_SourceOver);
        }
        if (painter) {
            const auto* corner = ownStyle<std::pair<double, double>>(n, "cornerSize");
            painter->setCornerSize(corner ? std::optional(QSizeF(corner->first, corner->second)) : std::nullopt);
        }
        if (const Color* tint = inheritedStyle<Color>(n, "tint"); tint && n.kind != Kind::text) {
            QPalette p = w->palette();
            p.setColor(QPalette::Highlight, colorOf(*tint, p));
            if (n.kind == Kind::button || n.kind == Kind::link) p.setColor(QPalette::ButtonText, colorOf(*tint, p));
            w->setPalette(p);
        }
        std::vector<QWidget*> below;
        std::vector<LayerKeeper::Layer> above;
        if (const Node::Attachment* a = n.attachment(Slot::background))
            for (auto& c : a->nodes) below.push_back(single(*c, c->serial | backgroundBit));
        if (const Node::Attachment* a = n.attachment(Slot::overlay)) {
            // The layer drawn is the outermost overlay's, and so is its alignment; the paddings
            // put on the view after it lie around the view it aligns with.
            std::optional<Alignment> alignment;
            QMargins padded;
            for (const Modifier& m : n.modifiers()) {
                if (m.kind == ModKind::padding) {
                    const EdgeInsets& p = m.as<EdgeInsets>();
                    padded += QMargins(int(p.leading), int(p.top), int(p.trailing), int(p.bottom));
                }
                if (m.kind != ModKind::overlay) continue;
                alignment = m.as<OverlayLayer>().alignment;
                break;
            }
            for (auto& c : a->nodes) above.push_back({single(*c, c->serial | overlayBit), alignment, padded});
        }
        auto* layers = ownChild<LayerKeeper>(e.widget.data());
        if ((!below.empty() || !above.empty()) && !layers) {
            layers = new LayerKeeper(e.widget);
            e.widget->installEventFilter(layers);
        }
        if (layers) layers->set(below, above);
        const InvertedMask* mask = ownStyle<InvertedMask>(n, "invertedMask");
        auto* cutter = ownChild<HoleCutter>(e.widget.data());
        if (mask && !cutter) {
            cutter = new HoleCutter(e.widget);
            e.widget->installEventFilter(cutter);
        }
        if (cutter) cutter->set(mask ? std::optional<InvertedMask>(*mask) : std::nullopt);
        // A reverse mask cuts its view out of the whole view, drawn by an effect of its own
        // widget (the view's effect when that widget is the view's body).
        QWidget* maskView = nullptr;
        Alignment maskAlignment;
        if (const Node::Attachment* a = n.attachment(Slot::reverseMask); a && !a->nodes.empty()) {
            maskView = single(*a->nodes.front(), a->nodes.front()->serial | reverseMaskBit);
            if (const Modifier* m = n.modifier(ModKind::reverseMask)) maskAlignment = m->as<ReverseMask>().alignment;
            if (maskView->parentWidget() != e.widget) maskView->setParent(e.widget);
            maskView->hide();
        }
        auto* cutting = dynamic_cast<ViewEffect*>(e.widget->graphicsEffect());
        if (maskView && !cutting) {
            cutting = new ViewEffect(e.widget);
            e.widget->setGraphicsEffect(cutting);
        }
        if (cutting && (maskView || cutting->cutsReverseMask())) cutting->setReverseMask(maskView, maskAlignment);
    }
    keepGuides(e.widget, horizontalGuidesOf(n), false);
    keepStandardGuides(e.widget, n);
    if (n.attachment(Slot::editMenu) && !ownChild<EditMenuKeeper>(e.widget.data())) {
        const std::uint64_t serial = n.serial;
        auto* keeper = new EditMenuKeeper(
            e.widget,
            [this, serial](QPoint global) {
                NodeRef r = ref(serial);
                const Node::Attachment* a = r ? r->attachment(Slot::editMenu) : nullptr;
                if (!a) return;
                QMenu menu;
                addMenuItems(&menu, a->nodes);
                if (!menu.actions().isEmpty()) menu.exec(global);
            },
            [this, serial](const std::string& command) {
                NodeRef r = ref(serial);
                const Node::Attachment* a = r ? r->attachment(Slot::editMenu) : nullptr;
                if (!a) return;
                std::function<std::shared_ptr<Node>(const std::vector<std::shared_ptr<Node>>&)> find =
                    [&](const std::vector<std::shared_ptr<Node>>& items) -> std::shared_ptr<Node> {
                    for (const auto& item : items) {
                        if (transparent(item->kind) || item->kind == Kind::section) {
                            if (auto inside = find(item->children)) return inside;
                        } else if (isCommand(*item) && commandName(item->text) == command && item->isEnabled() && !item->isHidden()) {
                            return item;
                        }
                    }
                    return nullptr;
                };
                if (auto item = find(a->nodes)) act(std::weak_ptr<Node>(item), [](NodeRef& chosen) { chosen.press(); });
            });
        e.widget->installEventFilter(keeper);
    }
    if (deleteCommandOf(n) && !ownChild<DeleteKeyKeeper>(e.widget.data())) {
        const std::uint64_t serial = n.serial;
        auto* keeper = new DeleteKeyKeeper(
            e.widget,
            [this, serial] {
                NodeRef r = ref(serial);
                if (!r || !deleteCommandOf(r.node())) return false;
                act(serial, [](NodeRef& chosen) {
                    if (const auto command = deleteCommandOf(chosen.node())) command();
                });
                return true;
            },
            [this, serial] {
                act(serial, [this](NodeRef& r) {
                    for (const Node* f = graph.focusedNode().get(); f; f = f->parent)
                        if (f == &r.node()) return;
                    r.focus();
                });
            },
            [this, serial] {
                act(serial, [this](NodeRef& r) {
                    if (graph.focusedNode() == r.shared()) graph.setFocus(nullptr);
                });
            });
        e.widget->installEventFilter(keeper);
    }
    QSizePolicy policy = e.widget->sizePolicy();
    if (fillsWidth) policy.setHorizontalPolicy(QSizePolicy::Expanding);
    if (fillsHeight) policy.setVerticalPolicy(QSizePolicy::Expanding);
    policy.setRetainSizeWhenHidden(true);
    e.widget->setSizePolicy(policy);
    // A widget without a parent yet must not be shown (it would open as a window of its
    // own); the layout that takes it shows it unless it was hidden explicitly.
    if (hidden) e.widget->hide();
    else if (e.widget->parentWidget() && e.widget->isHidden()) e.widget->show();
    // A field draws its text in a font only when the font is set on the field itself: a font its
    // window passes down leaves the desktop's field font, so the fields of a window keep their
    // height. Without one of its own it goes back to the font it inherits.
    if (n.kind == Kind::textField || n.kind == Kind::secureField) {
        const Modifier* own = n.modifier(ModKind::font);
        const std::optional<Font> font = own ? own->as<std::optional<Font>>() : std::nullopt;
        if (font) w->setFont(fontOf(*font, QFont()));
        else if (w->testAttribute(Qt::WA_SetFont)) w->setFont(QFont());
    }
    if (n.kind == Kind::text || n.kind == Kind::label || n.kind == Kind::button || n.kind == Kind::link) {
        if (auto f = n.font()) w->setFont(fontOf(*f, QFont()));
        if (auto c = n.foreground()) {
            // Named colours are read from the palette the widget would have by itself: its own
            // holds the colour of the last update, so "primary" after white would stay white.
            const QPalette base = QApplication::palette(w);
            QPalette p = w->palette();
            p.setColor(QPalette::WindowText, colorOf(*c, base));
            p.setColor(QPalette::ButtonText, colorOf(*c, base));
            w->setPalette(p);
        }
    }
    if (n.kind == Kind::divider) {
        if (auto* line = qobject_cast<QFrame*>(w)) {
            // A divider in a colour of its own is a plain line of that colour (drawn in the
            // page's appearance); without one it is the desktop's sunken rule.
            const auto c = n.foreground();
            line->setFrameShadow(c ? QFrame::Plain : QFrame::Sunken);
            if (c) {
                QPalette p = line->palette();
                p.setColor(QPalette::WindowText, colorOf(*c, QApplication::palette(line)));
                line->setPalette(p);
            }
        }
    }
    if (!e.hooked) {
        e.hooked = true;
        const std::uint64_t serial = n.serial;
        if (n.modifier(ModKind::hover) || n.modifier(ModKind::tap)) {
            std::function<void(bool)> hover;
            std::function<void()> tap;
            if (n.modifier(ModKind::hover))
                hover = [this, serial](bool inside) { act(serial, [inside](NodeRef& r) { r.hover(inside); }); };
            bool doubleTap = false;
            if (const Modifier* m = n.modifier(ModKind::tap)) {
                tap = [this, serial] { act(serial, [](NodeRef& r) { r.tap(); }); };
                doubleTap = m->as<NamedAction>().name == "2";
            }
            w->setAttribute(Qt::WA_Hover);
            w->installEventFilter(new PointerFilter(w, std::move(hover), std::move(tap), doubleTap));
        }
        if (n.modifier(ModKind::draggable)) {
            w->installEventFilter(new DragSource(w, [this, serial]() -> std::optional<AnyTag> {
                NodeRef r = ref(serial);
                const Modifier* m = r ? r->modifier(ModKind::draggable) : nullptr;
                if (!m) return std::nullopt;
                return m->as<AnyTag>();
            }, [this, serial]() -> int { return dragLayers(serial); }));
        }
        if (n.modifier(ModKind::drop)) {
            w->setAcceptDrops(true);
            w->installEventFilter(new DropFilter(
                w,
                [this, serial] {
                    NodeRef r = ref(serial);
                    const Modifier* m = r ? r->modifier(ModKind::drop) : nullptr;
                    return m && m->as<DropTarget>().isEnabled;
                },
                [this, serial](AnyTag payload) { act(serial, [payload](NodeRef& r) { r.drop({payload}); }); },
                [this, serial](bool inside) { act(serial, [inside](NodeRef& r) { r.dragHover(inside); }); },
                [this, serial]() -> std::optional<DropOperation> {
                    NodeRef r = ref(serial);
                    const Modifier* m = r ? r->modifier(ModKind::drop) : nullptr;
                    return m ? m->as<DropTarget>().operation : std::nullopt;
                }));
        }
        if (n.attachment(Slot::contextMenu) || n.attachment(Slot::swipeLeading) || n.attachment(Slot::swipeTrailing)) {
            e.widget->setContextMenuPolicy(Qt::CustomContextMenu);
            QWidget* target = e.widget;
            QObject::connect(target, &QWidget::customContextMenuRequested, target, [this, serial, target](const QPoint& at) {
                showContextMenu(serial, target, at);
            });
        }
    }
}

void Renderer::Impl::showContextMenu(std::uint64_t serial, QWidget* w, const QPoint& at) {
    NodeRef r = ref(serial);
    if (!r) return;
    // A menu made when it opens is made now, and let go once the menu has closed and its
    // command (posted to the event loop when chosen, so ahead of the release) has run.
    graph.makeContextMenus(const_cast<Node&>(r.node()));
    struct Release {
        Impl* impl;
        std::uint64_t serial;
        ~Release() {
            if (!impl->root || impl->dying) return;
            QTimer::singleShot(0, impl->root, [impl = impl, serial = serial] {
                if (NodeRef made = impl->ref(serial)) impl->graph.releaseContextMenus(const_cast<Node&>(made.node()));
            });
        }
    } release{this, serial};
    // The desktop has no swipe gesture: a row's swipe actions join its context menu, after its
    // own items, save those the menu already offers under the same name ("Delete" beside the
    // menu's "Delete…" would be one command twice).
    std::set<std::string> offered;
    if (const Node::Attachment* own = r->attachment(Slot::contextMenu)) offeredCommands(own->nodes, offered);
    QMenu menu;
    for (Slot slot : {Slot::contextMenu, Slot::swipeLeading, Slot::swipeTrailing})
        if (const Node::Attachment* a = r->attachment(slot)) {
            const qsizetype before = menu.actions().size();
            addMenuItems(&menu, a->nodes, slot == Slot::contextMenu ? nullptr : &offered);
            if (before > 0 && menu.actions().size() > before) menu.insertSeparator(menu.actions()[before]);
        }
    if (menu.actions().isEmpty()) return;
    menu.exec(w->mapToGlobal(at));
}

void Renderer::Impl::addMenuItems(QMenu* menu, const std::vector<std::shared_ptr<Node>>& items, const std::set<std::string>* offered) {
    for (const auto& item : items) {
        Node& n = *item;
        if (transparent(n.kind) || n.kind == Kind::section) {
            if (n.kind == Kind::section && !menu->isEmpty()) menu->addSeparator();
            addMenuItems(menu, n.children, offered);
            continue;
        }
        if (offered && isCommand(n) && offered->contains(commandName(n.text))) continue;
        if (n.kind == Kind::divider) {
            menu->addSeparator();
        } else if (n.kind == Kind::menu) {
            QMenu* sub = menu->addMenu(iconForSymbol(n.symbol()), qs(n.text));
            addMenuItems(sub, n.children);
        } else if (n.kind == Kind::picker) {
            // A picker in a menu is a submenu of its options, the chosen one checked.
            QMenu* sub = menu->addMenu(iconForSymbol(n.symbol()), qs(n.text));
            sub->setEnabled(n.isEnabled());
            const AnyTag selected = n.control() && n.control()->selection ? n.control()->selection->get() : AnyTag();
            // Each group of options after a separator.
            std::size_t i = 0;
            for (const auto& group : n.optionSections()) {
                if (i) sub->addSeparator();
                for (const Node* option : group) {
                    QAction* a = sub->addAction(iconForSymbol(option->symbol()), qs(option->firstText()));
                    a->setCheckable(true);
                    a->setChecked(option->tag() == selected);
                    a->setEnabled(option->isEnabled());
                    QObject::connect(a, &QAction::triggered, root, [this, picker = std::weak_ptr<Node>(item), at = i++] {
                        act(picker, [at](NodeRef& ref) {
                            const auto options = ref->options();
                            if (at < options.size()) ref.choose(options[at]->tag());
                        });
                    });
                }
            }
        } else if (n.kind == Kind::button || n.kind == Kind::link || n.kind == Kind::toggle) {
            QAction* a = menu->addAction(iconForSymbol(n.symbol()), qs(n.text));
            a->setEnabled(n.isEnabled());
            a->setVisible(!n.isHidden());
            if (n.kind == Kind::toggle) {
                a->setCheckable(true);
                a->setChecked(NodeRef(&graph, item).isOn());
            }
            const bool toggle = n.kind == Kind::toggle;
            QObject::connect(a, &QAction::triggered, root, [this, chosen = std::weak_ptr<Node>(item), toggle] {
                act(chosen, [toggle](NodeRef& r) { toggle ? r.toggle() : r.press(); });
            });
        }
    }
}

// Replaces the widgets of a layout when the wanted ones differ. Box layouts give their
// spare room to a stretch at the end unless a spacer asks for it, so stacks keep their
// content's size the way the views expect instead of spreading it out.
// Siblings are drawn in the order of their `zIndex` (equal ones in the order they stand), each
// later one over the ones before.
static void stackByZIndex(const std::vector<QWidget*>& siblings) {
    std::vector<QWidget*> order = siblings;
    std::stable_sort(order.begin(), order.end(), [](QWidget* a, QWidget* b) {
        return a->property(zIndexProperty).toDouble() < b->property(zIndexProperty).toDouble();
    });
    for (QWidget* w : order) w->raise();
}

void Renderer::Impl::sync(QLayout* layout, std::vector<QWidget*>& placed, const std::vector<QWidget*>& wanted) {
    auto* box = qobject_cast<QBoxLayout*>(layout);
    const bool centred = box && ((box->alignment() & Qt::AlignCenter) == Qt::AlignCenter ||
                                 (layout->parentWidget() && layout->parentWidget()->property("centred").toBool()));
    // A spacer, list, scroll view or field that grows along the stack takes the room itself,
    // and a container with such a child grows too, so room reaches it from the window down.
    bool growsH = false, growsV = false;
    for (QWidget* w : wanted) {
        growsH = growsH || (w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag);
        growsV = growsV || (w->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag);
    }
    const bool horizontal = box && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft);
    const bool spacer = horizontal ? growsH : growsV;
    // The same widgets keep their places unless one of them began or stopped growing along the
    // stack since they were placed: the stretches that take the spare room then go or come back
    // (a window's lock prompt, which sits in its middle, giving way to content that fills it).
    const int stretches = box && !spacer ? (centred ? 2 : 1) : 0;
    if (placed == wanted && (!box || layout->count() == int(wanted.size()) + stretches)) {
        stackByZIndex(placed);
        return;
    }
    if (QWidget* owner = layout->parentWidget(); owner && owner != root) {
        // In each direction the container grows while its content does, and then goes back to
        // how it grew before (kept aside meanwhile).
        auto follow = [owner](const char* key, bool grows, QSizePolicy::Policy now) {
            const QVariant before = owner->property(key);
            if (grows) {
                if (!before.isValid()) owner->setProperty(key, int(now));
                return QSizePolicy::Expanding;
            }
            if (!before.isValid()) return now;
            owner->setProperty(key, QVariant());
            return QSizePolicy::Policy(before.toInt());
        };
        QSizePolicy p = owner->sizePolicy();
        p.setHorizontalPolicy(follow(ungrownWidthProperty, growsH, p.horizontalPolicy()));
        p.setVerticalPolicy(follow(ungrownHeightProperty, growsV, p.verticalPolicy()));
        owner->setSizePolicy(p);
    }
    while (QLayoutItem* item = layout->takeAt(0)) delete item;  // deletes items, never widgets
    // What Qt would show later is shown as the render ends (showPlaced).
    auto noteHidden = [this](QWidget* w) {
        if (w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) placedHidden.emplace_back(w);
    };
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        for (QWidget* w : wanted) {
            grid->addWidget(w, 0, 0, Qt::AlignCenter);
            noteHidden(w);
        }
        placed = wanted;
        stackByZIndex(placed);
        return;
    }
    if (box && centred && !spacer) box->addStretch(1);
    for (QWidget* w : wanted) {
        layout->addWidget(w);
        noteHidden(w);
    }
    if (box && !spacer) box->addStretch(1);
    placed = wanted;
    stackByZIndex(placed);
}

// A layout shows the widget it takes on a later turn of the event loop, and lays its widgets
// out on another. Work that runs before then (the app's own, between the turns it gives the
// toolkit) would find the window half changed: a row's new look beside a column still showing
// nothing where its new content goes. So the render shows what it placed, unless it hid it
// on purpose, and the window's layouts are brought up to date before it returns.
void Renderer::Impl::showPlaced() {
    for (const QPointer<QWidget>& w : placedHidden)
        if (w && w->parentWidget() && !w->isWindow() && w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
    placedHidden.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Each presentation is a window of its own over the window it is presented from: the one
// showing its holder (a sheet's, for a view inside a sheet).
void Renderer::Impl::presentations(Node& n, QWidget* over) {
    for (const auto& a : n.attachments) {
        QWidget* within = over;
        const bool isAlert = a.slot == Slot::alert || a.slot == Slot::confirmationDialog;
        if (const bool* menu = a.slot == Slot::popover && !a.nodes.empty() ? ownStyle<bool>(*a.nodes.front(), "pullDownMenu") : nullptr; menu && *menu) {
            pullDown(n, a);
            continue;
        }
        if (a.slot == Slot::childWindow) {
            if (!a.nodes.empty() && a.presentation) within = presentChildWindow(a, over);
        } else
        // An alert without actions shows too, closed by the button the toolkit gives it.
        if ((a.slot == Slot::sheet || a.slot == Slot::popover) ? !a.nodes.empty() : isAlert && (a.presentation || !a.nodes.empty()))
            within = present(n, a, over);
        for (auto& c : a.nodes) presentations(*c, within);
    }
    for (auto& c : n.children) presentations(*c, over);
}

void Renderer::Impl::pullDown(Node& holder, const Node::Attachment& a) {
    const std::uint64_t key = a.nodes.front()->serial;
    pullDownsSeen.insert(key);
    QPointer<QMenu>& open = pullDowns[key];
    if (open) return;
    QWidget* anchor = widgetFor(holder);
    if (!anchor) return;
    auto* menu = new QMenu(anchor);
    menu->setObjectName("PullDownMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addMenuItems(menu, a.nodes);
    // The chosen item runs first; the popover is dismissed once the menu has gone.
    QObject::connect(menu, &QMenu::aboutToHide, root, [this, key, content = std::weak_ptr<Node>(a.nodes.front())] {
        QTimer::singleShot(0, root, [this, key, content] {
            pullDowns.erase(key);
            act(content, [](NodeRef& r) { r.dismiss(); });
        });
    });
    open = menu;
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

QWidget* Renderer::Impl::present(Node& holder, const Node::Attachment& a, QWidget* over) {
    // An alert without actions is known by the view presenting it.
    const bool bare = a.nodes.empty();
    Node& first = bare ? holder : *a.nodes.front();
    const std::uint64_t key = first.serial | dialogBit;
    Entry& e = touch(first, key);
    const bool isAlert = a.slot == Slot::alert || a.slot == Slot::confirmationDialog;
    const bool opening = !e.dialog;
    if (opening) {
        e.dialog = new PresentationDialog(over);
        e.dialog->setObjectName(isAlert ? "Alert" : a.slot == Slot::popover ? "Popover" : "Sheet");
        if (a.slot == Slot::popover && a.presentation) static_cast<PresentationDialog*>(e.dialog.data())->makePopover(a.presentation->popover.detachable);
        auto* l = new QVBoxLayout(e.dialog);
        l->setContentsMargins(16, 16, 16, 16);
        if (isAlert) {
            // The icon the presenting view gives its dialogs (`.dialogIcon`); hidden without one.
            auto* icon = new QLabel;
            icon->setObjectName("AlertIcon");
            icon->setFixedSize(64, 64);
            icon->hide();
            l->addWidget(icon);
            auto* title = new QLabel;
            QFont f = title->font();
            f.setBold(true);
            title->setFont(f);
            title->setObjectName("AlertTitle");
            l->addWidget(title);
            e.content = new QWidget;
            new QVBoxLayout(e.content);
            e.content->layout()->setContentsMargins(0, 0, 0, 0);
            l->addWidget(e.content);
            e.toolbar = new QWidget;
            auto* bl = new QHBoxLayout(e.toolbar);
            bl->setContentsMargins(0, 8, 0, 0);
            bl->addStretch(1);
            l->addWidget(e.toolbar);
        } else {
            e.content = new QWidget;
            new QVBoxLayout(e.content);
            e.content->layout()->setContentsMargins(0, 0, 0, 0);
            l->addWidget(e.content);
            new SheetSizer(e.dialog, e.content);
        }
        const std::uint64_t serial = first.serial;
        QObject::connect(e.dialog, &QDialog::rejected, e.dialog, [this, serial, bare] {
            act(serial, [bare](NodeRef& r) { bare ? closeBareAlerts(r.node()) : (void)r.dismiss(); });
        });
        // An alert holds the window it asks over (and the windows under that) until answered.
        e.dialog->setWindowModality(isAlert ? Qt::WindowModal : Qt::NonModal);
        // Either shows once its content is in it, so that it opens at its content's size: an
        // alert centred over the window it asks over, a sheet through its sizer.
    }
    static_cast<PresentationDialog*>(e.dialog.data())->dismissDisabled = dismissDisabled(a);
    if (isAlert) fillAlert(holder, a, e);
    else {
        std::vector<Placed> parts;
        for (auto& c : a.nodes) place(*c, parts);
        sync(e.content->layout(), e.placed, widgetsOf(parts));
        // A sheet's title bar shows its content's navigation title.
        if (const std::string title = a.nodes.empty() ? std::string() : navigationTitleOf(*a.nodes.front()); !title.empty())
            e.dialog->setWindowTitle(qs(title));
        if (auto* sizer = ownChild<SheetSizer>(e.dialog.data())) {
            if (a.slot == Slot::popover && a.presentation) {
                // Beside the widget showing the view that presents it, as it is drawn now: where
                // an offset draws it (or a view around it) away from its place, beside the drawing.
                const PopoverOptions options = a.presentation->popover;
                sizer->setPlacement([dialog = QPointer<QDialog>(e.dialog), anchor = QPointer<QWidget>(widgetFor(holder)), options] {
                    if (!dialog || !anchor) return;
                    const QPoint drawnAt = anchor->mapToGlobal(QPoint(0, 0)) + ViewEffect::movedWith(anchor).toPoint();
                    static_cast<PresentationDialog*>(dialog.data())->placeBeside(QRect(drawnAt, anchor->size()), options.arrowEdge,
                                                                                anchor->layoutDirection() == Qt::RightToLeft);
                });
            }
            const PresentationSizing* sizing = a.nodes.empty() ? nullptr : presentationSizingOf(*a.nodes.front());
            sizer->setFitted(sizing && sizing->fittedHorizontally, sizing && sizing->fittedVertically);
            if (opening) sizer->open();
        }
    }
    if (opening && isAlert) {
        e.dialog->adjustSize();
        if (over) {
            QRect place = e.dialog->frameGeometry();
            place.moveCenter(over->frameGeometry().center());
            e.dialog->move(place.topLeft());
        }
        e.dialog->show();
    }
    keepOnScreen(e.dialog);
    dialogs.push_back(key);
    return e.dialog;
}

// A child window: attached to the window it is presented from, at the frame it was given.
QWidget* Renderer::Impl::presentChildWindow(const Node::Attachment& a, QWidget* over) {
    Node& first = *a.nodes.front();
    const std::uint64_t key = first.serial | dialogBit;
    Entry& e = touch(first, key);
    const bool opening = !e.dialog;
    if (opening) {
        auto* window = new ChildWindow(over ? over->window() : nullptr);
        e.dialog = window;
        e.content = window->content();
    }
    std::vector<Placed> parts;
    for (auto& c : a.nodes) place(*c, parts);
    sync(e.content->layout(), e.placed, widgetsOf(parts));
    auto* window = static_cast<ChildWindow*>(e.dialog.data());
    window->placeAt(a.presentation->childWindow);
    if (opening) window->showInFront();
    dialogs.push_back(key);
    return window;
}

// An alert's title, icon, message and buttons.
void Renderer::Impl::fillAlert(Node& holder, const Node::Attachment& a, Entry& e) {
    if (a.presentation) {
        e.dialog->findChild<QLabel*>("AlertTitle")->setText(qs(a.presentation->title));
        e.dialog->setWindowTitle(qs(a.presentation->title));
    }
    const std::string icon = holder.env.get(env::dialogIcon).value_or("");
    auto* iconLabel = e.dialog->findChild<QLabel*>("AlertIcon");
    if (const QVariant drawn = iconLabel->property(dialogIconProperty); !drawn.isValid() || drawn.toString() != qs(icon)) {
        iconLabel->setProperty(dialogIconProperty, qs(icon));
        const QIcon image = iconForSymbol(icon);
        iconLabel->setPixmap(image.isNull() ? QPixmap() : image.pixmap(QSize(64, 64), e.dialog->devicePixelRatioF()));
        iconLabel->setAccessibleName(image.isNull() ? QString() : QStringLiteral("Icon"));
        iconLabel->setVisible(!image.isNull());
    }
    std::vector<QWidget*> message;
    if (const Node::Attachment* m = holder.attachment(Slot::alertMessage)) {
        std::vector<Placed> parts;
        for (auto& c : m->nodes) place(*c, parts);
        message = widgetsOf(parts);
    }
    sync(e.content->layout(), e.placed, message);
    std::vector<Placed> buttons;
    for (auto& c : a.nodes) place(*c, buttons);
    std::vector<QWidget*> row = widgetsOf(buttons);
    // As the desktop's alerts do, one without actions closes with "OK", and one that offers
    // only to destroy something lets the person decline with "Cancel".
    bool declines = false, destroys = false;
    for (const auto& c : a.nodes)
        if (const Node* b = buttonIn(*c)) {
            declines = declines || b->control()->role == ButtonRole::cancel;
            destroys = destroys || b->control()->role == ButtonRole::destructive;
        }
    auto* standard = e.toolbar->findChild<QPushButton*>("AlertStandardButton");
    if (a.nodes.empty() || (destroys && !declines)) {
        if (!standard) {
            standard = new QPushButton;
            standard->setObjectName("AlertStandardButton");
            QObject::connect(standard, &QPushButton::clicked, standard, [dialog = e.dialog] {
                if (dialog) dialog->reject();
            });
        }
        standard->setText(ownText(defaultButtonLabelKey(a.nodes.empty() ? ButtonRole::confirm : ButtonRole::cancel), holder));
        row.insert(row.begin(), standard);
    } else if (standard) {
        standard->hide();
        standard->deleteLater();
    }
    syncRow(e.toolbar, e.toolbarPlaced, row);
    // A message that wraps needs the height of its lines at the dialog's width.
    if (QLayout* layout = e.dialog->layout(); layout && layout->hasHeightForWidth()) {
        const int width = e.dialog->width();
        const int needed = layout->totalHeightForWidth(width);
        if (needed > e.dialog->height()) e.dialog->resize(width, needed);
    }
}

// The button an alert's action is: the node itself or what it wraps.
const Node* Renderer::Impl::buttonIn(const Node& n) {
    for (const Node* at = &n; at; at = at->children.size() == 1 ? at->children.front().get() : nullptr)
        if (at->kind == Kind::button && at->control()) return at;
    return nullptr;
}

// Closes the alerts without actions that `holder` presents.
void Renderer::Impl::closeBareAlerts(const Node& holder) {
    for (const auto& a : holder.attachments)
        if ((a.slot == Slot::alert || a.slot == Slot::confirmationDialog) && a.nodes.empty() && a.presentation) {
            Binding<bool> shown = a.presentation->isPresented;
            shown.set(false);
        }
}

// Whether a presentation's content asks not to be dismissed by Escape or the close button
// (the hint stands on the content's root view or the views wrapping it).
bool Renderer::Impl::dismissDisabled(const Node::Attachment& a) {
    std::function<bool(const Node&, int)> find = [&](const Node& n, int depth) {
        if (const bool* off = ownStyle<bool>(n, "interactiveDismissDisabled"); off && *off) return true;
        if (depth == 0) return false;
        for (const auto& c : n.children)
            if (find(*c, depth - 1)) return true;
        return false;
    };
    for (const auto& n : a.nodes)
        if (find(*n, 6)) return true;
    return false;
}

void Renderer::Impl::sweep() {
    auto used = [this](const Entry& e) {
        if (e.seen == generation) return true;
        for (const Keep* k = e.keptBy.get(); k; k = k->parent.get())
            if (k->seen == generation) return true;
        return false;
    };
    for (auto it = entries.begin(); it != entries.end();) {
        if (used(it->second)) {
            ++it;
            continue;
        }
        if (it->second.dialog) {
            it->second.dialog->hide();
            it->second.dialog->deleteLater();
        }
        if (it->second.widget) {
            if (graph.lastUpdateWasAnimated()) fadeOut(it->second.widget);
            else {
                it->second.widget->hide();
                it->second.widget->deleteLater();
            }
        }
        it = entries.erase(it);
    }
}

void Renderer::Impl::fadeOut(QWidget* w) {
    // A view removed by a change made inside withAnimation fades out where it was, above what
    // took its place, and takes no input meanwhile; one not on screen goes at once.
    if (!w->isVisible() || !w->parentWidget() || w->property(fadingProperty).toBool()) {
        if (!w->property(fadingProperty).toBool()) {
            w->hide();
            w->deleteLater();
        }
        return;
    }
    w->setProperty(fadingProperty, true);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->clearFocus();
    w->raise();
    auto* effect = new QGraphicsOpacityEffect(w);
    w->setGraphicsEffect(effect);
    auto* fade = new QVariantAnimation(w);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setDuration(removalFadeMilliseconds);
    QObject::connect(fade, &QVariantAnimation::valueChanged, effect, [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); });
    QObject::connect(fade, &QVariantAnimation::finished, w, [w] {
        w->hide();
        w->deleteLater();
    });
    fade->start();
}

namespace {

// The appearance views are drawn in (what they read as `env::colorScheme`) is the palette's:
// dark when its window colour is dark. It follows the palette when the desktop switches
// between light and dark; a host that names an appearance itself keeps its own.
class AppearanceFollower final : public QObject {
public:
    AppearanceFollower(QWidget* root, ViewGraph& graph) : QObject(root), root_(root), graph_(graph) {
        if (graph.environment().rawValue(env::colorScheme.name)) return;
        root->installEventFilter(this);
        follow();
    }

    static ColorScheme of(const QPalette& palette) {
        return palette.color(QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == root_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)) follow();
        return false;
    }

private:
    void follow() {
        const ColorScheme scheme = of(root_->palette());
        const EnvironmentValues& now = graph_.environment();
        // Views already see this appearance (light is theirs by default): no update is asked for.
        if (now.get(env::colorScheme) == scheme) return;
        graph_.setEnvironment(now.with(env::colorScheme, scheme));
    }

    QWidget* root_;
    ViewGraph& graph_;
};

}  // namespace

Renderer::Renderer(ViewGraph& graph, QWidget* parent) : impl_(std::make_unique<Impl>(graph, parent)) {
    new AppearanceFollower(impl_->root, graph);
    // Actions asking which keys are held hear the keyboard's answer, mapped as shortcuts are.
    setHeldModifierKeysSource([] {
        const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
        EventModifiers mods = EventModifiers::none;
        if (held & Qt::ControlModifier) mods = mods | EventModifiers::command;
        if (held & Qt::ShiftModifier) mods = mods | EventModifiers::shift;
        if (held & Qt::AltModifier) mods = mods | EventModifiers::option;
        if (held & Qt::MetaModifier) mods = mods | EventModifiers::control;
        return mods;
    });
    render();
}
Renderer::~Renderer() = default;
QWidget* Renderer::widget() const { return impl_->root; }
void Renderer::render() { impl_->render(); }
QWidget* Renderer::widgetFor(const Node& node) const {
    auto it = impl_->entries.find(node.serial);
    return it == impl_->entries.end() ? nullptr : it->second.widget.data();
}
void Renderer::scrollTo(const AnyTag& id) {
    // A row the list has not realised is realised first, then shown like any other.
    if (impl_->graph.scrollListToRow(id)) impl_->render();
    auto matches = [&id](const Node& n) { return n.key.id == id || n.key.explicitId == id || n.tag() == id; };
    auto show = [](QWidget* target) {
        for (QWidget* p = target->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) {
                // Widgets a render just placed are shown by queued calls, and a layout leaves
                // hidden ones out: show them and lay the area out before measuring.
                QPointer<QWidget> kept = target;
                QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                if (!kept) return false;
                if (QLayout* l = area->widget() ? area->widget()->layout() : nullptr) l->activate();
                area->ensureWidgetVisible(target);
                return true;
            }
        return false;
    };
    // A list row: its frame, when the id is that of what is drawn or of a view around it in
    // the row (a ForEach's row is often a view of its own, drawn by what its body makes).
    for (auto& [key, e] : impl_->entries) {
        auto node = e.node.lock();
        if (!(key & Impl::rowBit) || !node || !e.widget) continue;
        for (const Node* n = node.get(); n && n->kind != Kind::list; n = n->parent)
            if (matches(*n)) {
                if (show(e.widget)) return;
                break;
            }
    }
    for (auto& [key, e] : impl_->entries) {
        auto node = e.node.lock();
        if (!node || !e.widget || (key & (Impl::columnBit | Impl::dialogBit | Impl::spaceBeforeBit | Impl::spaceAfterBit))) continue;
        if (matches(*node) && show(e.widget)) return;
    }
}

std::size_t Renderer::presentedDialogCount() const { return impl_->dialogs.size(); }
QWidget* Renderer::presentedDialog(std::size_t index) const {
    if (index >= impl_->dialogs.size()) return nullptr;
    auto it = impl_->entries.find(impl_->dialogs[index]);
    return it == impl_->entries.end() ? nullptr : it->second.dialog.data();
}

QColor paletteColor(const Color& color, const QPalette& palette) { return colorOf(color, palette); }

}  // namespace outside::ui::qt
