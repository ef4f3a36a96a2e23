/*
 * Drives a live view graph in place of a person: it builds the graph from a root element, finds
 * nodes in it and works them through the closures and bindings they carry. The Inspector owns the
 * graph and the record of requests, and hands out NodeRef values that pair the graph with one
 * node. The Inspector's searches update the graph before they look. An action on a NodeRef checks
 * that the node can take it, copies the closure or binding out of the node, runs it and updates
 * the graph. The copy matters because running it may rebuild the very node it came from.
 */
#include "Outside/UI/Inspector.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "Outside/UI/DeleteCommand.h"
#include "Outside/UI/SearchField.h"
#include "Outside/UI/ViewRepresentable.h"

namespace outside::ui {

// Shared between the Inspector and the closures it puts in the environment. Those hold it weakly,
// so an action kept longer than the Inspector still reaches the handler it wraps and merely
// records nothing.
struct Inspector::Records {
    std::vector<WindowRequest> windows;
    std::vector<std::string> urls;
    std::vector<ScrollRequest> scrolls;
    int dismisses = 0;
};

namespace {

// The search field embedded at or inside `node`, if the toolkit view there is one.
std::shared_ptr<SearchField> embeddedSearchField(const Node& node) {
    const EmbeddedToolkitView* embedded = embeddedToolkitViewIn(node);
    // A toolkit view of another type fails the cast and gives null, so callers test once for both
    // "no view" and "not a search field".
    return embedded ? std::dynamic_pointer_cast<SearchField>(embedded->view) : nullptr;
}

// Searches pass over context menus and swipe actions, so looking for a row's text does not land on
// a menu item of the same name. Their nodes are reached through NodeRef::slot instead.
bool searchable(Slot s) {
    return s != Slot::contextMenu && s != Slot::swipeLeading && s != Slot::swipeTrailing;
}

// Depth-first, content before attachments, presentations included.
const std::shared_ptr<Node>* findIn(const std::shared_ptr<Node>& n, const std::function<bool(const Node&)>& pred) {
    // The result points at the shared pointer inside the tree, not at a copy. It holds only until
    // the tree changes, so callers copy it before the next graph update.
    if (pred(*n)) return &n;
    for (const auto& c : n->children)
        if (auto* f = findIn(c, pred)) return f;
    for (const auto& a : n->attachments)
        if (searchable(a.slot))
            for (const auto& c : a.nodes)
                if (auto* f = findIn(c, pred)) return f;
    return nullptr;
}

// Visits nodes in the same order as findIn but goes on past a match, so matches nested in other
// matches are listed too, the outer one first. presented() relies on that order when it takes the
// last entry.
void collect(const std::shared_ptr<Node>& n, const std::function<bool(const Node&)>& pred,
             std::vector<std::shared_ptr<Node>>& out) {
    if (pred(*n)) out.push_back(n);
    for (const auto& c : n->children) collect(c, pred, out);
    for (const auto& a : n->attachments)
        if (searchable(a.slot))
            for (const auto& c : a.nodes) collect(c, pred, out);
}

// Whether a list has rows that are not realised now.
bool hasUnrealisedRows(const Node& container) {
    // Sections and groups are entered because rows may sit inside them at any depth; other
    // children are judged only by their own isPartlyRealised().
    for (const auto& c : container.children) {
        if (!c) continue;
        if (c->isPartlyRealised()) return true;
        if ((c->kind == Kind::section || c->kind == Kind::group) && hasUnrealisedRows(*c)) return true;
    }
    return false;
}

// Whether a lazy grid has cells that are not built now.
bool hasUnbuiltCells(const Node& grid) {
    // Compares the nodes built with the children the element describes: 100 described and 20 built
    // means cells are missing. A grid without an element counts as incomplete, so it gets searched
    // by scrolling. Sections directly under the grid are measured the same way.
    if (!grid.element || grid.children.size() < grid.element->children.size()) return true;
    for (const auto& c : grid.children)
        if (c && c->kind == Kind::section && c->element && c->children.size() < c->element->children.size()) return true;
    return false;
}

// Finds in `n` as a person looks for a row: among what is realised, then through the rows of
// each list that realises only those in view, a page at a time. The list stays where the row
// was found (so the node stays alive), or goes back to where it was.
std::shared_ptr<Node> findScrolling(ViewGraph* graph, const std::shared_ptr<Node>& n,
                                    const std::function<bool(const Node&)>& pred) {
    // What is already realised is searched first, so an ordinary match costs no update and moves
    // no list.
    if (auto* f = findIn(n, pred)) return *f;
    if (!graph) return nullptr;
    // The lists are gathered before the first scroll, since each update may change the tree. The
    // shared pointers keep the nodes' memory valid meanwhile, and isAlive() is asked again before
    // a list is used.
    std::vector<std::shared_ptr<Node>> lists;
    collect(n, [](const Node& x) {
        return x.visibleRowCount() && ((x.kind == Kind::list && hasUnrealisedRows(x)) || (x.lazyGridColumns() && hasUnbuiltCells(x)));
    }, lists);
    for (auto& list : lists) {
        if (!list->isAlive() || !list->visibleRowCount()) continue;
        const std::size_t first = list->firstVisibleRow();
        const std::size_t visible = *list->visibleRowCount();
        // With 25 rows and 10 visible, the pages start at 0, 10 and 20. The step is at least 1, or
        // a list showing no rows would loop forever. The row count is read anew for each page
        // because an update may change it.
        for (std::size_t at = 0; at < list->listRowCount() && list->isAlive(); at += std::max<std::size_t>(visible, 1)) {
            graph->setListViewport(*list, at, visible);
            graph->update();
            // An update can remove the node the search started from, and then there is nothing
            // left to search or restore.
            if (!n->isAlive()) return nullptr;
            if (auto* f = findIn(n, pred)) return *f;
        }
        // Reached only when no page held a match. The list goes back to its first row before the
        // next list is tried, so a failed search leaves the viewports as they were.
        if (list->isAlive()) {
            graph->setListViewport(*list, first, visible);
            graph->update();
        }
    }
    return nullptr;
}

// The attachment of its parent that holds this node, if any.
const Node::Attachment* holdingAttachment(const Node& n) {
    // Compares nodes by address and looks only at the direct parent, so an ordinary child gives
    // null. The pointer leads into the parent's attachments and must not be kept across an update.
    if (!n.parent) return nullptr;
    for (const auto& a : n.parent->attachments)
        for (const auto& c : a.nodes)
            if (c.get() == &n) return &a;
    return nullptr;
}

// The nearest match at or above `n`; the node itself is tried first.
template <class F>
Node* upTo(Node* n, F pred) {
    for (; n; n = n->parent)
        if (pred(*n)) return n;
    return nullptr;
}

bool isTextKind(Kind k) { return k == Kind::text || k == Kind::label; }

// A view and the single view its body makes are one thing on screen: menus, actions and
// identifiers set at either level belong to both. The outermost node of such a chain:
Node* chainTop(Node* n) {
    // Climbs only while the parent is a view or group with a single child and no label. From a
    // text in a group in a view the result is the view; if the group has two children, it is the
    // text itself.
    while (n->parent && n->parent->children.size() == 1 && n->parent->attachment(Slot::label) == nullptr &&
           (n->parent->kind == Kind::view || n->parent->kind == Kind::group))
        n = n->parent;
    return n;
}

}  // namespace

Inspector::Inspector(Element root, EnvironmentValues environment) : records_(std::make_shared<Records>()) {
    // Requests are recorded, then handed to whatever handled them in the given environment
    // (an app host opening real windows), if anything.
    std::weak_ptr<Records> weak = records_;
    // The handlers are read before they are replaced, because each new closure calls the one whose
    // place it takes.
    const OpenWindowAction openWindow = environment.get(env::openWindow);
    const OpenURLAction openURL = environment.get(env::openURL);
    const DismissAction dismiss = environment.get(env::dismiss);
    const auto scrollTo = environment.get(env::scrollTo);
    environment = environment
                      .with(env::scrollTo, std::function<void(const AnyTag&, std::optional<Alignment>)>(
                                               [weak, scrollTo](const AnyTag& id, std::optional<Alignment> anchor) {
                                                   if (auto r = weak.lock()) r->scrolls.push_back({id, anchor});
                                                   // An empty std::function throws when called, so the
                                                   // forwarding is tested first.
                                                   if (scrollTo) scrollTo(id, anchor);
                                               }))
                      .with(env::openWindow, OpenWindowAction{[weak, openWindow](const std::string& id, const std::string& value) {
                          if (auto r = weak.lock()) r->windows.push_back({id, value});
                          openWindow(id, value);
                      }})
                      .with(env::openURL, OpenURLAction{[weak, openURL](const std::string& url) {
                          if (auto r = weak.lock()) r->urls.push_back(url);
                          openURL(url);
                      }})
                      .with(env::dismiss, DismissAction{[weak, dismiss] {
                          if (auto r = weak.lock()) ++r->dismisses;
                          dismiss();
                      }});
    // The environment goes in with the recorders already set, so requests made during the first
    // update are recorded too.
    graph_ = std::make_unique<ViewGraph>(std::move(root), std::move(environment));
    graph_->update();
}

Inspector::~Inspector() = default;

std::size_t Inspector::update() { return graph_->update(); }

NodeRef Inspector::root() {
    graph_->update();
    return NodeRef(graph_.get(), graph_->root());
}

// Gives one of two things: the first node of the presented content, or the presenting node when
// that content is empty. A caller that needs the attachment has to tell them apart, as
// presentationOf does. With nothing presented the reference is empty.
NodeRef Inspector::presented(Slot slot) {
    graph_->update();
    if (!graph_->root()) return {};
    std::vector<std::shared_ptr<Node>> holders;
    collect(graph_->root(), [slot](const Node& n) { return n.attachment(slot) != nullptr; }, holders);
    if (holders.empty()) return {};
    // The last found is the innermost (a sheet presented from within a sheet).
    const Node::Attachment* a = holders.back()->attachment(slot);
    if (a->nodes.empty()) {
        // An alert without buttons still shows; answer with its holder so it can be dismissed.
        return NodeRef(graph_.get(), holders.back());
    }
    return NodeRef(graph_.get(), a->nodes.front());
}

NodeRef Inspector::sheet() { return presented(Slot::sheet); }
NodeRef Inspector::alert() { return presented(Slot::alert); }
NodeRef Inspector::confirmationDialog() { return presented(Slot::confirmationDialog); }
NodeRef Inspector::popover() { return presented(Slot::popover); }

std::optional<PopoverOptions> Inspector::popoverOptions() {
    NodeRef shown = presented(Slot::popover);
    if (!shown) return std::nullopt;
    const Node::Attachment* a = holdingAttachment(shown.node());
    if (!a) a = shown->attachment(Slot::popover);
    if (!a || !a->presentation) return std::nullopt;
    return a->presentation->popover;
}

NodeRef Inspector::childWindow() { return presented(Slot::childWindow); }

std::optional<ChildWindowFrame> Inspector::childWindowFrame() {
    NodeRef shown = presented(Slot::childWindow);
    if (!shown) return std::nullopt;
    const Node::Attachment* a = holdingAttachment(shown.node());
    if (!a || !a->presentation) return std::nullopt;
    return a->presentation->childWindow;
}

// The presentation `shown` stands for: the one holding it (a presented button), else, for one
// without buttons of its own, its presenter's (which may itself sit in a toolbar or menu).
static const Node::Attachment* presentationOf(const NodeRef& shown, Slot slot) {
    const Node::Attachment* a = holdingAttachment(shown.node());
    return a && a->slot == slot ? a : shown->attachment(slot);
}

std::string Inspector::alertTitle() {
    // Alerts are tried before confirmation dialogs, so with both showing the alert's title is
    // given. An empty string means either that nothing is shown or that the title is empty.
    for (Slot s : {Slot::alert, Slot::confirmationDialog}) {
        NodeRef r = presented(s);
        if (!r) continue;
        const Node::Attachment* a = presentationOf(r, s);
        if (a && a->presentation) return a->presentation->title;
    }
    return {};
}

std::optional<std::string> Inspector::alertIcon() {
    for (Slot s : {Slot::alert, Slot::confirmationDialog}) {
        NodeRef r = presented(s);
        if (!r) continue;
        // The presenting node: the parent of a presented button, else the holder itself.
        const Node::Attachment* held = holdingAttachment(r.node());
        // Dereferencing the parent is sound here: holdingAttachment gives null for a node without
        // one, and the other branch is then taken.
        const Node& holder = held && held->slot == s ? *r->parent : r.node();
        // The first presentation found ends the search, even when its presenter has no icon set.
        return holder.env.get(env::dialogIcon);
    }
    return std::nullopt;
}

bool Inspector::shortcut(const KeyboardShortcut& shortcut) {
    graph_->update();
    if (!graph_->root()) return false;
    std::vector<std::shared_ptr<Node>> found;
    collect(graph_->root(), [&](const Node& n) {
        const Modifier* m = n.modifier(ModKind::shortcut);
        return m && m->as<KeyboardShortcut>() == shortcut;
    }, found);
    // Controls are tried in tree order. A hidden or disabled one is passed over, so a second
    // control with the same shortcut can still take it, and the first successful press ends the
    // loop so that only one fires.
    for (const auto& n : found) {
        NodeRef r(graph_.get(), n);
        if (r.isEnabled() && !r.isHidden() && r.press()) return true;
    }
    // The Delete key no control claims goes to the Delete command the focus reaches.
    if (shortcut == KeyboardShortcut{"delete", EventModifiers::none})
        if (const auto command = focusedDeleteCommand(*graph_)) {
            // Reached only for Delete without modifiers, after every control with that shortcut
            // has declined. With no command in reach of the focus, the answer is false.
            command();
            graph_->update();
            return true;
        }
    return false;
}

// The references stay good for the Inspector's life and show requests made later, but iterators
// into the vectors do not survive a new request.
const std::vector<Inspector::WindowRequest>& Inspector::openedWindows() const { return records_->windows; }
const std::vector<std::string>& Inspector::openedURLs() const { return records_->urls; }
int Inspector::dismissRequests() const { return records_->dismisses; }
const std::vector<Inspector::ScrollRequest>& Inspector::scrollRequests() const { return records_->scrolls; }

// Asks the graph directly and does not go through the environment's scrollTo action.
bool Inspector::scrollTo(const AnyTag& rowKey) { return graph_->scrollListToRow(rowKey); }

std::string Inspector::dump() {
    graph_->update();
    return graph_->root() ? graph_->root()->dump() : std::string("(empty)\n");
}

// --- NodeRef ------------------------------------------------------------------------------

NodeRef NodeRef::byId(const std::string& identifier) const {
    if (!exists()) return {};
    // Though the method is const, this search may scroll lists and update the graph, and on
    // success it leaves the list at the page where the node was found.
    auto f = findScrolling(graph_, node_, [&](const Node& n) { return n.identifier() == identifier; });
    return f ? NodeRef(graph_, std::move(f)) : NodeRef();
}

NodeRef NodeRef::byText(const std::string& text) const {
    if (!exists()) return {};
    // A text first, else any node showing it (a button's title), each through every row.
    if (auto* f = findIn(node_, [&](const Node& n) { return isTextKind(n.kind) && n.text == text; })) return NodeRef(graph_, *f);
    // This second search accepts nodes of every kind and is the one that pages through lists; the
    // one above sees only realised nodes. So a realised button titled "Save" is found before a
    // text "Save" in a row out of view.
    auto f = findScrolling(graph_, node_, [&](const Node& n) { return n.text == text; });
    return f ? NodeRef(graph_, std::move(f)) : NodeRef();
}

NodeRef NodeRef::byKind(Kind kind) const {
    if (!exists()) return {};
    // Looks only at what is realised now and never scrolls a list, unlike byId and byType.
    auto* f = findIn(node_, [&](const Node& n) { return n.kind == kind; });
    return f ? NodeRef(graph_, *f) : NodeRef();
}

NodeRef NodeRef::byType(std::type_index viewType) const {
    if (!exists()) return {};
    auto f = findScrolling(graph_, node_, [&](const Node& n) { return n.kind == Kind::view && n.viewType == viewType; });
    return f ? NodeRef(graph_, std::move(f)) : NodeRef();
}

std::vector<NodeRef> NodeRef::allByKind(Kind kind) const {
    std::vector<NodeRef> out;
    if (!exists()) return out;
    std::vector<std::shared_ptr<Node>> found;
    // The node itself is listed too when it is of this kind; rows not yet realised are missing
    // from the result.
    collect(node_, [&](const Node& n) { return n.kind == kind; }, found);
    for (auto& n : found) out.emplace_back(graph_, std::move(n));
    return out;
}

std::string NodeRef::text() const {
    if (!node_) return {};
    return node_->text.empty() ? node_->firstText() : node_->text;
}
std::string NodeRef::symbol() const { return node_ ? node_->symbol() : std::string(); }
bool NodeRef::isEnabled() const { return exists() && node_->isEnabled(); }
// A missing node reads as hidden, and as disabled above, so one check in each action turns it
// away.
bool NodeRef::isHidden() const { return !exists() || node_->isHidden(); }
// Help set on a view covers everything inside it.
std::string NodeRef::help() const {
    for (const Node* n = node_.get(); n; n = n->parent)
        if (auto h = n->help(); !h.empty()) return h;
    return {};
}
std::string NodeRef::accessibilityLabel() const { return node_ ? node_->accessibilityLabel() : std::string(); }
std::string NodeRef::identifier() const { return node_ ? node_->identifier() : std::string(); }
std::optional<std::int64_t> NodeRef::lineLimit() const {
    for (const Node* n = node_.get(); n; n = n->parent)
        if (auto l = n->lineLimit()) return l;
    return std::nullopt;
}
std::string NodeRef::fieldValue() const {
    const ControlData* c = node_ ? node_->control() : nullptr;
    // A bound text value comes before an embedded search field, the same order type() writes in,
    // so what was typed is read back from the same place.
    if (c && c->textValue) return c->textValue->get();
    if (const auto field = node_ ? embeddedSearchField(*node_) : nullptr) return field->stringValue();
    return std::string();
}
AnyTag NodeRef::style(const char* name) const {
    for (const Node* n = node_.get(); n; n = n->parent) {
        // The nearest node that has the style wins, and within one node the last modifier of that
        // name, hence the backward walk. The string_view compares the characters of the names, not
        // their addresses.
        const auto& mods = n->modifiers();
        for (auto it = mods.rbegin(); it != mods.rend(); ++it)
            if (it->kind == ModKind::style && std::string_view(it->as<StyleHint>().name) == name) return it->as<StyleHint>().value;
    }
    return {};
}

bool NodeRef::isOn() const {
    const ControlData* c = node_ ? node_->control() : nullptr;
    return c && c->isOn && c->isOn->get();
}
std::vector<NodeRef> NodeRef::children() const {
    std::vector<NodeRef> out;
    if (node_)
        for (const auto& c : node_->children) out.emplace_back(graph_, c);
    return out;
}
std::vector<NodeRef> NodeRef::slot(Slot s) const {
    std::vector<NodeRef> out;
    if (!exists()) return out;
    // A context menu set on a wrapper view belongs to what it wraps: look down single-child
    // chains as well as at the node itself.
    for (const Node* n = chainTop(node_.get()); n; n = n->children.size() == 1 ? n->children.front().get() : nullptr)
        if (const Node::Attachment* a = n->attachment(s)) {
            // A menu made when it opens is opened for the reader, and stays made.
            if (a->make && graph_) graph_->makeContextMenus(const_cast<Node&>(*n));
            for (const auto& c : a->nodes) out.emplace_back(graph_, c);
            // The outermost node with this slot answers alone, even if its attachment has no
            // nodes; content deeper in the chain is not added.
            break;
        }
    return out;
}

bool NodeRef::press() const {
    if (!exists() || isHidden() || !isEnabled()) return false;
    auto pressable = [](const Node& n) { return n.kind == Kind::button || n.kind == Kind::link || n.modifier(ModKind::tap) != nullptr; };
    // A view of its own that is a single control (a menu item made by a view type) presses
    // that control, as the desktop's menu does, not what stands around it.
    Node* target = nullptr;
    // Goes down through single children to the first pressable one: a view holding a group holding
    // one button presses the button. Two buttons in that group stop the descent, and the search
    // turns upward instead.
    for (Node* n = node_.get(); !target && n && (n->kind == Kind::view || n->kind == Kind::group) && n->children.size() == 1;) {
        n = n->children.front().get();
        if (pressable(*n)) target = n;
    }
    // Going up lets a text inside a button's label press the button.
    if (!target) target = upTo(node_.get(), pressable);
    // The target may be another node than the one checked at the start, so it has to pass the same
    // checks itself.
    if (!target || target->isHidden() || !target->isEnabled()) return false;
    if (target->kind == Kind::button) {
        // A button of an alert or confirmation dialog closes it after its action.
        const Node::Attachment* holder = holdingAttachment(*target);
        const Presentation* closes =
            holder && (holder->slot == Slot::alert || holder->slot == Slot::confirmationDialog) ? holder->presentation : nullptr;
        // The binding is copied before the action runs, since the action may change the tree and
        // the presentation with it. Afterwards `closes` is only tested for null, never read
        // through. The constant binding just fills the place when there is nothing to close.
        Binding<bool> flag = closes ? closes->isPresented : Binding<bool>::constant(false);
        auto action = target->control()->action;
        if (action) action();
        if (closes) flag.set(false);
    } else if (target->kind == Kind::link) {
        // The address goes through the link's own environment, where the constructor's recorder
        // sits unless a view has set another handler.
        target->env.get(env::openURL)(target->control()->url);
    } else {
        auto action = target->modifier(ModKind::tap)->as<NamedAction>().action;
        action();
    }
    graph_->update();
    // A button without an action still counts as pressed.
    return true;
}

bool NodeRef::tap() const {
    if (!exists() || isHidden() || !isEnabled()) return false;
    // Only tap handlers count here, so on a button inside a tappable row this runs the row's
    // handler, where press() would run the button's action.
    Node* target = upTo(node_.get(), [](const Node& n) { return n.modifier(ModKind::tap) != nullptr; });
    if (!target) return false;
    auto action = target->modifier(ModKind::tap)->as<NamedAction>().action;
    action();
    graph_->update();
    return true;
}

bool NodeRef::hover(bool inside) const {
    // Being disabled does not stop hovering, so only existence and visibility are asked.
    if (!exists() || isHidden()) return false;
    Node* target = upTo(node_.get(), [](const Node& n) { return n.modifier(ModKind::hover) != nullptr; });
    if (!target) return false;
    auto action = target->modifier(ModKind::hover)->as<std::function<void(bool)>>();
    action(inside);
    graph_->update();
    return true;
}

bool NodeRef::type(const std::string& text) const {
    if (!exists() || isHidden() || !isEnabled()) return false;
    const ControlData* c = node_->control();
    if (!c || !c->textValue) {
        // A toolkit text control embedded here takes the text as the person's typing.
        const auto field = embeddedSearchField(*node_);
        if (!field) return false;
        field->textDidChange(text);
        graph_->update();
        return true;
    }
    auto binding = *c->textValue;
    // The text replaces the whole value rather than being added to it: typing "b" into a field
    // holding "a" leaves "b".
    binding.set(text);
    graph_->update();
    return true;
}

bool NodeRef::submit() const {
    if (!exists() || !isEnabled()) return false;
    // The nearest handler at or above the node runs, so one set on a container serves the fields
    // inside it.
    Node* target = upTo(node_.get(), [](const Node& n) { return n.modifier(ModKind::submit) != nullptr; });
    if (!target) return false;
    auto action = target->modifier(ModKind::submit)->as<std::function<void()>>();
    action();
    graph_->update();
    return true;
}

bool NodeRef::toggle() const {
    if (!exists() || isHidden() || !isEnabled()) return false;
    const ControlData* c = node_->control();
    if (!c || !c->isOn) return false;
    auto binding = *c->isOn;
    // A radio button can only be turned on: pressing one that is on leaves it on, while a checkbox
    // that is on goes off.
    binding.set(c->isRadio || !binding.get());
    graph_->update();
    return true;
}

std::optional<double> NodeRef::sliderValue() const {
    const ControlData* c = exists() ? node_->control() : nullptr;
    if (!c || !c->sliderValue) return std::nullopt;
    return c->sliderValue->get();
}

bool NodeRef::slide(double value) const {
    if (!exists() || isHidden() || !isEnabled()) return false;
    const ControlData* c = node_->control();
    if (!c || !c->sliderValue) return false;
    const ControlData control = *c;  // the move may rebuild the node
    double v = std::clamp(value, control.minimum, control.maximum);
    // Steps are counted from the minimum, so the step must not be zero. With a range of 0 to 10
    // and a step of 4, 9 becomes 8, while 10 rounds up to 12 and is brought back to 10.
    if (control.step) v = std::min(control.maximum, control.minimum + std::round((v - control.minimum) / *control.step) * *control.step);
    // The callbacks bracket the change as in a drag: editing begins, the value moves, editing
    // ends.
    if (control.editingChanged) control.editingChanged(true);
    control.sliderValue->set(v);
    if (control.editingChanged) control.editingChanged(false);
    graph_->update();
    return true;
}

bool NodeRef::select(bool extend) const {
    if (!exists() || isHidden() || !isEnabled()) return false;
    // The row is the list's child (through ForEach, sections and groups) that carries a tag.
    Node* row = nullptr;
    Node* list = nullptr;
    // The climb stops at the nearest list, and `row` is overwritten on the way, so the outermost
    // tagged node below that list wins. A tagged text inside a tagged row selects by the row's
    // tag.
    for (Node* n = node_.get(); n; n = n->parent) {
        if (n->kind == Kind::list) {
            list = n;
            break;
        }
        if (!n->tag().empty()) row = n;
    }
    if (!row || !list || !list->control()) return false;
    // Copied because setting the selection may rebuild the row it comes from.
    const AnyTag tag = row->tag();
    const ControlData& c = *list->control();
    if (c.selection) {
        auto b = *c.selection;
        b.set(tag);
    } else if (c.multiSelection) {
        auto b = *c.multiSelection;
        // With A selected, choosing B gives A and B when extending, otherwise B alone. Extending
        // onto a row already selected changes nothing; it does not deselect it. A single selection
        // ignores `extend`.
        std::vector<AnyTag> sel = extend ? b.get() : std::vector<AnyTag>{};
        if (std::find(sel.begin(), sel.end(), tag) == sel.end()) sel.push_back(tag);
        b.set(std::move(sel));
    } else {
        return false;
    }
    graph_->update();
    return true;
}

bool NodeRef::choose(const AnyTag& tag) const {
    if (!exists() || isHidden() || !isEnabled()) return false;
    const ControlData* c = node_->control();
    if (node_->kind != Kind::picker || !c || !c->selection) return false;
    // As in the drawn menu, an option whose selection is disabled cannot be chosen.
    bool known = false;
    // The binding thus never receives a tag the picker does not offer. If several options share
    // the tag, one enabled option is enough.
    for (const Node* option : node_->options())
        if (option->tag() == tag && option->isEnabled()) known = true;
    if (!known) return false;
    auto b = *c->selection;
    b.set(tag);
    graph_->update();
    return true;
}

bool NodeRef::setColumnVisibility(NavigationSplitViewVisibility visibility) const {
    if (!exists() || isHidden() || !isEnabled()) return false;
    const ControlData* c = node_->control();
    // Only the split view's own node is accepted; there is no search through its ancestors or
    // children.
    if (node_->kind != Kind::splitView || !c || !c->columnVisibility) return false;
    auto binding = *c->columnVisibility;
    binding.set(visibility);
    graph_->update();
    return true;
}

std::optional<NavigationSplitViewVisibility> NodeRef::columnVisibility() const {
    const ControlData* c = exists() ? node_->control() : nullptr;
    if (!c || !c->columnVisibility) return std::nullopt;
    return c->columnVisibility->get();
}

bool NodeRef::performAccessibilityAction(const std::string& name) const {
    if (!exists()) return false;
    for (Node* n = chainTop(node_.get()); n; n = n->children.size() == 1 ? n->children.front().get() : nullptr)
        for (const Modifier& m : n->modifiers())
            if (m.kind == ModKind::accessibilityAction && m.as<NamedAction>().name == name) {
                // `m` refers into the node's modifiers, which the action may cause to be replaced,
                // so the closure is copied first. The outermost node of the chain with an action
                // of this name wins.
                auto action = m.as<NamedAction>().action;
                action();
                graph_->update();
                return true;
            }
    return false;
}

bool NodeRef::drop(const std::vector<AnyTag>& payloads) const {
    if (!exists() || isHidden()) return false;
    Node* target = upTo(node_.get(), [](const Node& n) { return n.modifier(ModKind::drop) != nullptr; });
    if (!target) return false;
    const DropTarget& info = target->modifier(ModKind::drop)->as<DropTarget>();
    if (!info.isEnabled) return false;
    // Both closures are copied while `info` is surely valid, since the calls below may rebuild the
    // node that holds it.
    auto action = info.action;
    auto targeted = info.isTargeted;
    // The drop ends the hover first, so the target is no longer marked as targeted when its action
    // receives the payloads.
    if (targeted) targeted(false);
    const bool taken = action(payloads);
    graph_->update();
    // This is the action's own answer, so false can mean that the target refused the payloads as
    // well as that there was no enabled target.
    return taken;
}

bool NodeRef::dragHover(bool inside) const {
    if (!exists() || isHidden()) return false;
    Node* target = upTo(node_.get(), [](const Node& n) { return n.modifier(ModKind::drop) != nullptr; });
    if (!target) return false;
    const DropTarget& info = target->modifier(ModKind::drop)->as<DropTarget>();
    if (!info.isEnabled || !info.isTargeted) return false;
    auto targeted = info.isTargeted;
    targeted(inside);
    graph_->update();
    return true;
}

std::optional<DropOperation> NodeRef::dropOperation() const {
    if (!exists()) return std::nullopt;
    Node* target = upTo(node_.get(), [](const Node& n) { return n.modifier(ModKind::drop) != nullptr; });
    // No value means either that no drop target is in reach or that the target names no operation.
    return target ? target->modifier(ModKind::drop)->as<DropTarget>().operation : std::nullopt;
}

bool NodeRef::focus() const {
    if (!exists() || isHidden() || !isEnabled()) return false;
    graph_->setFocus(node_);
    graph_->update();
    // True says that the focus was requested; whether the node holds it after the update is not
    // checked.
    return true;
}

bool NodeRef::deleteCommand() const {
    if (!exists() || isHidden() || !isEnabled()) return false;
    const auto target = deleteCommandTarget(*node_);
    if (!target) return false;
    // Only the single row the target names is deleted, whatever else is selected in the list.
    runDeleteCommand(*target->list, {target->offset});
    graph_->update();
    return true;
}

bool NodeRef::dismiss() const {
    if (!exists()) return false;
    // The nearest presentation around the node is closed first, so from a sheet within a sheet
    // only the inner one goes. The later cases are tried only when no ancestor is held by a
    // presentation.
    for (Node* n = node_.get(); n; n = n->parent) {
        const Node::Attachment* a = holdingAttachment(*n);
        if (a && a->presentation) {
            // The action comes from the top node of the presented content, not from the node the
            // call was made on, and is copied because it may tear that content down.
            auto dismiss = n->env.get(env::dismiss);
            dismiss();
            graph_->update();
            return true;
        }
    }
    // An alert or confirmation dialog without buttons of its own, answered with the view that
    // presents it: the toolkit's own button closes it.
    for (const auto& a : node_->attachments)
        if ((a.slot == Slot::alert || a.slot == Slot::confirmationDialog) && a.presentation && a.nodes.empty() &&
            a.presentation->isPresented.get()) {
            a.presentation->isPresented.set(false);
            if (a.presentation->onDismiss) a.presentation->onDismiss();
            graph_->update();
            // Returning here also ends the walk over the attachments, which the update may have
            // changed.
            return true;
        }
    // A page above a navigation stack's root goes back to the level below it.
    for (Node* n = node_.get(); n; n = n->parent) {
        // A page is a child of the forEach directly under a navigation stack, and the first child
        // is the root, with nothing below it. With children root, A and B, a call from inside B
        // dismisses B; from inside the root the climb goes on to any outer stack.
        const Node* level = n->parent;
        if (level && level->kind == Kind::forEach && level->parent && level->parent->kind == Kind::navigationStack &&
            !level->children.empty() && level->children.front().get() != n) {
            auto dismiss = n->env.get(env::dismiss);
            dismiss();
            graph_->update();
            return true;
        }
    }
    return false;
}

}  // namespace outside::ui
