// The context menu of a list of password manager items (accounts and saved Wi-Fi networks).
// A list wraps its content in a VXItemsContextMenu; each row inside asks for its menu with
// VXItemsContextMenu<ID>::row, giving the identifiers the menu is for (the selection when the
// row is selected, else the row's own). The menu adapts to what those identifiers name:
//   - one Wi-Fi network: its copy commands, "Show QR Code" (disabled for a managed network
//     and for one without a join payload) and the share button (disabled for a managed
//     network), then "Show Details" when the list gives a details action, then "Forget";
//   - anything else: "Open in New Window(s)" where the scene can open windows; for exactly one
//     account its copy commands (not for a never-save record), "Show Details" when the list
//     gives a details action and, unless it is a never-save record, the move-to-group picker
//     (an editable saved account the user contributed, while group sharing is on) and
//     "Share with Driftpass…" (passwords and passkeys only); then "Delete…" when every
//     account among them may be edited; and, for one account that is no never-save record,
//     the debug submenu of internal installations (VXItemsContextMenuDebugCommands).
// "Show QR Code" first reads the network's password, which a listed network does not carry: a
// code without it would let no device join, so a password that cannot be read is said in an
// alert instead. The share link's service is kept with the menu's state, so a sharing it
// started goes on after the menu closed.
// What the commands present (the QR code sheet, the confirmation before many windows open,
// the move-to-group alert and new-group sheet, which must outlive the closed menu) is kept by
// the modifier and attached around its content; the delete confirmation is the
// list's, through the binding it gives. A row's menu is made when it opens, for the
// identifiers the row gave at its last evaluation, so a selected row, whose menu is for the
// whole selection, is evaluated again whenever the selection changes; the debug submenu
// follows the debug settings itself.
//
// Generic over the identifier type of the list's selection. Main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Lockwell/Model/VXItem.h"
#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Outside/UI/UI.h"

// The part of the menu that no longer depends on the identifier type: the states the
// commands write and the menu content for resolved items. One per modifier, kept for its life.
class VXItemsContextMenuPresenter {
public:
    using DeleteBinding = outside::ui::Binding<std::optional<VXDeleteItemsAlertConfiguration>>;
    using PresentDetails = std::function<void(const VXItem::ID&)>;

    // Takes the modifier's states, arguments and environment at each evaluation of the modifier.
    static std::shared_ptr<VXItemsContextMenuPresenter> attach(outside::ui::Context& cx, DeleteBinding deleteItemsAlertConfiguration,
                                                               PresentDetails presentDetailsSheet);

    // The menu content for the items, in the list's order.
    std::vector<outside::ui::Element> menu(const std::vector<VXItem>& items) const;
    // The content with what the commands present attached around it.
    outside::ui::Element present(outside::ui::Element content) const;

    struct Shared;
    explicit VXItemsContextMenuPresenter(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

private:
    std::shared_ptr<Shared> shared_;
};

// What the rows inside a modifier for `ID` read from their environment: the presenter and the
// lookup of items. Equal while the modifier is the same, so its rows are not evaluated again
// when only the modifier is.
template <class ID>
struct VXItemsContextMenuLink {
    std::shared_ptr<const VXItemsContextMenuPresenter> presenter;
    std::shared_ptr<const std::function<std::vector<VXItem>(const std::vector<ID>&)>> itemsFromIDs;
    friend bool operator==(const VXItemsContextMenuLink& a, const VXItemsContextMenuLink& b) {
        return a.presenter == b.presenter && a.itemsFromIDs == b.itemsFromIDs;
    }
};

template <class ID>
inline const outside::ui::EnvironmentKey<VXItemsContextMenuLink<ID>> VXItemsContextMenuEnvironmentKey{typeid(VXItemsContextMenuLink<ID>).name()};

template <class ID>
struct VXItemsContextMenu {
    VXItemsContextMenuPresenter::DeleteBinding deleteItemsAlertConfiguration;
    // The clicked selection as items, in the list's order; identifiers it cannot resolve are
    // left out.
    std::function<std::vector<VXItem>(const std::vector<ID>&)> itemsFromIDs;
    // Shows one item's details; when absent the menu has no "Show Details".
    VXItemsContextMenuPresenter::PresentDetails presentDetailsSheet;
    outside::ui::Element content;

    outside::ui::Element body(outside::ui::Context& cx) const {
        auto presenter = VXItemsContextMenuPresenter::attach(cx, deleteItemsAlertConfiguration, presentDetailsSheet);
        // The lookup is kept with the modifier's state and replaced at each evaluation, so the
        // link the rows read stays equal.
        using Lookup = std::function<std::vector<VXItem>(const std::vector<ID>&)>;
        auto lookup = cx.lazyState<std::shared_ptr<Lookup>>("itemsFromIDs", [] { return std::make_shared<Lookup>(); });
        *lookup.get() = itemsFromIDs;
        VXItemsContextMenuLink<ID> link{presenter, lookup.get()};
        return presenter->present(content.environment(VXItemsContextMenuEnvironmentKey<ID>, std::move(link)));
    }

    // A row of the list inside: the row with the menu for the items `ids` name. Outside a
    // modifier for `ID` the row is returned as it is.
    static outside::ui::Element row(outside::ui::Context& cx, outside::ui::Element row, const std::vector<ID>& ids) {
        const auto& link = cx.environment(VXItemsContextMenuEnvironmentKey<ID>);
        if (!link.presenter || !link.itemsFromIDs || !*link.itemsFromIDs) return row;
        // Made when it opens: a list shows many rows and opens few menus.
        return row.contextMenu([link, ids] { return link.presenter->menu((*link.itemsFromIDs)(ids)); });
    }
};
