#include "Outside/UI/ViewGraph.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "Outside/UI/Context.h"
#include "Outside/UI/LazyVGrid.h"
#include "Outside/UI/PreferredFont.h"
#include "Outside/UI/TextFormat.h"
#include "Outside/UI/Transaction.h"

#include "Outside/Dispatch/ObservationRegistrar.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::ui {

namespace {

// The toolkit's label style ("labelStyle" hint) where a view stands: "titleOnly", "iconOnly",
// "titleAndIcon", or empty for none.
const EnvironmentKey<std::string> labelStyleHint{"labelStyleHint", {}};
// What a view keeps its observation tracking under.
const char observationTrackingKey = 0;

std::atomic<std::uint64_t> nextSerial{1};
std::atomic<std::uint64_t> nextRevision{1};

struct ChildKeyHash {
    std::size_t operator()(const ChildKey& k) const {
        return k.index * 1000003u ^ k.id.hash() * 31u ^ k.explicitId.hash();
    }
};

const ElementData& innerOf(const ElementData& d) {
    return d.kind == Kind::modified ? d.children.front().data() : d;
}

bool sameFocusedValue(const FocusedValueEntry& a, const FocusedValueEntry* b) {
    if (!b) return !a.value;
    if (!a.value) return false;
    if (a.value == b->value) return true;
    return a.equal && a.equal(a.value.get(), b->value.get());
}

// How many rows of a list an element stands for: each row of a ForEach, a section's header
// and its rows, a group's rows, anything else one (a view whose body is a ForEach too).
std::size_t rowsOf(const ElementData& d) {
    switch (d.kind) {
    case Kind::empty: return 0;
    case Kind::modified: return rowsOf(d.children.front().data());
    case Kind::forEach: return d.rowSource ? d.rowSource->size() : d.keys.size();
    case Kind::section:
    case Kind::group: {
        std::size_t n = d.kind == Kind::section && !d.header.isEmpty() ? 1 : 0;
        for (const Element& c : d.children) n += rowsOf(c.data());
        return n;
    }
    default: return 1;
    }
}

// How many columns a lazily built grid has (the columns hint on its element); 0 for any
// other element.
std::size_t lazyGridColumns(const ElementData& outer) {
    if (outer.kind != Kind::modified) return 0;
    for (const Modifier& m : outer.modifiers)
        if (m.kind == ModKind::style && std::strcmp(m.as<StyleHint>().name, lazyVGridColumnsStyle) == 0)
            if (const auto* items = m.as<StyleHint>().value.get<std::vector<GridItem>>()) return std::max<std::size_t>(1, items->size());
    return 0;
}

// The rows a child of a lazy grid fills.
std::size_t gridRowsOf(const ElementData& outer, std::size_t columns) {
    const ElementData& d = innerOf(outer);
    if (d.kind == Kind::empty) return 0;
    if (d.kind != Kind::section) return 1;
    return (d.header.isEmpty() ? 0 : 1) + (d.children.size() + columns - 1) / columns;
}

// Where the children of a lazy grid of `columns` columns stand: the row and column of each
// (a section: its first row, column 0), and how many rows they fill. A section's header takes
// a row of its own and its cells start on a new row; other cells flow on from row to row.
std::size_t placeGridChildren(const std::vector<Element>& children, std::size_t columns, std::vector<std::pair<std::size_t, std::size_t>>& places) {
    places.clear();
    std::size_t row = 0, column = 0;
    for (const Element& child : children) {
        const ElementData& d = innerOf(child.data());
        if (child.isEmpty()) {
            places.emplace_back(row, column);
        } else if (d.kind == Kind::section) {
            if (column > 0) ++row, column = 0;
            places.emplace_back(row, 0);
            row += gridRowsOf(d, columns);
        } else {
            places.emplace_back(row, column);
            if (++column == columns) ++row, column = 0;
        }
    }
    return row + (column > 0 ? 1 : 0);
}

// The rows of a lazy grid whose cells are built, [first, last); none: every row.
std::optional<std::pair<std::size_t, std::size_t>> gridWindow(const Node& grid) {
    const auto visible = grid.visibleRowCount();
    if (!visible) return std::nullopt;
    const std::size_t first = grid.firstVisibleRow();
    return std::pair(first > ViewGraph::listRowMargin ? first - ViewGraph::listRowMargin : 0, first + *visible + ViewGraph::listRowMargin);
}

// The list whose rows a ForEach gives (its content, directly or through sections and groups)
// and how many of the list's rows come before the ForEach's first; null for a ForEach of
// anything else (inside a row, in a toolbar, outside any list).
Node* listHolding(const Node& forEach, std::size_t* before) {
    std::size_t n = 0;
    const Node* c = &forEach;
    for (Node* p = forEach.parent; p; c = p, p = p->parent) {
        if (!p->element || (p->kind != Kind::list && p->kind != Kind::section && p->kind != Kind::group)) return nullptr;
        const auto& siblings = p->element->children;
        // Content, not an attachment: the child's element is the parent's child at its place.
        if (c->key.index >= siblings.size() || siblings[c->key.index].shared().get() != c->source.get()) return nullptr;
        if (p->kind == Kind::section && !p->element->header.isEmpty()) ++n;
        for (std::size_t j = 0; j < c->key.index; ++j) n += rowsOf(siblings[j].data());
        if (p->kind == Kind::list) {
            if (before) *before = n;
            return p;
        }
    }
    return nullptr;
}

// Each ForEach among the rows of a list or section (through sections and groups).
template <class F>
void forEachRowSource(Node& container, const F& f) {
    for (auto& c : container.children) {
        if (!c) continue;
        if (c->kind == Kind::forEach) f(*c);
        else if (c->kind == Kind::section || c->kind == Kind::group) forEachRowSource(*c, f);
    }
}

}  // namespace

struct ViewGraph::Pending {
    std::vector<std::function<void()>> actions;
    // The priority of each action that starts a task (by its place in `actions`).
    std::vector<std::pair<std::size_t, TaskPriority>> taskStarts;
};

ViewGraph::ViewGraph(Element root, EnvironmentValues environment)
    : rootElement_(std::move(root)),
      rootEnv_(std::move(environment)),
      pending_(std::make_unique<Pending>()),
      self_(std::make_shared<ViewGraph*>(this)) {
    if (!rootEnv_.rawValue(env::dynamicTypeSize.name)) rootEnv_ = rootEnv_.with(env::dynamicTypeSize, preferredDynamicTypeSize());
    offerSheetDismissal();
}

void ViewGraph::offerSheetDismissal() {
    rootEnv_ = rootEnv_.with(env::dismissSheets, DismissAction{[graph = std::weak_ptr<ViewGraph*>(self_)] {
                                 if (auto g = graph.lock()) (*g)->dismissSheets();
                             }});
}

void ViewGraph::dismissSheets() {
    // Collected first: lowering a flag marks views dirty, which may change the presenters.
    std::vector<Presentation> shown;
    for (const Node* node : sheetPresenters_)
        for (const Modifier& m : node->modifiers())
            if (m.kind == ModKind::sheet && m.as<Presentation>().isPresented.get()) shown.push_back(m.as<Presentation>());
    for (const Presentation& p : shown) {
        p.isPresented.set(false);
        if (p.onDismiss) p.onDismiss();
    }
}

ViewGraph::~ViewGraph() {
    if (root_) disappear(*root_);
}

void ViewGraph::removeFromScreen() {
    if (!root_) return;
    disappear(*root_);
    runPending();
}

void ViewGraph::setRoot(Element root) {
    rootElement_ = std::move(root);
    rootChanged_ = true;
    needsUpdate_ = true;
}

void ViewGraph::setEnvironment(EnvironmentValues env) {
    rootEnv_ = std::move(env);
    offerSheetDismissal();
    rootChanged_ = true;
    needsUpdate_ = true;
    if (!updating_ && onNeedsUpdate_) onNeedsUpdate_();
}

std::size_t ViewGraph::update() {
    if (updating_) return 0;
    updating_ = true;
    const std::size_t before = bodyCount_;
    bool worked = false;
    for (int pass = 0; pass < 64; ++pass) {
        refreshFocus();
        if (!needsUpdate_ && !rootChanged_ && pending_->actions.empty()) break;
        if (!worked) {
            worked = true;
            lastUpdateAnimated_ = animatedChanges_ || Transaction::animation() == Animation::standard;
            animatedChanges_ = false;
        }
        needsUpdate_ = false;
        rootChanged_ = false;
        revision_ = nextRevision++;
        root_ = reconcile(nullptr, root_, rootElement_, ChildKey{}, rootEnv_);
        runPending();
        // A sheet coming or going tells the whole window, in the next pass.
        if (const bool sheet = !sheetPresenters_.empty(); sheet != presentsSheet_) {
            presentsSheet_ = sheet;
            rootEnv_ = rootEnv_.with(env::isSheetPresented, sheet);
            rootChanged_ = true;
        }
    }
    updating_ = false;
    Transaction::commit();
    return bodyCount_ - before;
}

void ViewGraph::markDirty(Node& node) {
    if (!node.alive_) return;
    if (Transaction::animation() == Animation::standard) animatedChanges_ = true;
    node.dirty_ = true;
    for (Node* p = node.parent; p && !p->dirtyDescendants_; p = p->parent) p->dirtyDescendants_ = true;
    const bool first = !needsUpdate_;
    needsUpdate_ = true;
    if (first && !updating_ && onNeedsUpdate_) onNeedsUpdate_();
}

std::shared_ptr<Node> ViewGraph::makeNode(Node* parent, Kind kind, std::type_index type, const ChildKey& key) {
    auto n = std::make_shared<Node>();
    n->serial = nextSerial++;
    n->kind = kind;
    n->viewType = type;
    n->parent = parent;
    n->key = key;
    n->self_ = n;
    return n;
}

std::shared_ptr<Node> ViewGraph::reconcile(Node* parent, std::shared_ptr<Node> old, const Element& e,
                                           const ChildKey& key, const EnvironmentValues& env) {
    if (e.isEmpty()) {
        if (old) disappear(*old);
        return nullptr;
    }
    const ElementData& outer = e.data();
    const ElementData& inner = innerOf(outer);
    const std::type_index type = inner.view ? inner.view->type() : std::type_index(typeid(void));
    const bool reuse = old && old->kind == inner.kind && old->viewType == type;
    if (old && !reuse) disappear(*old);

    // Same element, same surroundings, nothing changed inside: keep the subtree as it is,
    // visiting only the branches that lead to dirty views.
    if (reuse && old->source.get() == &outer && old->incomingEnv.sameAs(env) && !old->dirty_) {
        if (old->dirtyDescendants_) {
            old->dirtyDescendants_ = false;
            old->revision_ = revision_;
            for (auto& c : old->children) {
                if (c->dirty_ || c->dirtyDescendants_) c = reconcile(old.get(), c, Element(c->source), c->key, c->incomingEnv);
            }
            for (auto& a : old->attachments)
                for (auto& c : a.nodes)
                    if (c->dirty_ || c->dirtyDescendants_) c = reconcile(old.get(), c, Element(c->source), c->key, c->incomingEnv);
            std::erase(old->children, nullptr);
        }
        return old;
    }

    // An equal user-defined view without modifiers (now or before), in the same surroundings
    // and with nothing dirty inside, would come out of a full pass as it is: take the new
    // element and keep the rest. A list evaluated again keeps its unchanged rows this way.
    if (reuse && inner.kind == Kind::view && outer.kind != Kind::modified && old->source &&
        old->source->kind != Kind::modified && !old->dirty_ && !old->dirtyDescendants_ && old->key == key &&
        old->incomingEnv.sameAs(env) && old->view_ && old->view_->equals(*inner.view)) {
        old->source = e.shared();
        old->element = e.shared();
        old->view_ = inner.view;
        return old;
    }

    std::shared_ptr<Node> node = reuse ? std::move(old) : makeNode(parent, inner.kind, type, key);
    const bool isNew = !reuse;
    node->revision_ = revision_;
    const bool wasDirty = node->dirty_;
    const bool hadDirtyDescendants = node->dirtyDescendants_;
    node->dirty_ = false;
    node->dirtyDescendants_ = false;
    node->parent = parent;
    node->key = key;
    node->source = e.shared();
    node->element = outer.kind == Kind::modified ? outer.children.front().shared() : e.shared();
    node->incomingEnv = env;

    // The environment the content sees: the outermost modifier applies first, so the one
    // closest to the content wins.
    EnvironmentValues nenv = env;
    bool publishes = false, focusable = false;
    node->searchFieldEnabled_ = true;
    for (const Modifier& m : outer.modifiers) {
        switch (m.kind) {
        case ModKind::environment: nenv = m.as<EnvironmentTransform>()(nenv); break;
        case ModKind::disabled:
            if (m.as<bool>()) nenv = nenv.with(env::isEnabled, false);
            break;
        case ModKind::font: nenv = nenv.with(env::font, m.as<std::optional<Font>>()); break;
        case ModKind::foreground: nenv = nenv.with(env::foregroundColor, std::optional<Color>(m.as<Color>())); break;
        case ModKind::focusedValue: publishes = true; break;
        case ModKind::focused: focusable = true; break;
        case ModKind::searchable: node->searchFieldEnabled_ = nenv.get(env::isEnabled); break;
        case ModKind::style:
            // The toolkit's label styles reach every label inside, as the environment does.
            if (const StyleHint& hint = m.as<StyleHint>(); std::string_view(hint.name) == "labelStyle")
                if (const std::string* style = hint.value.get<std::string>()) nenv = nenv.with(labelStyleHint, *style);
            break;
        default: break;
        }
    }
    bool envReadChanged = false;
    for (const char* name : node->environmentReads_)
        if (!EnvironmentValues::rawEqual(node->env, nenv, name)) { envReadChanged = true; break; }
    const bool envSame = node->env.sameAs(nenv);
    node->env = nenv;
    if (publishes && std::find(publishers_.begin(), publishers_.end(), node.get()) == publishers_.end())
        publishers_.push_back(node.get());
    if (focusable && std::find(focusables_.begin(), focusables_.end(), node.get()) == focusables_.end())
        focusables_.push_back(node.get());

    if (inner.kind == Kind::text || inner.kind == Kind::label) node->text = formatText(inner.text, nenv);

    switch (inner.kind) {
    case Kind::view: {
        const bool needBody = isNew || wasDirty || envReadChanged || !node->view_ || !node->view_->equals(*inner.view);
        node->view_ = inner.view;
        if (needBody) {
            node->environmentReads_.clear();
            node->focusReads_.clear();
            Context cx(*this, *node, node->env);
            // What the body reads through an observation registrar evaluates it again when it
            // changes; each evaluation replaces the reads of the one before.
            auto tracking = outside::ObservationTracking::track([&] { node->body_ = inner.view->body(cx); }, cx.invalidator());
            if (!tracking.empty() || cx.isKept(&observationTrackingKey))
                cx.keep(&observationTrackingKey, std::make_shared<outside::ObservationTracking>(std::move(tracking)));
            ++bodyCount_;
            reconcileChildren(*node, node->children, {node->body_}, nullptr, node->env);
        } else if (!envSame || hadDirtyDescendants) {
            reconcileChildren(*node, node->children, {node->body_}, nullptr, node->env);
        }
        break;
    }
    case Kind::timeline: {
        const ControlData& c = *inner.control;
        reconcileChildren(*node, node->children, {c.timelineContent(timelineTick(c.period))}, nullptr, nenv);
        if (isNew) scheduleTimeline(*node, c.period);
        break;
    }
    case Kind::label:
        // A label of two views: its body is made from its title and icon by the label style
        // where it stands (inside that body the style no longer applies), else by the
        // toolkit's style hint, else the icon before the title.
        if (inner.children.size() == 2) {
            const Element& title = inner.children[0];
            const Element& icon = inner.children[1];
            Element body;
            if (const LabelStyle& style = nenv.get(env::labelStyle)) {
                body = style.makeBody({title, icon});
            } else {
                const std::string& hint = nenv.get(labelStyleHint);
                body = hint == "titleOnly" ? title : hint == "iconOnly" ? icon : HStack({icon, title});
            }
            reconcileChildren(*node, node->children, {body}, nullptr, nenv.with(env::labelStyle, LabelStyle{}));
            break;
        }
        reconcileChildren(*node, node->children, {}, nullptr, nenv);
        break;
    case Kind::labeledContent:
        // Under a labeled-content style the style's body stands for the label and content;
        // inside it the style no longer applies.
        if (const LabeledContentStyle& style = nenv.get(env::labeledContentStyle)) {
            reconcileChildren(*node, node->children,
                              {style.makeBody({inner.header, inner.children.empty() ? Element() : inner.children.front()})}, nullptr,
                              nenv.with(env::labeledContentStyle, LabeledContentStyle{}));
            break;
        }
        [[fallthrough]];
    case Kind::button:
        // Under a primitive button style the style's body is the button: built from its label,
        // role and action; inside it the style no longer applies.
        if (const PrimitiveButtonStyle& style = nenv.get(env::primitiveButtonStyle); inner.kind == Kind::button && style && inner.control) {
            reconcileChildren(*node, node->children, {style.makeBody({inner.header, inner.control->role, inner.control->action})}, nullptr,
                              nenv.with(env::primitiveButtonStyle, PrimitiveButtonStyle{}));
            break;
        }
        [[fallthrough]];
    default: {
        std::size_t from = 0, to = inner.children.size();
        if (inner.kind == Kind::list) {
            std::size_t rows = 0;
            for (const Element& c : inner.children) rows += rowsOf(c.data());
            node->listRowCount_ = rows;
            if (!node->ownViewport_) node->visibleRows_ = defaultVisibleRows_;
            // A list that became shorter shows its last rows rather than rows it no longer has.
            if (const auto visible = node->visibleRows_; visible && node->firstVisibleRow_ + *visible > rows)
                node->firstVisibleRow_ = rows > *visible ? rows - *visible : 0;
            // Rows added or removed before a ForEach move its window even when its own
            // element is the same: its rows are looked at again (kept rows after one compare).
            if (node->visibleRows_) {
                std::function<void(Node&)> touchRows = [&](Node& container) {
                    for (auto& c : container.children) {
                        if (!c) continue;
                        if (c->kind == Kind::forEach) {
                            c->dirty_ = true;
                            container.dirtyDescendants_ = true;
                        } else if (c->kind == Kind::section || c->kind == Kind::group) {
                            touchRows(*c);
                            if (c->dirtyDescendants_) container.dirtyDescendants_ = true;
                        }
                    }
                };
                touchRows(*node);
                node->dirtyDescendants_ = false;
            }
        } else if (inner.kind == Kind::grid && (node->gridColumns_ = lazyGridColumns(outer))) {
            // A lazy grid builds the cells of the rows in view (and `listRowMargin` rows on
            // each side): as a list, from its viewport or the graph's default.
            node->listRowCount_ = placeGridChildren(inner.children, node->gridColumns_, node->gridPlaces_);
            if (!node->ownViewport_) node->visibleRows_ = defaultVisibleRows_;
            // A grid that became shorter shows its last rows.
            if (const auto visible = node->visibleRows_; visible && node->firstVisibleRow_ + *visible > node->listRowCount_)
                node->firstVisibleRow_ = node->listRowCount_ > *visible ? node->listRowCount_ - *visible : 0;
            if (const auto window = gridWindow(*node)) {
                const auto& places = node->gridPlaces_;
                while (from < to && places[from].first + gridRowsOf(inner.children[from].data(), node->gridColumns_) <= window->first) ++from;
                std::size_t last = from;
                while (last < to && places[last].first < window->second) ++last;
                to = last;
            }
        } else if (inner.kind == Kind::section && parent && parent->gridColumns_) {
            // A section of a lazy grid builds the cells of its rows in view.
            if (const auto window = gridWindow(*parent); window && key.index < parent->gridPlaces_.size()) {
                const std::size_t columns = parent->gridColumns_;
                const std::size_t firstCellRow = parent->gridPlaces_[key.index].first + (inner.header.isEmpty() ? 0 : 1);
                const auto cellsBefore = [&](std::size_t row) { return row > firstCellRow ? (row - firstCellRow) * columns : 0; };
                to = std::min(to, cellsBefore(window->second));
                from = std::min(to, cellsBefore(window->first));
            }
        } else if (inner.kind == Kind::forEach) {
            if (inner.rowSource) to = inner.rowSource->size();
            node->rowCount_ = to;
            std::size_t before = 0;
            if (const Node* list = listHolding(*node, &before); list && list->visibleRows_) {
                const std::size_t first = list->firstVisibleRow_;
                const std::size_t lo = first > listRowMargin ? first - listRowMargin : 0;
                const std::size_t hi = first + *list->visibleRows_ + listRowMargin;
                to = std::min(to, hi > before ? hi - before : 0);
                from = std::min(to, lo > before ? lo - before : 0);
            }
            node->firstRealised_ = from;
            if (inner.rowSource) {
                // Only the realised rows are made.
                std::vector<Element> rows;
                std::vector<AnyTag> keys;
                rows.reserve(to - from);
                keys.reserve(to - from);
                for (std::size_t i = from; i < to; ++i) {
                    keys.push_back(inner.rowSource->key(i));
                    rows.push_back(inner.rowSource->row(i));
                }
                reconcileChildren(*node, node->children, rows, &keys, nenv, 0, rows.size());
                break;
            }
        }
        // A menu's items are plain buttons, whatever primitive button style surrounds it.
        const bool plainItems = inner.kind == Kind::menu && nenv.get(env::primitiveButtonStyle);
        reconcileChildren(*node, node->children, inner.children, inner.kind == Kind::forEach ? &inner.keys : nullptr,
                          plainItems ? nenv.with(env::primitiveButtonStyle, PrimitiveButtonStyle{}) : nenv, from, to);
        break;
    }
    }
    evaluateAttachments(*node);
    if (inner.kind != Kind::text && inner.kind != Kind::label && inner.kind != Kind::view) {
        if (const Node::Attachment* a = node->attachment(Slot::label)) {
            node->text.clear();
            for (const auto& n : a->nodes)
                if (node->text = n->firstText(); !node->text.empty()) break;
        } else if (inner.kind == Kind::textField || inner.kind == Kind::secureField) {
            node->text = inner.text.key;
        }
    }

    // Lifecycle: appearance, tasks and change handlers run after the evaluation pass.
    std::vector<AnyTag> values;
    std::size_t taskIndex = 0;
    std::weak_ptr<Node> weak = node;
    for (const Modifier& m : outer.modifiers) {
        if (m.kind == ModKind::appear && isNew) {
            pending_->actions.push_back(m.as<std::function<void()>>());
        } else if (m.kind == ModKind::task) {
            const TaskInfo& info = m.as<TaskInfo>();
            if (taskIndex < node->tasks_.size() && node->tasks_[taskIndex].first == info.id) {
                ++taskIndex;
                continue;
            }
            if (taskIndex < node->tasks_.size()) {
                node->tasks_[taskIndex].second.cancel();
                node->tasks_[taskIndex] = {info.id, TaskHandle(info.priority)};
            } else {
                node->tasks_.emplace_back(info.id, TaskHandle(info.priority));
            }
            TaskHandle handle = node->tasks_[taskIndex++].second;
            auto body = info.body;
            pending_->taskStarts.emplace_back(pending_->actions.size(), info.priority);
            pending_->actions.push_back([body, handle] {
                if (!handle.isCancelled()) body(handle);
            });
        } else if (m.kind == ModKind::change) {
            const ChangeHandler& info = m.as<ChangeHandler>();
            const std::size_t i = values.size();
            values.push_back(info.value);
            if (isNew || i >= node->changeValues_.size()) {
                if (info.initial) pending_->actions.push_back([info] { info.action(info.value, info.value); });
            } else if (!(node->changeValues_[i] == info.value)) {
                AnyTag oldValue = node->changeValues_[i];
                pending_->actions.push_back([info, oldValue] { info.action(oldValue, info.value); });
            }
        }
    }
    node->changeValues_ = std::move(values);
    return node;
}

void ViewGraph::reconcileChildren(Node& node, std::vector<std::shared_ptr<Node>>& slot,
                                  const std::vector<Element>& elements, const std::vector<AnyTag>* keys,
                                  const EnvironmentValues& env, std::size_t from, std::size_t to) {
    to = std::min(to, elements.size());
    std::vector<std::shared_ptr<Node>> old = std::move(slot);
    slot.clear();
    slot.reserve(to > from ? to - from : 0);
    // Made at the first child that left its place: children that keep theirs need no index.
    std::unordered_map<ChildKey, std::size_t, ChildKeyHash> index;
    bool indexed = false;
    auto findMoved = [&](const ChildKey& key) -> std::shared_ptr<Node> {
        if (old.size() <= 8) {
            for (auto& o : old)
                if (o && o->key == key) return std::move(o);
            return nullptr;
        }
        if (!indexed) {
            indexed = true;
            index.reserve(old.size());
            for (std::size_t i = 0; i < old.size(); ++i)
                if (old[i]) index.emplace(old[i]->key, i);
        }
        auto it = index.find(key);
        return it != index.end() && old[it->second] ? std::move(old[it->second]) : nullptr;
    };
    for (std::size_t i = from; i < to; ++i) {
        const Element& e = elements[i];
        ChildKey key;
        if (keys) {
            key.index = static_cast<std::size_t>(-1);
            key.id = (*keys)[i];
        } else {
            key.index = i;
        }
        if (e.data().kind == Kind::modified)
            for (const Modifier& m : e.data().modifiers)
                if (m.kind == ModKind::id) key.explicitId = m.as<AnyTag>();
        std::shared_ptr<Node> match;
        // Most children keep their place: try the same position before searching.
        if (const std::size_t at = i - from; at < old.size() && old[at] && old[at]->key == key) {
            match = std::move(old[at]);
        } else {
            match = findMoved(key);
        }
        if (auto n = reconcile(&node, std::move(match), e, key, env)) slot.push_back(std::move(n));
    }
    for (auto& o : old)
        if (o) disappear(*o);
}

void ViewGraph::evaluateAttachments(Node& node) {
    const ElementData& outer = *node.source;
    const ElementData& inner = *node.element;
    std::vector<Node::Attachment> old = std::move(node.attachments);
    node.attachments.clear();
    std::erase(sheetPresenters_, &node);
    std::vector<std::size_t> ordinal(32, 0);
    auto attach = [&](Slot slot, const std::vector<Element>& elements, const EnvironmentValues& env,
                      const Presentation* presentation) {
        Node::Attachment a{slot, presentation, {}, {}};
        const std::size_t nth = ordinal[std::size_t(slot)]++;
        std::size_t seen = 0;
        for (auto& o : old)
            if (o.slot == slot && seen++ == nth) {
                a.nodes = std::move(o.nodes);
                o.nodes.clear();
                break;
            }
        // Menus, toolbars, swipe actions and presentations are made of plain buttons: a
        // primitive button style stops at them.
        const bool content = slot == Slot::label || slot == Slot::header || slot == Slot::footer || slot == Slot::description ||
                             slot == Slot::background || slot == Slot::overlay || slot == Slot::currentValueLabel;
        if (!content && env.get(env::primitiveButtonStyle))
            reconcileChildren(node, a.nodes, elements, nullptr, env.with(env::primitiveButtonStyle, PrimitiveButtonStyle{}));
        else
            reconcileChildren(node, a.nodes, elements, nullptr, env);
        node.attachments.push_back(std::move(a));
    };
    const bool labelled = inner.kind == Kind::button || inner.kind == Kind::link || inner.kind == Kind::toggle ||
                          inner.kind == Kind::menu || inner.kind == Kind::picker || inner.kind == Kind::progress || inner.kind == Kind::slider ||
                          inner.kind == Kind::labeledContent;
    // A styled labeled content's label is part of the style's body.
    const bool styled = (inner.kind == Kind::labeledContent && node.env.get(env::labeledContentStyle)) ||
                        (inner.kind == Kind::button && inner.control && node.env.get(env::primitiveButtonStyle));
    if (!inner.header.isEmpty() && !styled) attach(labelled ? Slot::label : Slot::header, {inner.header}, node.env, nullptr);
    if (!inner.footer.isEmpty())
        attach(inner.kind == Kind::contentUnavailable ? Slot::description
               : inner.kind == Kind::picker           ? Slot::currentValueLabel
                                                      : Slot::footer,
               {inner.footer}, node.env, nullptr);

    for (const Modifier& m : outer.modifiers) {
        switch (m.kind) {
        case ModKind::contextMenu: {
            const auto& list = m.as<ElementList>();
            if (!list.make) {
                attach(Slot::contextMenu, list.items, node.env, nullptr);
                break;
            }
            // Made when it opens. A menu made already (open now, or read by an inspector) is made
            // again from the new maker, so that its items keep their nodes and what they act on.
            bool made = false;
            const std::size_t nth = ordinal[std::size_t(Slot::contextMenu)];
            std::size_t seen = 0;
            for (auto& o : old)
                if (o.slot == Slot::contextMenu && seen++ == nth) {
                    made = !o.nodes.empty();
                    break;
                }
            if (made) {
                attach(Slot::contextMenu, list.make(), node.env, nullptr);
            } else {
                ++ordinal[std::size_t(Slot::contextMenu)];
                node.attachments.push_back(Node::Attachment{Slot::contextMenu, nullptr, {}, {}});
            }
            node.attachments.back().make = list.make;
            break;
        }
        case ModKind::swipeActions: {
            const auto& info = m.as<ElementList>();
            attach(info.edge == Edge::leading ? Slot::swipeLeading : Slot::swipeTrailing, info.items, node.env, nullptr);
            break;
        }
        case ModKind::toolbar: attach(Slot::toolbar, m.as<ElementList>().items, node.env, nullptr); break;
        case ModKind::toolbarTitleMenu: attach(Slot::toolbarTitleMenu, m.as<ElementList>().items, node.env, nullptr); break;
        case ModKind::textInputSuggestions: attach(Slot::textInputSuggestions, m.as<ElementList>().items, node.env, nullptr); break;
        case ModKind::editMenu: attach(Slot::editMenu, m.as<ElementList>().items, node.env, nullptr); break;
        case ModKind::reverseMask: attach(Slot::reverseMask, {m.as<ReverseMask>().mask}, node.env, nullptr); break;
        case ModKind::background: attach(Slot::background, m.as<ElementList>().items, node.env, nullptr); break;
        case ModKind::overlay: attach(Slot::overlay, {m.as<OverlayLayer>().content}, node.env, nullptr); break;
        case ModKind::sheet:
        case ModKind::popover:
        case ModKind::childWindow:
        case ModKind::alert:
        case ModKind::confirmationDialog: {
            const auto& info = m.as<Presentation>();
            if (!info.isPresented.get()) break;
            Binding<bool> flag = info.isPresented;
            auto onDismiss = info.onDismiss;
            DismissAction dismiss{[flag, onDismiss] {
                flag.set(false);
                if (onDismiss) onDismiss();
            }};
            EnvironmentValues penv = node.env.with(env::isPresented, true).with(env::dismiss, dismiss);
            const Slot slot = m.kind == ModKind::sheet      ? Slot::sheet
                              : m.kind == ModKind::popover  ? Slot::popover
                              : m.kind == ModKind::childWindow ? Slot::childWindow
                              : m.kind == ModKind::alert    ? Slot::alert
                                                            : Slot::confirmationDialog;
            if (info.content) {
                // A sheet starts with a fresh environment for its own content but keeps the
                // values its presenter set.
                attach(slot, {info.content()}, penv, &info);
                if (slot == Slot::sheet) sheetPresenters_.push_back(&node);
            } else {
                attach(slot, info.actions, penv, &info);
                if (!info.message.isEmpty()) attach(Slot::alertMessage, {info.message}, penv, &info);
            }
            break;
        }
        default: break;
        }
    }
    for (auto& o : old)
        for (auto& n : o.nodes)
            if (n) disappear(*n);
}

void ViewGraph::makeContextMenus(Node& node) {
    if (updating_ || !node.alive_) return;
    updating_ = true;
    for (std::size_t i = 0; i < node.attachments.size(); ++i) {
        if (node.attachments[i].slot != Slot::contextMenu || !node.attachments[i].make) continue;
        const std::vector<Element> items = node.attachments[i].make();
        std::vector<std::shared_ptr<Node>> nodes = std::move(node.attachments[i].nodes);
        reconcileChildren(node, nodes, items, nullptr, node.env);
        node.attachments[i].nodes = std::move(nodes);
    }
    runPending();
    updating_ = false;
    Transaction::commit();
}

void ViewGraph::releaseContextMenus(Node& node) {
    if (updating_ || !node.alive_) return;
    updating_ = true;
    for (auto& a : node.attachments) {
        if (a.slot != Slot::contextMenu || !a.make) continue;
        for (auto& n : a.nodes)
            if (n) disappear(*n);
        a.nodes.clear();
    }
    runPending();
    updating_ = false;
    Transaction::commit();
}

void ViewGraph::disappear(Node& node) {
    if (!node.alive_) return;
    node.alive_ = false;
    for (auto& [id, handle] : node.tasks_) handle.cancel();
    node.tasks_.clear();
    for (const Modifier& m : node.modifiers())
        if (m.kind == ModKind::disappear) pending_->actions.push_back(m.as<std::function<void()>>());
    // A view that leaves holds the focus no longer: its ancestors may go before whoever still
    // holds the node lets it go, and the focus is looked up through them.
    if (focused_.lock().get() == &node) focused_.reset();
    std::erase(publishers_, &node);
    std::erase(sheetPresenters_, &node);
    std::erase(focusables_, &node);
    std::erase(focusReaders_, &node);
    for (auto& s : node.states_) s.second->invalidate = nullptr;
    node.states_.clear();
    node.kept_.clear();
    for (auto& c : node.children) disappear(*c);
    for (auto& a : node.attachments)
        for (auto& c : a.nodes) disappear(*c);
}

void ViewGraph::markRowsDirty(Node& container) {
    // A lazy grid builds its cells again, and so do its sections.
    if (container.gridColumns_) {
        markDirty(container);
        for (auto& c : container.children)
            if (c && c->kind == Kind::section) markDirty(*c);
        return;
    }
    forEachRowSource(container, [this](Node& rows) { markDirty(rows); });
}

void ViewGraph::setDefaultVisibleListRows(std::optional<std::size_t> rows) {
    if (defaultVisibleRows_ == rows) return;
    defaultVisibleRows_ = rows;
    std::function<void(Node&)> walk = [&](Node& n) {
        if ((n.kind == Kind::list || n.gridColumns_) && !n.ownViewport_) {
            n.visibleRows_ = rows;
            markRowsDirty(n);
        }
        for (auto& c : n.children)
            if (c) walk(*c);
        for (auto& a : n.attachments)
            for (auto& c : a.nodes)
                if (c) walk(*c);
    };
    if (root_) walk(*root_);
}

void ViewGraph::setListViewport(Node& list, std::size_t firstVisibleRow, std::optional<std::size_t> visibleRows) {
    if ((list.kind != Kind::list && !list.gridColumns_) || !list.alive_) return;
    const bool same = list.ownViewport_ && list.firstVisibleRow_ == firstVisibleRow && list.visibleRows_ == visibleRows;
    list.ownViewport_ = true;
    if (same) return;
    list.firstVisibleRow_ = firstVisibleRow;
    list.visibleRows_ = visibleRows;
    markRowsDirty(list);
}

std::size_t ViewGraph::listRowOffset(const Node& forEach) {
    std::size_t before = 0;
    return listHolding(forEach, &before) ? before : 0;
}

bool ViewGraph::scrollListToRow(const AnyTag& key) {
    update();
    Node* list = nullptr;
    std::size_t row = 0;
    std::function<void(Node&)> walk = [&](Node& n) {
        if (list) return;
        if (n.kind == Kind::forEach && n.element) {
            std::size_t before = 0;
            if (Node* holder = listHolding(n, &before)) {
                if (const auto& rows = n.element->rowSource) {
                    for (std::size_t i = 0, count = rows->size(); i < count; ++i)
                        if (rows->key(i) == key) {
                            list = holder;
                            row = before + i;
                            return;
                        }
                } else {
                    const auto& keys = n.element->keys;
                    if (auto it = std::find(keys.begin(), keys.end(), key); it != keys.end()) {
                        list = holder;
                        row = before + std::size_t(it - keys.begin());
                        return;
                    }
                }
            }
        }
        for (auto& c : n.children)
            if (c) walk(*c);
        for (auto& a : n.attachments)
            for (auto& c : a.nodes)
                if (c) walk(*c);
    };
    if (root_) walk(*root_);
    if (!list) return false;
    if (const auto visible = list->visibleRows_; visible && *visible > 0) {
        // The least scrolling that shows the row, as a scroll view brings a row into view.
        std::size_t first = list->firstVisibleRow_;
        if (row < first) first = row;
        else if (row >= first + *visible) first = row + 1 - *visible;
        setListViewport(*list, first, visible);
        update();
    }
    return true;
}

void ViewGraph::runPending() {
    auto actions = std::move(pending_->actions);
    auto taskStarts = std::move(pending_->taskStarts);
    pending_->actions.clear();
    pending_->taskStarts.clear();
    // The tasks' starts keep their places among the other actions, the more urgent first.
    if (taskStarts.size() > 1) {
        std::vector<std::function<void()>> starts;
        for (const auto& [index, priority] : taskStarts) starts.push_back(std::move(actions[index]));
        std::vector<std::size_t> order(taskStarts.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return taskStarts[a].second > taskStarts[b].second; });
        for (std::size_t i = 0; i < order.size(); ++i) actions[taskStarts[i].first] = std::move(starts[order[i]]);
    }
    for (auto& a : actions)
        if (a) a();
}

// --- Focus ------------------------------------------------------------------------------

namespace {

const Binding<bool>* focusBinding(const Node* node) {
    const Modifier* m = node ? node->modifier(ModKind::focused) : nullptr;
    return m ? &m->as<Binding<bool>>() : nullptr;
}

// The nodes whose `.focused` binding reads true while `node` holds the focus: the node and
// every ancestor with a binding of its own (the focus is within them), innermost first.
std::vector<Node*> focusChain(Node* node) {
    std::vector<Node*> chain;
    for (Node* n = node; n; n = n->parent)
        if (focusBinding(n)) chain.push_back(n);
    return chain;
}

// Where the focus goes when `node`'s binding asks for it: the first view inside it, in order,
// that has a `.focused` binding of its own (the field a composite view wraps), else the node.
Node* focusTarget(Node* node) {
    for (const auto& child : node->children) {
        if (!child) continue;
        if (Node* inner = focusTarget(child.get()); focusBinding(inner)) return inner;
    }
    return node;
}

bool contains(const std::vector<Node*>& nodes, const Node* node) { return std::find(nodes.begin(), nodes.end(), node) != nodes.end(); }

}  // namespace

void ViewGraph::moveFocus(Node* from, const std::shared_ptr<Node>& to) {
    const std::vector<Node*> left = from && from->alive_ ? focusChain(from) : std::vector<Node*>{};
    const std::vector<Node*> entered = focusChain(to.get());
    focused_ = to;
    // The views the focus left see their flags go false, those it is now within true.
    for (Node* n : left)
        if (!contains(entered, n) && n->alive_ && focusBinding(n)->get()) focusBinding(n)->set(false);
    for (Node* n : entered)
        if (n == to.get() || !focusBinding(n)->get()) focusBinding(n)->set(true);
}

void ViewGraph::setFocus(const std::shared_ptr<Node>& node) {
    auto current = focused_.lock();
    if (current == node) return;
    moveFocus(current.get(), node);
    needsUpdate_ = true;
    if (!updating_ && onNeedsUpdate_) onNeedsUpdate_();
}

void ViewGraph::refreshFocus() {
    // A `.focused` binding that became false takes the focus away from its view and from
    // everything inside it.
    auto current = focused_.lock();
    if (current && !current->alive_) {
        focused_.reset();
        current.reset();
    }
    if (current) {
        const auto chain = focusChain(current.get());
        const bool released = std::any_of(chain.begin(), chain.end(), [](Node* n) { return !focusBinding(n)->get(); });
        if (released) {
            focused_.reset();
            for (Node* n : chain)
                if (focusBinding(n)->get()) focusBinding(n)->set(false);
        }
    }
    // A `.focused` binding that became true moves the focus to its view (to the field inside a
    // composite view that has one).
    for (Node* n : focusables_) {
        auto previous = focused_.lock();
        if (!focusBinding(n)->get()) continue;
        if (previous && contains(focusChain(previous.get()), n)) continue;
        Node* target = focusTarget(n);
        // Only one view holds the focus: the ones that lost it see their flags go false.
        moveFocus(previous.get(), target->self_.lock());
        break;
    }
    for (Node* reader : std::vector<Node*>(focusReaders_)) {
        for (const FocusedValueEntry& seen : reader->focusReads_) {
            ViewGraph* source = focusSource_ ? focusSource_ : this;
            if (!sameFocusedValue(seen, source->lookUpFocused(seen.key))) {
                markDirty(*reader);
                break;
            }
        }
    }
}

const FocusedValueEntry* ViewGraph::lookUpFocused(const char* key) const {
    auto same = [key](const FocusedValueEntry& s) { return s.key == key || std::strcmp(s.key, key) == 0; };
    for (Node* n = focused_.lock().get(); n; n = n->parent)
        for (const Modifier& m : n->modifiers())
            if (m.kind == ModKind::focusedValue && same(m.as<FocusedValueEntry>())) return &m.as<FocusedValueEntry>();
    for (Node* n : publishers_)
        for (const Modifier& m : n->modifiers())
            if (m.kind == ModKind::focusedValue && m.as<FocusedValueEntry>().scene && same(m.as<FocusedValueEntry>()))
                return &m.as<FocusedValueEntry>();
    return nullptr;
}

const void* ViewGraph::focusedValue(const char* key, Node* reader) {
    ViewGraph* source = focusSource_ ? focusSource_ : this;
    const FocusedValueEntry* info = source->lookUpFocused(key);
    if (reader) {
        FocusedValueEntry seen = info ? *info : FocusedValueEntry{key, nullptr, false, nullptr};
        seen.key = key;
        reader->focusReads_.push_back(std::move(seen));
        if (std::find(focusReaders_.begin(), focusReaders_.end(), reader) == focusReaders_.end())
            focusReaders_.push_back(reader);
    }
    return info ? info->value.get() : nullptr;
}

}  // namespace outside::ui

namespace outside::ui {

long long ViewGraph::timelineTick(std::chrono::nanoseconds period) const {
    if (period.count() <= 0) return 0;
    return dispatch::now().time_since_epoch() / period;
}

// The timeline re-evaluates itself once per period for as long as it is shown; its timer
// belongs to the node like a task, so it stops when the node goes.
void ViewGraph::scheduleTimeline(Node& node, std::chrono::nanoseconds period) {
    if (period.count() <= 0) return;
    TaskHandle handle;
    node.tasks_.emplace_back(AnyTag(std::string("timeline")), handle);
    std::weak_ptr<Node> weak = node.self_;
    auto tick = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakTick = tick;
    *tick = [this, weak, handle, period, weakTick] {
        auto n = weak.lock();
        if (!n || !n->alive_) return;
        markDirty(*n);
        if (auto t = weakTick.lock()) handle.after(period, *t);
    };
    node.kept_.emplace_back(tick.get(), tick);
    handle.after(period, *tick);
}

}  // namespace outside::ui
