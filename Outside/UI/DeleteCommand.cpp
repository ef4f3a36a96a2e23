#include "Outside/UI/DeleteCommand.h"

#include <cstring>
#include <memory>

#include "Outside/UI/ElementData.h"
#include "Outside/UI/Node.h"
#include "Outside/UI/SearchField.h"
#include "Outside/UI/ViewRepresentable.h"
#include "Outside/UI/ViewGraph.h"

namespace outside::ui {

namespace {

struct DeleteCommandAction {
    std::function<void()> run;
};

// Readers care whether a command is there; which action it runs is read when it runs, so two
// published actions are the same value and a new closure at each evaluation re-evaluates no
// menu.
bool samePresence(const void*, const void*) { return true; }

// A text or password field, or a toolkit text control embedded in the content.
bool isField(const Node& node) {
    if (node.kind == Kind::textField || node.kind == Kind::secureField) return true;
    const EmbeddedToolkitView* embedded = toolkitViewEmbeddedBy(node);
    return embedded && dynamic_cast<const SearchField*>(embedded->view.get());
}

// A field with the focus takes the key; a field wrapped in views of its own (a search field)
// takes the focus on its wrapper.
bool fieldHasFocus(const Node* focused) {
    for (const Node* n = focused; n; n = n->children.size() == 1 ? n->children.front().get() : nullptr)
        if (isField(*n)) return true;
    return false;
}

}  // namespace

Element onDeleteCommand(Element content, std::function<void()> action) {
    if (!action) return content;
    return content.publishFocused(deleteCommandFocusedValueKey, std::make_shared<const DeleteCommandAction>(DeleteCommandAction{std::move(action)}),
                                  false, &samePresence);
}

std::function<void()> deleteCommandOf(const Node& node) {
    for (const Modifier& m : node.modifiers()) {
        if (m.kind != ModKind::focusedValue) continue;
        const auto& entry = m.as<FocusedValueEntry>();
        if (!entry.scene && std::strcmp(entry.key, deleteCommandFocusedValueKey) == 0 && entry.value)
            return static_cast<const DeleteCommandAction*>(entry.value.get())->run;
    }
    return {};
}

std::function<void()> focusedDeleteCommand(const ViewGraph& graph) {
    const auto focused = graph.focusedNode();
    if (!focused || fieldHasFocus(focused.get())) return {};
    for (const Node* n = focused.get(); n; n = n->parent)
        if (auto command = deleteCommandOf(*n)) return command;
    return {};
}

bool deleteCommandIsPublished(ViewGraph& graph, Node& reader) {
    return graph.focusedValue(deleteCommandFocusedValueKey, &reader) != nullptr;
}

}  // namespace outside::ui
