// Toolkit views in declarative content. A view value that represents a toolkit view names the
// view's type (`ToolkitView`) and a coordinator type of its own (`Coordinator`, a reference type
// that may act as the toolkit view's delegate) and answers three calls:
//
//   std::shared_ptr<Coordinator> makeCoordinator() const;
//   std::shared_ptr<ToolkitView> makeToolkitView(ToolkitViewContext<Coordinator>& context) const;
//   void updateToolkitView(ToolkitView& view, ToolkitViewContext<Coordinator>& context) const;
//
// `representToolkitView(value)` is its element. Where it first appears the coordinator is made,
// then the toolkit view (with the coordinator in the context); both are kept for as long as the
// element keeps its identity, and every evaluation (the first included) then calls
// `updateToolkitView` with the value of that evaluation. The toolkit view is shown filling the
// room it is given across, at its own height where it has one (a search field's), else filling
// that too: the Qt renderer draws it with the desktop's control of its kind, and the inspector
// types into a text control as the person would.
//
// Main queue only.
#pragma once

#include <concepts>
#include <memory>

#include "Outside/UI/Context.h"
#include "Outside/UI/Element.h"
#include "Outside/UI/View.h"
#include "Outside/UI/Views.h"

namespace outside::ui {

template <class Coordinator>
struct ToolkitViewContext {
    std::shared_ptr<Coordinator> coordinator;
};

template <class V>
concept ToolkitViewRepresentable = std::copy_constructible<V> && requires(const V& v, ToolkitViewContext<typename V::Coordinator>& context,
                                                                           typename V::ToolkitView& view) {
    requires std::derived_from<typename V::ToolkitView, View>;
    { v.makeCoordinator() } -> std::convertible_to<std::shared_ptr<typename V::Coordinator>>;
    { v.makeToolkitView(context) } -> std::convertible_to<std::shared_ptr<typename V::ToolkitView>>;
    v.updateToolkitView(view, context);
};

// The "toolkitView" hint of the element that shows an embedded toolkit view (compared by
// identity).
struct EmbeddedToolkitView {
    std::shared_ptr<View> view;
    bool operator==(const EmbeddedToolkitView&) const = default;
};

// Shows `view` as described above.
Element embeddedToolkitView(std::shared_ptr<View> view);

// The toolkit view `node` itself embeds; null when it embeds none.
const EmbeddedToolkitView* toolkitViewEmbeddedBy(const Node& node);
// The toolkit view embedded at or inside `node`, the first depth first; null without one.
const EmbeddedToolkitView* embeddedToolkitViewIn(const Node& node);

namespace detail {
template <ToolkitViewRepresentable V>
struct ToolkitViewRepresentation {
    V represented;

    Element body(Context& cx) const {
        using Coordinator = typename V::Coordinator;
        using ToolkitView = typename V::ToolkitView;
        auto coordinator = cx.lazyState<std::shared_ptr<Coordinator>>("coordinator", [this] { return represented.makeCoordinator(); });
        ToolkitViewContext<Coordinator> context{coordinator.get()};
        auto view = cx.lazyState<std::shared_ptr<ToolkitView>>("toolkitView", [&] { return represented.makeToolkitView(context); });
        if (!view.get()) return EmptyView();
        represented.updateToolkitView(*view.get(), context);
        return embeddedToolkitView(view.get());
    }
};
}  // namespace detail

template <ToolkitViewRepresentable V>
Element representToolkitView(V value) {
    return Element(detail::ToolkitViewRepresentation<V>{std::move(value)});
}

}  // namespace outside::ui
