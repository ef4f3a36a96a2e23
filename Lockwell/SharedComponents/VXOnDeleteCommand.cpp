#include "Lockwell/SharedComponents/VXOnDeleteCommand.h"

#include <memory>

#include "Outside/UI/Node.h"
#include "Outside/UI/ViewGraph.h"

using namespace outside::ui;

namespace {

// Whether the Delete key belongs to the view at `owner` with the window's focus at `focused`.
bool deleteKeyReaches(const Node* focused, const Node* owner) {
    if (!focused) return true;
    // A field wrapped in views of its own (a search field) takes the focus on its wrapper.
    for (const Node* n = focused; n; n = n->children.size() == 1 ? n->children.front().get() : nullptr)
        if (n->kind == Kind::textField || n->kind == Kind::secureField) return false;
    for (const Node* n = focused; n; n = n->parent)
        if (n == owner) return true;
    return false;
}

}  // namespace

Element VXOnDeleteCommand::body(Context& cx) const {
    if (!action) return content;
    ViewGraph* graph = &cx.graph();
    std::weak_ptr<Node> owner = cx.node().self();
    auto run = [graph, owner, action = action] {
        const auto self = owner.lock();
        if (!self || !self->isAlive()) return;
        if (deleteKeyReaches(graph->focusedNode().get(), self.get())) action();
    };
    // The key's handler takes no room and draws nothing.
    return content.background(Button("", std::move(run))
                                  .keyboardShortcut({"delete", EventModifiers::none})
                                  .frame(0, 0)
                                  .opacity(0)
                                  .accessibilityIdentifier("VXOnDeleteCommand"));
}
