// One way to ask before a destructive step or to report a failure: an alert, or a
// confirmation dialog when the caller asks for that form. The buttons and the message are
// built from the presented data; nothing is shown while the data is absent, whatever the flag
// says. The form depends on the requested presentation style alone.
//
// Screens whose confirmation can start in the list or in the toolbar keep one pending entry
// per VXConfirmationDialogPlacement and attach one modifier per placement, bound with
// entryPresentation() to their own entry: dismissing one placement's presentation removes
// only that entry.
//
// Queue contract: a view value; built and evaluated on the main queue like every view.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/UI/UI.h"

enum class VXConfirmationDialogPlacement { list, toolbar };

enum class VXConfirmationDialogOrAlertPresentation { alert, confirmationDialog };

// "alert" and "confirmationDialog" exactly (letter case counts); anything else gives none.
std::optional<VXConfirmationDialogOrAlertPresentation> VXConfirmationDialogOrAlertPresentationFromRawValue(std::string_view raw);
std::string_view VXConfirmationDialogOrAlertPresentationRawValue(VXConfirmationDialogOrAlertPresentation presentation);

enum class VXTitleVisibility { automatic, visible, hidden };
enum class VXDialogSeverity { standard, critical };

template <typename T>
struct VXConfirmationDialogOrAlertViewModifier {
    std::string title;  // shown as it is: callers pass localised text
    outside::ui::Binding<bool> isPresented;
    VXTitleVisibility titleVisibility = VXTitleVisibility::automatic;
    std::optional<T> data;
    std::optional<VXConfirmationDialogOrAlertPresentation> presentationStyle;
    std::function<std::vector<outside::ui::Element>(const T&)> actions;
    std::function<outside::ui::Element(const T&)> message;
    VXDialogSeverity dialogSeverity = VXDialogSeverity::standard;

    outside::ui::Element apply(outside::ui::Element content) const {
        using outside::ui::Binding;
        using outside::ui::Element;
        // Shown only while both the flag is set and there is data to build it from.
        const bool hasData = data.has_value();
        Binding<bool> shown([flag = isPresented, hasData] { return hasData && flag.get(); },
                            [flag = isPresented](bool on) { flag.set(on); });
        std::vector<Element> buttons = hasData && actions ? actions(*data) : std::vector<Element>{};
        Element text = hasData && message ? message(*data) : Element();
        Element presented = presentationStyle == VXConfirmationDialogOrAlertPresentation::confirmationDialog
                                ? content.confirmationDialog(title, shown, std::move(buttons), std::move(text))
                                      .style("titleVisibility", std::string(titleVisibilityName(titleVisibility)))
                                : content.alert(title, shown, std::move(buttons), std::move(text));
        return presented.style("dialogSeverity", std::string(dialogSeverity == VXDialogSeverity::critical ? "critical" : "standard"));
    }

private:
    static std::string_view titleVisibilityName(VXTitleVisibility visibility) {
        switch (visibility) {
        case VXTitleVisibility::visible: return "visible";
        case VXTitleVisibility::hidden: return "hidden";
        case VXTitleVisibility::automatic: break;
        }
        return "automatic";
    }
};

// The presentation flag of one placement's entry: true while the entry exists; writing false
// removes that entry only (writing true changes nothing).
template <typename Configuration>
outside::ui::Binding<bool> entryPresentation(outside::ui::Binding<std::map<VXConfirmationDialogPlacement, Configuration>> entries,
                                             VXConfirmationDialogPlacement placement) {
    return outside::ui::Binding<bool>([entries, placement] { return entries.get().contains(placement); },
                                      [entries, placement](bool on) {
                                          if (on) return;
                                          auto all = entries.get();
                                          if (all.erase(placement)) entries.set(std::move(all));
                                      });
}

// One placement's entry as an optional value: reading gives the entry or none; writing a value
// stores it under the placement, writing none removes that entry only.
template <typename Configuration>
outside::ui::Binding<std::optional<Configuration>> entryBinding(
    outside::ui::Binding<std::map<VXConfirmationDialogPlacement, Configuration>> entries, VXConfirmationDialogPlacement placement) {
    return outside::ui::Binding<std::optional<Configuration>>(
        [entries, placement]() -> std::optional<Configuration> {
            auto all = entries.get();
            auto found = all.find(placement);
            if (found == all.end()) return std::nullopt;
            return found->second;
        },
        [entries, placement](std::optional<Configuration> value) {
            auto all = entries.get();
            if (value) all.insert_or_assign(placement, std::move(*value));
            else all.erase(placement);
            entries.set(std::move(all));
        });
}

// The modifier applied to `content`; the same as building it and calling apply().
template <typename T>
outside::ui::Element confirmationDialogOrAlert(outside::ui::Element content, std::string title, outside::ui::Binding<bool> isPresented,
                                               VXTitleVisibility titleVisibility, std::optional<T> data,
                                               std::optional<VXConfirmationDialogOrAlertPresentation> presentationStyle,
                                               VXDialogSeverity dialogSeverity,
                                               std::function<std::vector<outside::ui::Element>(const T&)> actions,
                                               std::function<outside::ui::Element(const T&)> message) {
    return VXConfirmationDialogOrAlertViewModifier<T>{std::move(title),    std::move(isPresented), titleVisibility,   std::move(data),
                                                      presentationStyle,   std::move(actions),     std::move(message), dialogSeverity}
        .apply(std::move(content));
}
