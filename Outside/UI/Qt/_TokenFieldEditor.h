// Shows a toolkit token field (the "tokenField" hint) in a view's widget and edits it: gives
// the field the widget's frame (and its window's origin on the screen), draws its tokens, its
// text, its selection or caret and the spinners its cells placed, and turns keys and clicks
// into the field's editing. Qt's GUI thread only.
#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "Outside/UI/TokenField.h"

class QColor;
class QPalette;
class QKeyEvent;

namespace outside::ui::qt {

// A colour of the view layer as the renderer draws it in `palette`.
QColor paletteColor(const Color& color, const QPalette& palette);

class TokenFieldEditor final : public QObject {
public:
    explicit TokenFieldEditor(QWidget* widget);
    ~TokenFieldEditor() override;
    void set(std::shared_ptr<TokenField> field);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followGeometry();
    void paint();
    // The editor's command for a key, or none for a key that types.
    static const char* selectorFor(const QKeyEvent& key);

    QWidget* widget_;
    // The window the field was last shown in, whose moves move the field on the screen.
    QPointer<QWidget> watchedWindow_;
    std::shared_ptr<TokenField> field_;
    QTimer spin_;
    int spinStep_ = 0;
    // A key the delegate took while shortcuts were asked about: its press is taken too.
    int takenKey_ = 0;
};

}  // namespace outside::ui::qt
