// Opening the chosen items each in a window of its own, and the question asked first when
// that would be many windows. No identifiers: nothing happens. One to nine: the windows open
// at once, one every 40 ms so the window server keeps up. Ten or more: nothing opens until
// the user confirms the alert that VXConfirmOpeningManyWindowsDialog shows for the
// configuration openWindowsOrConfirm returned; "Open" starts the same sequence, "Cancel" or
// any other dismissal drops the configuration.
//
// Generic over the identifier type of the items. Everything runs on the main queue; the
// opening sequence runs as main-queue work of its own and is tied to no view, so it finishes
// even after the alert or the calling view has gone.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Outside/UI/UI.h"

enum class VXConfirmOpeningManyWindowsItemKind { items, wifiNetwork };

// The pause after each window, the last one included.
inline constexpr std::chrono::milliseconds VXOpenWindowsInterval{40};
// The smallest number of items opened only after the user confirms.
inline constexpr std::size_t VXConfirmOpeningManyWindowsThreshold = 10;

// Calls openAt(0), …, openAt(count - 1) on the main queue, pausing VXOpenWindowsInterval after
// each; returns at once.
void VXOpenWindowsOneByOne(std::size_t count, std::function<void(std::size_t index)> openAt);

// The alert's texts for `count` items of a kind (Wi-Fi networks are called WLANs where the
// device capability "wapi" says so).
std::string VXConfirmOpeningManyWindowsTitle(VXConfirmOpeningManyWindowsItemKind kind, std::size_t count);
// The question before opening `count` Wi-Fi networks (WLANs where the device says so).
std::string wifiNetworksOpeningQuestion(std::size_t count);
std::string VXConfirmOpeningManyWindowsMessage(VXConfirmOpeningManyWindowsItemKind kind);
std::string VXConfirmOpeningManyWindowsCancelTitle();
std::string VXConfirmOpeningManyWindowsOpenTitle();

template <typename ID>
void openWindowsOneByOne(std::vector<ID> ids, std::function<void(const ID&)> openItem) {
    const std::size_t count = ids.size();
    VXOpenWindowsOneByOne(count, [ids = std::move(ids), openItem = std::move(openItem)](std::size_t index) {
        if (openItem) openItem(ids[index]);
    });
}

template <typename ID>
struct VXConfirmOpeningManyWindowsConfiguration {
    std::vector<ID> ids;
    VXConfirmOpeningManyWindowsItemKind itemKind = VXConfirmOpeningManyWindowsItemKind::items;
    std::function<void(const ID&)> openItem;

    // Opens the windows and returns none, or returns the configuration the caller keeps in the
    // state bound to the dialog.
    static std::optional<VXConfirmOpeningManyWindowsConfiguration> openWindowsOrConfirm(std::vector<ID> ids,
                                                                                         VXConfirmOpeningManyWindowsItemKind itemKind,
                                                                                         std::function<void(const ID&)> openItem) {
        if (ids.empty()) return std::nullopt;
        if (ids.size() < VXConfirmOpeningManyWindowsThreshold) {
            openWindowsOneByOne(std::move(ids), std::move(openItem));
            return std::nullopt;
        }
        return VXConfirmOpeningManyWindowsConfiguration{std::move(ids), itemKind, std::move(openItem)};
    }
    // A set is opened in its own order.
    static std::optional<VXConfirmOpeningManyWindowsConfiguration> openWindowsOrConfirm(const std::set<ID>& ids,
                                                                                         VXConfirmOpeningManyWindowsItemKind itemKind,
                                                                                         std::function<void(const ID&)> openItem) {
        return openWindowsOrConfirm(std::vector<ID>(ids.begin(), ids.end()), itemKind, std::move(openItem));
    }
};

// The alert, shown exactly while `configuration` holds a value; closing it in any way sets the
// configuration back to none.
template <typename ID>
struct VXConfirmOpeningManyWindowsDialog {
    using Configuration = VXConfirmOpeningManyWindowsConfiguration<ID>;
    outside::ui::Binding<std::optional<Configuration>> configuration;

    outside::ui::Element apply(outside::ui::Element content) const {
        using outside::ui::Button;
        using outside::ui::ButtonRole;
        using outside::ui::Element;
        using outside::ui::Text;
        const auto presented = configuration.get();
        const std::string title = presented ? VXConfirmOpeningManyWindowsTitle(presented->itemKind, presented->ids.size()) : std::string();
        return confirmationDialogOrAlert<Configuration>(
            std::move(content), title, outside::ui::isPresent(configuration), VXTitleVisibility::automatic, presented, std::nullopt,
            VXDialogSeverity::standard,
            [](const Configuration& shown) {
                return std::vector<Element>{
                    Button(Text(VXConfirmOpeningManyWindowsCancelTitle()), [] {}, ButtonRole::cancel),
                    Button(Text(VXConfirmOpeningManyWindowsOpenTitle()), [ids = shown.ids, openItem = shown.openItem] {
                        openWindowsOneByOne(ids, openItem);
                    }).accessibilityIdentifier("ConfirmOpeningManyWindowsOpenButton"),
                };
            },
            [](const Configuration& shown) { return Element(Text(VXConfirmOpeningManyWindowsMessage(shown.itemKind))); });
    }
};

// Attaches the dialog bound to the caller's state to `content`.
template <typename ID>
outside::ui::Element confirmOpeningManyWindowsDialog(outside::ui::Element content,
                                                     outside::ui::Binding<std::optional<VXConfirmOpeningManyWindowsConfiguration<ID>>> configuration) {
    return VXConfirmOpeningManyWindowsDialog<ID>{std::move(configuration)}.apply(std::move(content));
}
