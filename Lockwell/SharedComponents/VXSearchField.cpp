/*
 * Carries text both ways between a toolkit search field and a binding. The coordinator is set as
 * delegate when the field is made, each update pushes the bound text in, and edits return through
 * controlTextDidChange.
 */
#include "Lockwell/SharedComponents/VXSearchField.h"

using namespace outside::ui;

void VXSearchField::Coordinator::controlTextDidChange(const ControlNotification& notification) {
    const auto field = std::dynamic_pointer_cast<SearchField>(notification.object);
    if (!field) return;
    searchField.text.set(field->stringValue());
}

std::shared_ptr<VXSearchField::Coordinator> VXSearchField::makeCoordinator() const { return std::make_shared<Coordinator>(*this); }

std::shared_ptr<SearchField> VXSearchField::makeToolkitView(ToolkitViewContext<Coordinator>& context) const {
    auto field = SearchField::searchFieldWithString("");
    field->setDelegate(context.coordinator);
    field->setBezelStyle(SearchField::BezelStyle::rounded);
    return field;
}

void VXSearchField::updateToolkitView(SearchField& field, ToolkitViewContext<Coordinator>& context) const {
    field.setStringValue(text.get());
    // The coordinator holds a copy of the view; without this, edits would go through an earlier
    // view's binding.
    context.coordinator->searchField = *this;
}

Element VXSearchField::body(Context&) const { return representToolkitView(*this).accessibilityIdentifier("VXSearchField"); }
