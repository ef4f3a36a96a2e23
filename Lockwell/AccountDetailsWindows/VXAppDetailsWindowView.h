// The content of an item window: the details of the one account or saved Wi-Fi network whose
// coded VXItem::ID the window was opened with ({"account":{"id":…}} or {"wifi":{"id":…}}).
// An account shows as in an account window (VXAppAccountDetailsWindowModel follows it, and
// rewrites the window's value when an edit gives the account a new identifier); a network as
// in a Wi-Fi details window. Either closes its window when it has nothing to show, and so
// does a value that is not a coded identifier.
//
// A plain view value; main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Lockwell/Model/VXItem.h"
#include "Outside/UI/UI.h"

class VXAppAccountDetailsWindowModel;
class VXWiFiDetailsWindowModel;

struct VXAppDetailsWindowView {
    // What an item window shows: an account window's model or a Wi-Fi network window's.
    using Detail = std::variant<std::shared_ptr<VXAppAccountDetailsWindowModel>, std::shared_ptr<VXWiFiDetailsWindowModel>>;

    std::string value;

    static constexpr double minimumWidth = 360, minimumHeight = 322;

    bool operator==(const VXAppDetailsWindowView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;

    // The window value of an item: its identifier coded as JSON; empty if it cannot be coded.
    static std::string windowValue(const VXItem::ID& id);
    // The identifier coded in a window value; nothing for any other text.
    static std::optional<VXItem::ID> itemID(std::string_view value);
    // The network identifier a Wi-Fi details window value ({"id":…}) codes; nothing for any
    // other text.
    static std::optional<VXWiFiNetwork::ID> wifiWindowNetworkID(std::string_view value);
    // The window's title: the item's title as the stores have it now; empty when the value
    // does not resolve.
    static std::string title(std::string_view value);

private:
    outside::ui::Element content(outside::ui::Context& cx) const;
    static outside::ui::Binding<std::optional<std::string>> accountIDBinding(outside::ui::Context& cx, const std::string& accountID);
};

// The item window's model: what it shows, made once from the window's value (none for a value
// that names no item).
struct VXAppDetailsWindowViewModel {
    std::optional<VXAppDetailsWindowView::Detail> contentModel;
};
