/*
 * Keeps two routes for a change apart: the program's setters call the display handler, while typed
 * text goes to the delegate.
 */
#include "Outside/UI/SearchField.h"

namespace outside::ui {

std::shared_ptr<SearchField> SearchField::searchFieldWithString(std::string stringValue) {
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<SearchField> field(new SearchField());
    field->stringValue_ = std::move(stringValue);
    return field;
}

void SearchField::setStringValue(std::string value) {
    if (value == stringValue_) return;
    stringValue_ = std::move(value);
    displayChanged();
}

void SearchField::setBezelStyle(BezelStyle style) {
    if (style == bezelStyle_) return;
    bezelStyle_ = style;
    displayChanged();
}

void SearchField::textDidChange(std::string text) {
    if (text == stringValue_) return;
    // Stored before the delegate is told, so reading the field from the notification gives the new
    // text.
    stringValue_ = std::move(text);
    if (auto delegate = delegate_.lock())
        delegate->controlTextDidChange(ControlNotification{std::string(kControlTextDidChangeNotification), shared_from_this()});
}

}  // namespace outside::ui
