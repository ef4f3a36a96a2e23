// Draws a toolkit view embedded in declarative content (the "toolkitView" hint) inside the
// widget of its element, filling it: a search field is the desktop's line edit with a clear
// button, rounded when its bezel is, showing the field's string value whenever the program sets
// it; what the person types is handed to `typed`, which passes it to the field as typing (and so
// to its delegate), and `focusChanged` hears the control take and lose the keyboard focus (kept
// while its window is in the back or a menu is open). Qt's GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>

#include "Outside/UI/View.h"

class QLineEdit;
class QWidget;

namespace outside::ui {
class SearchField;
}

namespace outside::ui::qt {

class ToolkitViewEmbedder final : public QObject {
public:
    ToolkitViewEmbedder(QWidget* widget, std::function<void(std::string)> typed, std::function<void(bool)> focusChanged);
    ~ToolkitViewEmbedder() override;

    // The view to draw (none: nothing); the same view again shows what it holds now.
    void set(std::shared_ptr<View> view);
    // Gives the drawn control the keyboard focus.
    void focus();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showField();

    QWidget* widget_;
    std::function<void(std::string)> typed_;
    std::function<void(bool)> focusChanged_;
    std::shared_ptr<View> view_;
    std::shared_ptr<SearchField> field_;
    QPointer<QLineEdit> edit_;
};

}  // namespace outside::ui::qt
