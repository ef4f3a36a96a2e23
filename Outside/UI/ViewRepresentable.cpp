/*
 * Embeds a toolkit view as an empty ZStack that carries it in a style hint, and finds that hint
 * again on a node or in its subtree. The hint's name and value type are all that joins the two
 * sides, so they must change together.
 */
#include "Outside/UI/ViewRepresentable.h"

#include "Outside/UI/ElementData.h"
#include "Outside/UI/Node.h"
#include "Outside/UI/SearchField.h"

namespace outside::ui {

Element embeddedToolkitView(std::shared_ptr<View> view) {
    Frame frame;
    frame.maxWidth = Frame::infinity;
    // A null view fails this cast as well and gets the flexible height.
    if (dynamic_cast<const SearchField*>(view.get())) {
        frame.height = SearchField::intrinsicHeight;
    } else {
        frame.maxHeight = Frame::infinity;
    }
    return ZStack({}).frame(frame).style("toolkitView", EmbeddedToolkitView{std::move(view)});
}

const EmbeddedToolkitView* toolkitViewEmbeddedBy(const Node& node) {
    for (const Modifier& m : node.modifiers())
        if (m.kind == ModKind::style && std::string_view(m.as<StyleHint>().name) == "toolkitView")
            if (const auto* embedded = m.as<StyleHint>().value.get<EmbeddedToolkitView>()) return embedded;
    return nullptr;
}

const EmbeddedToolkitView* embeddedToolkitViewIn(const Node& node) {
    if (const EmbeddedToolkitView* own = toolkitViewEmbeddedBy(node)) return own;
    for (const auto& child : node.children)
        if (child)
            if (const EmbeddedToolkitView* found = embeddedToolkitViewIn(*child)) return found;
    return nullptr;
}

}  // namespace outside::ui
