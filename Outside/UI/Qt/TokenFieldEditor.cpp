/*
 * Connects a toolkit token field to a Qt widget by filtering the widget's events. Show, move and
 * resize events copy the widget's geometry into the field, key, mouse and input method events
 * become field commands, text or caret placement, and paint events draw the field. Changes come
 * back through the field's display handler, which schedules a repaint. Layout and drawing both
 * depend on the text measure installed here at start-up and on the frame last copied into the
 * field.
 */
#include "Outside/UI/Qt/_TokenFieldEditor.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace outside::ui::qt {

namespace {

QRectF rectOf(const ViewRect& r) { return QRectF(r.x, r.y, r.width, r.height); }

// The field's text in the application's font, which the field is drawn in.
[[maybe_unused]] const bool measureInstalled = [] {
    // Registered while static objects are initialised, so the measure is in place before a window
    // exists. Until there is a GUI application no font can be measured, and each text gets a zero
    // size.
    setTokenTextMeasure([](const std::string& text) {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return LayoutSize{};
        const QFontMetricsF metrics(QApplication::font());
        return LayoutSize{metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
    });
    return true;
}();

// Lets the field draw through Qt without knowing of it. It keeps references to the painter and the
// palette, so both must outlive it; paint() holds all of them on its stack.
class WidgetTokenPainter final : public TokenPainter {
public:
    WidgetTokenPainter(QPainter& painter, const QPalette& palette) : painter_(painter), palette_(palette) {}
    void fillRoundedRect(const ViewRect& rect, double radius, Color color, double opacity) override {
        QColor fill = paletteColor(color, palette_);
        // The opacity scales the alpha the palette colour already has: a colour of alpha 0.5 drawn
        // at opacity 0.5 ends at 0.25.
        fill.setAlphaF(fill.alphaF() * std::clamp(opacity, 0.0, 1.0));
        QPainterPath path;
        path.addRoundedRect(rectOf(rect), radius, radius);
        painter_.fillPath(path, fill);
    }
    void drawText(const ViewRect& rect, const std::string& text, Color color) override {
        painter_.setPen(paletteColor(color, palette_));
        painter_.drawText(rectOf(rect), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(text));
    }

private:
    QPainter& painter_;
    const QPalette& palette_;
};

}  // namespace

// The widget is also the QObject parent, so it deletes the editor with itself. No event filter is
// installed on the widget here; eventFilter() sees its events only once one is.
TokenFieldEditor::TokenFieldEditor(QWidget* widget) : QObject(widget), widget_(widget) {
    setObjectName("TokenFieldEditor");
    widget_->setFocusPolicy(Qt::StrongFocus);
    widget_->setAttribute(Qt::WA_InputMethodEnabled);
    widget_->setCursor(Qt::IBeamCursor);
    // Twelve steps of 80 ms make one turn of the spinner in 960 ms. The timer does not run yet;
    // paint() starts and stops it.
    spin_.setInterval(80);
    QObject::connect(&spin_, &QTimer::timeout, this, [this] {
        spinStep_ = (spinStep_ + 1) % 12;
        widget_->update();
    });
}

TokenFieldEditor::~TokenFieldEditor() {
    // The handler captures this editor, and the shared field may outlive it, so a later change
    // would call into a destroyed object.
    if (field_) field_->setDisplayHandler({});
}

// Null is accepted and detaches the editor, after which eventFilter() lets events pass. The old
// field loses its handler before it is let go, as others may still hold it and change it.
void TokenFieldEditor::set(std::shared_ptr<TokenField> field) {
    if (field == field_) return;
    if (field_) field_->setDisplayHandler({});
    field_ = std::move(field);
    if (field_) {
        field_->setDisplayHandler([this] { widget_->update(); });
        followGeometry();
    }
    widget_->update();
}

// Qt measures y downwards from the top, the field upwards from the bottom. In a window 80 high, a
// widget 40 high at y = 10 gets y = 80 - 10 - 40 = 30.
void TokenFieldEditor::followGeometry() {
    if (!field_) return;
    QWidget* window = widget_->window();
    const QPoint inWindow = widget_->mapTo(window, QPoint(0, 0));
    // The field's frame in its window and the window's origin on the screen, both with the
    // vertical axis pointing up.
    field_->frame = {double(inWindow.x()), double(window->height() - inWindow.y() - widget_->height()), double(widget_->width()),
                     double(widget_->height())};
    if (field_->window) {
        // The window's content area and its screen in the desktop's coordinates, whose origin is
        // the bottom left of the primary screen.
        const QScreen* primary = QGuiApplication::primaryScreen();
        const double desktopHeight = primary ? primary->geometry().height() : 0;
        // The same flip against the primary screen's height: on a desktop 1080 high, a window 80
        // high at y = 170 gets 1080 - 170 - 80 = 830.
        const auto upwards = [desktopHeight](const QRect& rect) {
            return ViewRect{double(rect.x()), desktopHeight - rect.y() - rect.height(), double(rect.width()), double(rect.height())};
        };
        field_->window->frame = upwards(window->geometry());
        // Cleared first, so a window that is not visible is left with no screen instead of its
        // last one.
        field_->window->screen.reset();
        if (window->isVisible())
            if (const QScreen* screen = window->screen()) field_->window->screen = Screen{upwards(screen->geometry())};
    }
}

// Null means the key is no command, and the caller then treats it as text or leaves it alone.
// Modifiers are not looked at here.
const char* TokenFieldEditor::selectorFor(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Up: return "moveUp:";
        case Qt::Key_Down: return "moveDown:";
        case Qt::Key_Left: return "moveLeft:";
        case Qt::Key_Right: return "moveRight:";
        case Qt::Key_Escape: return "cancelOperation:";
        case Qt::Key_Return:
        case Qt::Key_Enter: return "insertNewline:";
        case Qt::Key_Backspace: return "deleteBackward:";
        default: return nullptr;
    }
}

// Returning true ends the event here; false passes it on to the widget or window it was meant for.
bool TokenFieldEditor::eventFilter(QObject* watched, QEvent* event) {
    if (!field_) return false;
    if (watched != widget_) {
        // The window moved or changed its size: where the field stands on the screen changed.
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) followGeometry();
        return false;
    }
    switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
            // Moving the window sends the widget no event of its own, so the window is filtered
            // too. This is checked again on each of these events because the widget may have been
            // put into another window; a widget that is its own window needs no second filter.
            if (QWidget* window = widget_->window(); window != widget_ && window != watchedWindow_) {
                if (watchedWindow_) watchedWindow_->removeEventFilter(this);
                watchedWindow_ = window;
                window->installEventFilter(this);
            }
            followGeometry();
            return false;
        case QEvent::Paint:
            paint();
            return false;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            widget_->update();
            return false;
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            widget_->setFocus(Qt::MouseFocusReason);
            field_->placeCaret(mouse->position().x(), mouse->position().y());
            return true;
        }
        // Qt sends this before the KeyPress of the same stroke, and accepting it makes that
        // KeyPress follow. The command has already run by then, so the key is remembered for the
        // KeyPress case to swallow; otherwise one Return would act twice.
        case QEvent::ShortcutOverride: {
            // Return, Escape and the arrows go to the field (and through it to its delegate)
            // before any shortcut of the window; what neither takes stays a shortcut.
            auto* key = static_cast<QKeyEvent*>(event);
            const char* selector = selectorFor(*key);
            if (!selector || key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return false;
            if (field_->doCommand(selector)) {
                takenKey_ = key->key();
                event->accept();
                return true;
            }
            return false;
        }
        case QEvent::InputMethod: {
            // Text an input method composed arrives whole.
            const QString committed = static_cast<QInputMethodEvent*>(event)->commitString();
            // Events that only update the text being composed have an empty commit string and
            // insert nothing.
            if (!committed.isEmpty()) field_->insertText(committed.toStdString());
            return true;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // The record is cleared by whichever key press comes next, so it can swallow at most
            // one, and a different key is still handled normally.
            if (takenKey_) {
                const bool taken = key->key() == takenKey_;
                takenKey_ = 0;
                if (taken) return true;
            }
            if (const char* selector = selectorFor(*key)) return field_->doCommand(selector);
            const QString text = key->text();
            // Control characters such as a tab, and Ctrl or Meta combinations, are not typed but
            // left to Qt. Shift and Alt pass, since they can produce printable text.
            if (text.isEmpty() || !text.at(0).isPrint() || key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
            field_->insertText(text.toStdString());
            return true;
        }
        default:
            return false;
    }
}

void TokenFieldEditor::paint() {
    QPainter p(widget_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(QApplication::font());
    const QPalette& palette = widget_->palette();
    // Uses the width followGeometry() stored. The selection and the caret below are both placed
    // from this one layout.
    const auto placed = field_->layOut(field_->frame.width);
    const auto selection = field_->selectedRange();
    const double lineHeight = QFontMetricsF(QApplication::font()).height();
    // The selection behind what it holds.
    if (selection.length > 0)
        for (const auto& piece : placed)
            if (piece.position >= selection.location && piece.position < selection.location + selection.length)
                p.fillRect(rectOf(piece.frame), palette.color(QPalette::Highlight));
    WidgetTokenPainter painter(p, palette);
    field_->draw(painter);
    // The spinners the cells placed as they drew.
    bool spinning = false;
    // Has to come after draw(), which is what gives the indicators their frames.
    for (const auto& view : field_->subviews) {
        const auto* indicator = dynamic_cast<const ProgressIndicator*>(view.get());
        if (!indicator || indicator->isHidden) continue;
        spinning = spinning || indicator->isAnimating();
        const QRectF box = rectOf(indicator->frame).adjusted(1, 1, -1, -1);
        QColor ink = palette.color(QPalette::WindowText);
        ink.setAlphaF(0.6);
        p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, with negative angles clockwise. At step 3 the
        // arc starts at -3 * 30 * 16 = -1440, a quarter turn clockwise, and spans 270 degrees.
        p.drawArc(box, -spinStep_ * 30 * 16, 270 * 16);
    }
    // Started only when idle, because starting a running timer begins its interval again and every
    // repaint would delay the next step.
    if (spinning && !spin_.isActive()) spin_.start();
    if (!spinning) spin_.stop();
    // The caret while the field has the focus.
    if (selection.length == 0 && widget_->hasFocus()) {
        // With no piece beside the caret, as in an empty field, it stands at the leading edge: x =
        // 0, or one unit inside the right edge when the text runs right to left.
        double x = field_->rightToLeft ? field_->frame.width - 1 : 0, y = 0, height = lineHeight;
        for (const auto& piece : placed) {
            const bool before = piece.position == selection.location, after = piece.position + 1 == selection.location;
            if (!before && !after) continue;
            // The caret goes to the left edge of the piece after it, or the right edge of the
            // piece before it; right-to-left text swaps the two.
            const bool leftEdge = before != field_->rightToLeft;
            x = leftEdge ? piece.frame.x : piece.frame.x + piece.frame.width;
            height = std::max(piece.frame.height, lineHeight);
            // Centres the caret on the piece: for a piece 12 high at y = 4 and a line height of
            // 16, y = 4 + 6 - 8 = 2.
            y = piece.frame.y + piece.frame.height / 2 - height / 2;
            // The piece after the caret wins over the one before it, so between two lines the
            // caret shows at the start of the lower one.
            if (before) break;
        }
        p.setPen(QPen(palette.color(QPalette::Text), 1));
        p.drawLine(QPointF(x + 0.5, y), QPointF(x + 0.5, y + height));
    }
}

}  // namespace outside::ui::qt
