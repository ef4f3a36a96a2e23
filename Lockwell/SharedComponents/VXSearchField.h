// The search field the password manager's lists put above their rows: the toolkit's search
// field with the rounded bezel, embedded in the list's content and kept in step with the
// embedding view's text. Every update gives the field the bound text as its string value (a
// text set from outside replaces the field's contents and is not reported back as typed);
// what the person types reaches the coordinator, the field's delegate, which writes it into
// the binding of the latest view value at every change.
//
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "Outside/UI/SearchField.h"
#include "Outside/UI/UI.h"
#include "Outside/UI/ViewRepresentable.h"

struct VXSearchField {
    outside::ui::Binding<std::string> text;

    // The field's delegate, kept with the view's identity.
    class Coordinator;
    using ToolkitView = outside::ui::SearchField;

    std::shared_ptr<Coordinator> makeCoordinator() const;
    std::shared_ptr<outside::ui::SearchField> makeToolkitView(outside::ui::ToolkitViewContext<Coordinator>& context) const;
    void updateToolkitView(outside::ui::SearchField& field, outside::ui::ToolkitViewContext<Coordinator>& context) const;

    // The field embedded in the content, found by its identifier "VXSearchField".
    outside::ui::Element body(outside::ui::Context& cx) const;
};

class VXSearchField::Coordinator : public outside::ui::ControlTextEditingDelegate {
public:
    explicit Coordinator(VXSearchField searchField) : searchField(std::move(searchField)) {}
    // The latest view value, replaced at every update.
    VXSearchField searchField;
    // Writes the typed text of the search field that sent it into `searchField`'s binding; a
    // notification of no search field is ignored.
    void controlTextDidChange(const outside::ui::ControlNotification& notification) override;
};
