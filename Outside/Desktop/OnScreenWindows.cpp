#include "Outside/Desktop/OnScreenWindows.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace outside::desktop {

namespace {

constexpr std::int64_t kOrdinaryLayer = 0;
constexpr std::int64_t kDockLayer = 20;
constexpr std::int64_t kUnmanagedLayer = 101;

struct Connection {
    explicit Connection(const char* display) : c(xcb_connect(display, &screen)) {}
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    xcb_connection_t* c;
    int screen = 0;
};

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
Owned<Reply> own(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    auto reply = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// The 32-bit values of a window's property of `type`; empty when it has none.
std::vector<std::uint32_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    if (name == XCB_ATOM_NONE) return {};
    auto reply = own(xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1 << 16), nullptr));
    if (!reply || reply->format != 32 || reply->type != type) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

}  // namespace

std::optional<std::vector<Value::Dictionary>> onScreenWindows(const std::optional<std::string>& display) {
    Connection connection(display ? display->c_str() : nullptr);
    xcb_connection_t* c = connection.c;
    if (!c || xcb_connection_has_error(c)) return std::nullopt;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < connection.screen && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return std::nullopt;
    const xcb_window_t root = screens.data->root;

    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    const xcb_atom_t typeAtom = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t desktopType = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    const xcb_atom_t dockType = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");

    // Bottom to top, either way.
    std::vector<std::uint32_t> stacking = property(c, root, atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    if (stacking.empty()) {
        auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (!tree) return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        stacking.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    std::reverse(stacking.begin(), stacking.end());

    std::vector<Value::Dictionary> windows;
    for (const xcb_window_t window : stacking) {
        auto attributes = own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
        const auto types = property(c, window, typeAtom, XCB_ATOM_ATOM);
        auto hasType = [&types](xcb_atom_t type) { return type != XCB_ATOM_NONE && std::find(types.begin(), types.end(), type) != types.end(); };
        if (hasType(desktopType)) continue;
        Value::Dictionary entry;
        entry["windowNumber"] = Value(std::int64_t(window));
        entry["layer"] = Value(attributes->override_redirect ? kUnmanagedLayer : hasType(dockType) ? kDockLayer : kOrdinaryLayer);
        if (const auto pid = property(c, window, pidAtom, XCB_ATOM_CARDINAL); !pid.empty()) entry["ownerProcessIdentifier"] = Value(std::int64_t(pid[0]));
        windows.push_back(std::move(entry));
    }
    return windows;
}

}  // namespace outside::desktop
