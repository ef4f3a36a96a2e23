/*
 * Holds back the dismissal of a window while its content asks for confirmation. The view's body
 * leaves a guard on the content's node as a style value, and holdDismissal searches the node tree
 * for one that is active, stores the caller's continuation in it and opens the dialog. The
 * buttons, the dialog's binding and the guard share one pending slot, through which the
 * continuation reaches the button that runs it.
 */
#include "Outside/UI/DismissalConfirmation.h"

#include <memory>
#include <utility>

#include "Outside/UI/Context.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Node.h"
#include "Outside/UI/Views.h"

namespace outside::ui {

namespace {

constexpr const char* kGuardStyle = "dismissalConfirmation";

// What a held dismissal does once an action lets it go ahead; empty while none is held.
using Pending = std::shared_ptr<std::function<void()>>;

// Left on the content's node for hosts to find.
struct Guard {
    bool shouldPresent = false;
    Pending pending;
    std::function<void()> present;
    // The present closure cannot be compared and is left out. The pending slots compare by
    // pointer, so guards are equal when they share a slot, whatever it holds.
    friend bool operator==(const Guard& a, const Guard& b) { return a.shouldPresent == b.shouldPresent && a.pending == b.pending; }
};

struct DismissalConfirmationView {
    Element content;
    DismissalConfirmation confirmation;

    Element body(Context& cx) const {
        auto presented = cx.state<bool>("presented", false);
        // Made once for the view's identity, so closures from earlier evaluations and the current
        // guard use the same slot.
        auto pending = cx.lazyState<Pending>("pending", [] { return std::make_shared<std::function<void()>>(); }).get();
        std::vector<Element> buttons;
        for (const auto& a : confirmation.actions) {
            const bool goesAhead = a.role != ButtonRole::cancel;
            Element button = Button(a.title,
                                    [action = a.action, pending, goesAhead] {
                                        // Takes the continuation out before the action runs. If
                                        // the action closes the dialog, the binding empties the
                                        // slot, but the local copy survives. A cancel button drops
                                        // that copy; another role runs it after its own action,
                                        // even when that action is empty.
                                        auto proceed = std::exchange(*pending, {});
                                        if (action) action();
                                        if (goesAhead && proceed) proceed();
                                    },
                                    a.role);
            if (a.shortcut) button = button.keyboardShortcut(*a.shortcut);
            if (!a.accessibilityIdentifier.empty()) button = button.accessibilityIdentifier(a.accessibilityIdentifier);
            if (a.disabled) button = button.disabled(true);
            buttons.push_back(std::move(button));
        }
        Binding<bool> isPresented([presented] { return presented.get(); },
                                  [presented, pending](bool on) {
                                      // Closed without a choice: the dismissal is abandoned.
                                      if (!on) *pending = {};
                                      presented.set(on);
                                  });
        Guard guard{confirmation.shouldPresent, pending, [presented] { presented.set(true); }};
        return content
            .confirmationDialog(confirmation.title, isPresented, std::move(buttons),
                                confirmation.message.empty() ? Element() : Text(confirmation.message))
            .style(kGuardStyle, AnyTag(std::move(guard)));
    }
};

// The first guard that holds: an idle one (the app's own, say) does not hide a busy one below it.
const Guard* findGuard(const Node& node) {
    // Depth first: the node's own modifiers, then its children, then the nodes of its attachments.
    // With an idle guard on a parent and an active one on its child, the child's is returned.
    for (const auto& m : node.modifiers()) {
        if (m.kind != ModKind::style) continue;
        const auto& hint = m.as<StyleHint>();
        if (std::string_view(hint.name) == kGuardStyle) {
            if (const auto* guard = hint.value.get<Guard>(); guard && guard->shouldPresent) return guard;
        }
    }
    for (const auto& child : node.children)
        if (const Guard* found = findGuard(*child)) return found;
    for (const auto& attachment : node.attachments)
        for (const auto& n : attachment.nodes)
            if (const Guard* found = findGuard(*n)) return found;
    return nullptr;
}

}  // namespace

Element dismissalConfirmationDialog(Element content, DismissalConfirmation confirmation) {
    return DismissalConfirmationView{std::move(content), std::move(confirmation)};
}

// The continuation is stored before the dialog is presented, so a button finds it in place. A
// second call that reaches the same guard replaces the first continuation: if a close is held and
// then a quit, only the quit goes ahead. When false is returned, proceed has not been run and the
// caller must dismiss by itself.
bool holdDismissal(const Node& root, std::function<void()> proceed) {
    const Guard* guard = findGuard(root);
    if (!guard) return false;
    *guard->pending = std::move(proceed);
    guard->present();
    return true;
}

}  // namespace outside::ui
