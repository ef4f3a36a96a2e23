/*
 * Answers questions about an evaluated node without changing it. Modifier-based answers come from
 * the node's source element, while enabled state, font and foreground come from the environment
 * already resolved for it. Some lookups climb the parent links (hidden state, accessibility label,
 * delete target); others descend through the label attachment or the children (symbol, first text,
 * options, dump). A delete takes two steps: deleteCommandTarget finds the list and offset for a
 * row, and runDeleteCommand then calls that list's handler with such offsets.
 */
#include "Outside/UI/Node.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace outside::ui {

const char* slotName(Slot s) {
    // Indexed by the enumerator's value, so the names must keep the order of Slot; a slot added
    // there without a name here would read past the array.
    static const char* const names[] = {
        "label", "header", "footer", "description", "menuItems", "contextMenu", "swipeLeading", "swipeTrailing",
        "toolbar", "background", "overlay", "sheet", "popover", "alert", "confirmationDialog", "alertMessage", "currentValueLabel",
        "textInputSuggestions", "toolbarTitleMenu", "editMenu", "reverseMask", "childWindow",
    };
    return names[static_cast<std::size_t>(s)];
}

namespace {

bool hasStyle(const Node& n, std::string_view name) {
    for (const Modifier& m : n.modifiers())
        if (m.kind == ModKind::style && std::string_view(m.as<StyleHint>().name) == name) {
            // The first hint of that name in modifier order decides, and one that holds false or
            // no bool counts as off.
            const bool* on = m.as<StyleHint>().value.get<bool>();
            return on && *on;
        }
    return false;
}

}  // namespace

std::optional<DeleteCommandTarget> deleteCommandTarget(const Node& row) {
    const Node* child = &row;
    bool disabled = hasStyle(row, "deleteDisabled");
    // `child` trails `n` by one level, so it is the direct child of `n` that contains the row,
    // however deeply the row is nested. The nearest list with a command wins.
    for (const Node* n = row.parent; n; child = n, n = n->parent) {
        if (n->modifier(ModKind::deleteCommand)) {
            if (disabled) return std::nullopt;
            auto at = std::find_if(n->children.begin(), n->children.end(), [&](const auto& c) { return c.get() == child; });
            if (at == n->children.end()) return std::nullopt;
            return DeleteCommandTarget{n, static_cast<std::size_t>(at - n->children.begin())};
        }
        // The rows of a ForEach count from its first row, realised or not.
        if (n->kind == Kind::forEach && n->parent && n->parent->modifier(ModKind::deleteCommand)) {
            if (disabled) return std::nullopt;
            auto at = std::find_if(n->children.begin(), n->children.end(), [&](const auto& c) { return c.get() == child; });
            if (at == n->children.end()) return std::nullopt;
            // With the first realised row at 40 and the row third among the realised children, the
            // offset is 40 + 2 = 42.
            return DeleteCommandTarget{n->parent, n->firstRealisedRow() + static_cast<std::size_t>(at - n->children.begin())};
        }
        // A disabling hint on a wrapper between the row and its list counts as the row's own.
        disabled = disabled || hasStyle(*n, "deleteDisabled");
    }
    return std::nullopt;
}

void runDeleteCommand(const Node& list, const std::vector<std::size_t>& offsets) {
    if (const Modifier* m = list.modifier(ModKind::deleteCommand))
        m->as<std::function<void(const std::vector<std::size_t>&)>>()(offsets);
}

const std::vector<Modifier>& Node::modifiers() const {
    // Static, so the returned reference stays valid for a node without modifiers.
    static const std::vector<Modifier> none;
    return source && source->kind == Kind::modified ? source->modifiers : none;
}

const Modifier* Node::modifier(ModKind k) const {
    const auto& mods = modifiers();
    // Searched from the back because the innermost modifier stands last.
    for (auto it = mods.rbegin(); it != mods.rend(); ++it)
        if (it->kind == k) return &*it;
    return nullptr;
}

std::string Node::identifier() const {
    const Modifier* m = modifier(ModKind::accessibilityIdentifier);
    return m ? m->as<std::string>() : std::string();
}
std::string Node::accessibilityLabel() const {
    if (const Modifier* m = modifier(ModKind::accessibilityLabel)) return m->as<std::string>();
    // A view (or group) whose body is this one node is the same thing on screen, and it has no
    // widget of its own: a label given to it names this node.
    for (const Node* p = parent; p && (p->kind == Kind::view || p->kind == Kind::group) && p->children.size() == 1 &&
                                 p->attachment(Slot::label) == nullptr;
         p = p->parent) {
        if (const Modifier* m = p->modifier(ModKind::accessibilityLabel)) return m->as<std::string>();
    }
    return text;
}
// Children A, B, a section of C and D, then E give {A, B}, {C, D}, {E}. The pointers are borrowed
// from the tree and do not keep the nodes alive.
std::vector<std::vector<Node*>> Node::optionSections() const {
    std::vector<std::vector<Node*>> sections;
    bool loose = false;  // the last group holds options outside any section
    std::function<void(const Node&, std::vector<Node*>&)> collect = [&](const Node& n, std::vector<Node*>& into) {
        for (const auto& c : n.children) {
            if (c->kind == Kind::forEach || c->kind == Kind::group) collect(*c, into);
            else into.push_back(c.get());
        }
    };
    for (const auto& c : children) {
        if (c->kind == Kind::section) {
            sections.emplace_back();
            collect(*c, sections.back());
            // Closes the run of loose options, so one that follows the section opens a new group
            // instead of joining the section's.
            loose = false;
            continue;
        }
        if (!loose) sections.emplace_back();
        loose = true;
        if (c->kind == Kind::forEach || c->kind == Kind::group) collect(*c, sections.back());
        else sections.back().push_back(c.get());
    }
    // An empty section or a ForEach without rows has left an empty group, which would otherwise
    // reach callers as a group with nothing in it.
    std::erase_if(sections, [](const std::vector<Node*>& group) { return group.empty(); });
    return sections;
}
std::vector<Node*> Node::options() const {
    std::vector<Node*> out;
    for (const auto& group : optionSections()) out.insert(out.end(), group.begin(), group.end());
    return out;
}
std::string Node::help() const {
    const Modifier* m = modifier(ModKind::help);
    return m ? m->as<std::string>() : std::string();
}
std::string Node::navigationTitle() const {
    const Modifier* m = modifier(ModKind::navigationTitle);
    return m ? m->as<std::string>() : std::string();
}
// The element's own symbol wins; otherwise the label's nodes are searched depth first, and the
// first non-empty one is taken.
std::string Node::symbol() const {
    if (element && !element->symbol.empty()) return element->symbol;
    if (const Attachment* a = attachment(Slot::label))
        for (const auto& n : a->nodes)
            if (auto s = n->symbol(); !s.empty()) return s;
    return {};
}

// One true hidden modifier on the node or an ancestor is enough; a false one elsewhere does not
// undo it.
bool Node::isHidden() const {
    for (const Node* n = this; n; n = n->parent)
        for (const auto& m : n->modifiers())
            if (m.kind == ModKind::hidden && m.as<bool>()) return true;
    return false;
}
bool Node::isEnabled() const { return env.get(env::isEnabled); }

AnyTag Node::tag() const {
    if (const Modifier* m = modifier(ModKind::tag)) return m->as<AnyTag>();
    if (!key.id.empty()) return key.id;
    return {};
}
// None means either that there is no modifier or that the modifier itself carries no limit.
std::optional<std::int64_t> Node::lineLimit() const {
    const Modifier* m = modifier(ModKind::lineLimit);
    return m ? m->as<std::optional<std::int64_t>>() : std::nullopt;
}
std::optional<Font> Node::font() const { return env.get(env::font); }
std::optional<Color> Node::foreground() const { return env.get(env::foregroundColor); }
std::optional<Frame> Node::frame() const {
    const Modifier* m = modifier(ModKind::frame);
    return m ? std::optional<Frame>(m->as<Frame>()) : std::nullopt;
}

const Node::Attachment* Node::attachment(Slot slot) const {
    for (const auto& a : attachments)
        if (a.slot == slot) return &a;
    return nullptr;
}

// Only text and label nodes offer their own text; any other kind is searched through its label
// slot first, then its children in order.
std::string Node::firstText() const {
    if ((kind == Kind::text || kind == Kind::label) && !text.empty()) return text;
    if (const Attachment* a = attachment(Slot::label))
        for (const auto& n : a->nodes)
            if (auto t = n->firstText(); !t.empty()) return t;
    for (const auto& c : children)
        if (auto t = c->firstText(); !t.empty()) return t;
    return {};
}

// Each depth indents by two spaces. At depth 0 a slot line is indented by 2, the nodes in it by 4
// and plain children by 2.
std::string Node::dump(int depth) const {
    std::ostringstream out;
    out << std::string(std::size_t(depth) * 2, ' ') << kindName(kind);
    if (!text.empty()) out << " \"" << text << '"';
    if (auto id = identifier(); !id.empty()) out << " #" << id;
    if (auto s = symbol(); !s.empty() && kind != Kind::button) out << " [" << s << ']';
    if (!isEnabled()) out << " (disabled)";
    // Looks at this node's modifiers alone, so descendants of a hidden node are not marked,
    // whereas "(disabled)" follows the environment.
    for (const auto& m : modifiers())
        if (m.kind == ModKind::hidden && m.as<bool>()) out << " (hidden)";
    out << '\n';
    for (const auto& a : attachments) {
        out << std::string(std::size_t(depth + 1) * 2, ' ') << '<' << slotName(a.slot) << ">\n";
        for (const auto& n : a.nodes) out << n->dump(depth + 2);
    }
    for (const auto& c : children) out << c->dump(depth + 1);
    return out.str();
}

}  // namespace outside::ui
