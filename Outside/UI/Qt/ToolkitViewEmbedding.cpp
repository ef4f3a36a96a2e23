/*
 * Keeps one QLineEdit inside a host widget in step with a SearchField. set() builds the edit for a
 * new field and gives the field a display handler that leads back to showField(), which copies
 * text and bezel into the edit. Typing goes the other way, from textEdited to typed_, and
 * eventFilter() turns the edit's focus events into focusChanged_ calls. Any other kind of view is
 * held but draws nothing.
 */
#include "Outside/UI/Qt/_ToolkitViewEmbedding.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QWidget>

#include "Outside/UI/SearchField.h"

namespace outside::ui::qt {

ToolkitViewEmbedder::ToolkitViewEmbedder(QWidget* widget, std::function<void(std::string)> typed, std::function<void(bool)> focusChanged)
    : QObject(widget), widget_(widget), typed_(std::move(typed)), focusChanged_(std::move(focusChanged)) {
    setObjectName("ToolkitViewEmbedder");
}

ToolkitViewEmbedder::~ToolkitViewEmbedder() {
    // The handler captures this, and the shared field may outlive the embedder, so it is taken off
    // here.
    if (field_) field_->setDisplayHandler({});
}

void ToolkitViewEmbedder::set(std::shared_ptr<View> view) {
    // The same view keeps its line edit, and with it the caret and the focus; only text and bezel
    // are refreshed.
    if (view == view_) {
        showField();
        return;
    }
    if (field_) field_->setDisplayHandler({});
    field_.reset();
    if (edit_) {
        widget_->setFocusProxy(nullptr);
        delete edit_.data();
    }
    view_ = std::move(view);
    field_ = std::dynamic_pointer_cast<SearchField>(view_);
    if (!field_) return;
    auto* edit = new QLineEdit(widget_);
    edit_ = edit;
    edit->setObjectName("ToolkitSearchField");
    edit->setClearButtonEnabled(true);
    edit->setGeometry(widget_->rect());
    widget_->setFocusProxy(edit);
    edit->installEventFilter(this);
    // Only the person's edits: a text the program sets is not reported back.
    QObject::connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (typed_) typed_(text.toStdString());
    });
    field_->setDisplayHandler([this] { showField(); });
    showField();
    edit->show();
}

void ToolkitViewEmbedder::showField() {
    if (!field_ || !edit_) return;
    const QString value = QString::fromStdString(field_->stringValue());
    // setText() moves the caret to the end and drops the undo history, so an equal text is left
    // alone.
    if (edit_->text() != value) edit_->setText(value);
    const bool rounded = field_->bezelStyle() == SearchField::BezelStyle::rounded;
    // The property remembers the bezel last styled. It is invalid on a new edit, so the first pass
    // sets the style sheet and later ones skip it until the bezel changes.
    const QVariant shown = edit_->property("bezelStyle");
    const int bezel = static_cast<int>(field_->bezelStyle());
    if (!shown.isValid() || shown.toInt() != bezel) {
        edit_->setProperty("bezelStyle", bezel);
        edit_->setStyleSheet(rounded ? QStringLiteral("QLineEdit { border: 1px solid palette(mid); border-radius: %1px; padding: 0 6px; }")
                                           .arg(int(SearchField::intrinsicHeight / 2))
                                     : QString());
    }
}

void ToolkitViewEmbedder::focus() {
    if (edit_ && !edit_->hasFocus()) edit_->setFocus();
}

bool ToolkitViewEmbedder::eventFilter(QObject* watched, QEvent* event) {
    if (edit_ && watched == edit_.data()) {
        if (event->type() == QEvent::FocusIn && focusChanged_) focusChanged_(true);
        if (event->type() == QEvent::FocusOut && focusChanged_) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) focusChanged_(false);
        }
        return false;
    }
    if (edit_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) edit_->setGeometry(widget_->rect());
    return false;
}

}  // namespace outside::ui::qt
