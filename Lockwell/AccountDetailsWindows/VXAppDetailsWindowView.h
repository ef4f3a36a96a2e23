// The content of an item details window: the details of one account (over the window's
// VXAppAccountDetailsWindowModel, which follows it) or of one saved Wi-Fi network (over its
// VXWiFiDetailsWindowModel), behind the lock screen, with one observer of sends to nearby devices
// for the window's life, at least 360 by 322 points. The app's item window makes the detail
// from its value (VXAppItemDetailsWindowContent); the static helpers code and read that value.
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

struct VXAppDetailsWindowViewModel;

struct VXAppDetailsWindowView {
    // What an item window shows: an account window's model or a Wi-Fi network window's.
    using Detail = std::variant<std::shared_ptr<VXAppAccountDetailsWindowModel>, std::shared_ptr<VXWiFiDetailsWindowModel>>;

    // Made with a new view model whose content is `model`.
    explicit VXAppDetailsWindowView(Detail model);

    std::shared_ptr<VXAppDetailsWindowViewModel> model;

    static constexpr double minimumWidth = 360, minimumHeight = 322;

    // Views over the same detail are the same view.
    friend bool operator==(const VXAppDetailsWindowView& a, const VXAppDetailsWindowView& b);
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

    // The minimum size of every item window, whatever it shows.
    static outside::ui::Frame minimumFrame();
};

// What an item details window shows, set when the window's view is made.
struct VXAppDetailsWindowViewModel {
    VXAppDetailsWindowView::Detail contentModel;
};

// The content of the app's item window, made from its value: the window's detail, made once
// (an account's identifier is the window's own, written back into its value when an edit
// renames the account), shown by VXAppDetailsWindowView. A value that names no item shows the
// empty state and closes the window.
struct VXAppItemDetailsWindowContent {
    std::string value;

    bool operator==(const VXAppItemDetailsWindowContent&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;

private:
    static outside::ui::Binding<std::optional<std::string>> accountIDBinding(outside::ui::Context& cx, const std::string& accountID);
};
