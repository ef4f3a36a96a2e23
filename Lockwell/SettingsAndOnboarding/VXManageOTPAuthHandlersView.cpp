/*
 * Builds the picker for the app that handles verification code setup links, with all state held in
 * the manager from the environment. The body observes the manager's handlers and selection, turns
 * each handler into a tagged row, and describes the current choice in the subtitle and value
 * label. A new choice goes back to the manager through the binding, and the observed values then
 * bring the view up to date.
 */
#include "Lockwell/SettingsAndOnboarding/VXManageOTPAuthHandlersView.h"

#include "Lockwell/AppState/VXOTPAuthHandlerManager.h"
#include "Lockwell/SharedComponents/VXISIconView.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/UI/Icon.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// The settings form's medium icon size, in points.
constexpr double kIconSize = 20;

// Shared by the picker's rows and its current value, which differ only in the padding after the
// icon: 0 in a row, 8 in the current value.
Element handlerLabel(const VXOTPAuthHandler& handler, double trailingPadding, std::optional<double> backingScaleFactor,
                     const std::shared_ptr<const outside::desktop::ApplicationIconService>& service) {
    // The application's name as the desktop gives it: shown verbatim, never translated.
    return HStack({VXManageOTPAuthHandlersView::handlerIcon(handler.bundleIdentifier, trailingPadding, backingScaleFactor, service),
                   Text(handler.bundleDisplayName)});
}

}  // namespace

Element VXManageOTPAuthHandlersView::handlerIcon(const std::string& bundleIdentifier, double trailingPadding, std::optional<double> backingScaleFactor,
                                                 std::shared_ptr<const outside::desktop::ApplicationIconService> service) {
    outside::desktop::IconImageDescriptor descriptor;
    descriptor.pointWidth = kIconSize;
    descriptor.pointHeight = kIconSize;
    // An unknown, zero or negative scale falls back to 2, so the 20-point icon is requested at 40
    // pixels; a scale of 1 is kept and gives 20.
    descriptor.scale = backingScaleFactor && *backingScaleFactor > 0 ? *backingScaleFactor : 2;
    // The system settings application stands for the password settings: their icon, not its own.
    auto icon = bundleIdentifier == VXOTPAuthHandlerManager::systemSettingsBundleIdentifier
                    ? outside::ui::Icon::type(outside::ui::kPasswordSettingsIconType)
                    : outside::ui::Icon::application(bundleIdentifier, std::move(service));
    return Element(VXISIconView{std::move(icon), descriptor, trailingPadding}).accessibilityIdentifier("OTPAuthHandlerIcon");
}

Element VXManageOTPAuthHandlersView::body(Context& cx) const {
    auto manager = cx.environment(otpAuthHandlerManager);
    // Without a manager there is nothing to choose from or write to, so the view is empty and the
    // code below can use the pointer unchecked.
    if (!manager) return EmptyView();
    const auto handlers = observe(cx, manager->availableHandlers);
    const auto selected = observe(cx, manager->selectedHandler);
    // The result is dropped on purpose: the call is there to have the view follow this value,
    // which the binding below reads with a plain get that does no observing.
    observe(cx, manager->selectedHandlerBundleIdentifier);

    // Reads the identifier from the manager at each call rather than capturing today's value, so
    // the picker does not keep showing a stale choice. Both closures hold their own copy of the
    // manager, as the local one is gone when they run.
    Binding<std::string> selection([manager] { return manager->selectedHandlerBundleIdentifier.get(); },
                                   [manager](std::string identifier) {
                                       // Later, on the main queue: the picker shows the new choice once the
                                       // manager has set it and read it back.
                                       if (identifier.empty()) return;
                                       // The identifier is captured by value because the setter
                                       // has already returned when this block runs. An empty one
                                       // was turned away above and never reaches the manager.
                                       outside::dispatch::Queue::main()->async([manager, identifier] { manager->setSelectedHandler(identifier); });
                                   });
    std::vector<Element> rows;
    const std::optional<double> scale = cx.environment(env::mainScreenBackingScaleFactor);
    const auto iconService = cx.environment(env::applicationIconService);
    // The tag is the bundle identifier, the same string the binding reads and writes; that match
    // is how the picker finds the selected row and what it passes to the setter.
    for (const auto& handler : handlers) rows.push_back(handlerLabel(handler, 0, scale, iconService).tag(AnyTag(handler.bundleIdentifier)));

    std::string subtitle;
    // With a selection the subtitle names the app, so a display name of Example gives “Example”
    // will be used to open links and so on; without one it is a general prompt.
    if (selected) {
        const std::string format =
            KRTLookUpLocalizedString("“%@” will be used to open links and QR codes for setting up verification codes.");
        auto filled = outside::formatLocalized(format, {outside::Value(selected->bundleDisplayName)});
        subtitle = filled ? *filled : format;
    } else {
        subtitle = KRTLookUpLocalizedString("Open verification code setup links and QR codes with this app.",
                                            "Open verification code setup links and QR codes with this app.(picker subtitle)");
    }
    Element label = VStack({Text(KRTLookUpLocalizedString("Set Up Codes In")),
                            Text(subtitle).font(Font{Font::Style::subheadline}).foregroundStyle(Color::secondary()).accessibilityIdentifier(
                                "OTPAuthHandlerSubtitle")},
                           std::nullopt, HorizontalAlignment::leading);
    // With no selection the value label is an empty element, which also avoids dereferencing an
    // absent handler.
    Element currentValue = selected ? handlerLabel(*selected, 8, scale, iconService).accessibilityIdentifier("OTPAuthHandlerCurrentValue") : Element();
    return Picker(std::move(label), selection, std::move(rows), std::move(currentValue)).accessibilityIdentifier("OTPAuthHandlerPicker");
}
