#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"

#include <climits>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/SharedComponents/VXAdapativeStackLabeledContentStyle.h"
#include "Lockwell/SharedComponents/VXLargeTypeView.h"
#include "Lockwell/SharedComponents/VXObfuscatedText.h"
#include "Lockwell/SharedComponents/VXOneClickCopy.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Outside/UI/AccessibilityNotifications.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;

namespace {

// The icon of the large type sheet: the focused details' account, else the focused network
// (drawn as joined when it is the network joined now), else none.
std::optional<VXLargeTypeView::Icon> largeTypeIcon(Context& cx) {
    if (auto account = cx.focusedObject<VXCombinedAccountDetailsModel>()) return VXLargeTypeView::Icon(account->account.get());
    if (auto wifi = cx.focusedObject<VXWiFiDetailsModel>())
        return VXLargeTypeView::Icon(VXLargeTypeView::WiFiIcon{wifi->network.get(), wifi->isActive()});
    return std::nullopt;
}
}  // namespace

const std::string VXAccountFieldRow::obscuredValue = obfuscatedPasswordBullets();

Element VXAccountFieldRow::body(Context& cx) const {
    auto hovering = cx.state<bool>("hovering", false);
    auto showingCopied = cx.state<bool>("showingOneClickCopyAnimation", false);
    auto showingLargeType = cx.state<bool>("isPresentingLargeTypeSheet", false);
    const auto& insertText = cx.environment(VXAccountDetailsUniversalAutoFillTextToInsertHandlerEnvironmentKey);
    const bool isEnabled = cx.environment(env::isEnabled);
    const auto typeSize = cx.environment(env::dynamicTypeSize);
    const bool valueOnly = cx.environment(VXLabeledContentShowsValueOnly);

    const std::string toCopy = copyValue.value_or(value);
    // The account a value belongs to, for the panel: the focused details' account when it is
    // a saved one.
    KRTSavedAccountPtr insertAccount;
    if (insertText) {
        if (auto focused = cx.focusedObject<VXCombinedAccountDetailsModel>()) insertAccount = focused->account.get().savedAccount();
    }
    const bool inClear = !isSensitive || isRevealedOverride || hovering.get() || showingCopied.get();
    const bool multiline = allowValueToLayOutOnMultipleLines || hovering.get() || isAccessibilitySize(typeSize) || showingCopied.get();

    auto copy = [toCopy] { hz_writeString(VXPasteboard::general().platformPasteboard(), toCopy, /*isSensitive=*/true); };
    auto presentLargeType = [showingLargeType] { showingLargeType.set(true); };

    const std::optional<int> lines = multiline ? std::optional<int>(INT_MAX) : std::optional<int>(1);
    // One line of the value: the accessory, then the value or its bullets (the shared
    // obfuscated text), in the value's font.
    auto valueLine = [&](bool obscured, const char* identifier) {
        std::vector<Element> line;
        if (!valueAccessory.isEmpty()) line.push_back(valueAccessory);
        line.push_back(Element(VXObfuscatedText{value, obscured, isSensitive}).accessibilityIdentifier(identifier));
        Element stack = HStack(std::move(line), std::nullopt, VerticalAlignment::center);
        return valueFont ? stack.font(*valueFont) : stack;
    };

    // One click on the value copies; inside the AutoFill panel the row around it inserts, so a
    // click on the value inserts only when one-click copy is off. The value carries the row's
    // copy and large type menu (without the assistant's entries).
    Element visible = oneClickCopy(valueLine(!inClear, inClear ? "FieldValue" : "ObscuredFieldValue"), oneClickCopyIsEnabled, copyMenuLabel,
                                   [toCopy] { return toCopy; }, Alignment{HorizontalAlignment::trailing, VerticalAlignment::center}, showingCopied.binding());
    if (isEnabled && contextMenuIsEnabled)
        visible = visible.contextMenu({Button(Label(copyMenuLabel, "doc.on.doc"), copy), Button(Label("Show in Large Type", "textformat.size"), presentLargeType)});
    // (Its menu holds only the row's own entries: there are no assistant's entries to leave out.)
    visible = visible.accessibilityIdentifier("FieldValueLine");

    // The bullets, drawn hidden under the value, keep the row from shrinking when a short
    // value is revealed.
    const Alignment alignment = valueOnly ? Alignment{HorizontalAlignment::leading, VerticalAlignment::firstTextBaseline} : Alignment::topTrailing();
    // The pointer is followed over the whole area, which the bullets size, so revealing a
    // shorter value does not move the value out from under the pointer.
    Element area = ZStack({valueLine(true, "FieldValueSizing").hidden(), std::move(visible)}, alignment)
                       .lineLimit(lines)
                       .onHover([hovering](bool inside) { hovering.set(inside); })
                       .accessibilityIdentifier("FieldValueArea")
                       // A hidden value is never spoken.
                       .accessibilityLabel(inClear || !isSensitive ? toCopy : obscuredValue)
                       .style("textSelection", false)
                       .style("accessibilityTraits", std::string("updatesFrequently"));
    // Blue inside the AutoFill panel, else secondary when dimmed and primary when not (also
    // inside a container that draws its texts in another colour).
    if (insertText) area = area.foregroundStyle(Color::blue());
    else area = area.foregroundStyle(shouldHaveDimmedValue ? Color::secondary() : Color::primary());
    if (speechSpellsOutValue) area = area.style("speechSpellsOutCharacters", true);
    if (animateValueChanges) area = area.animation(value).style("contentTransition", std::string("numericText"));
    if (insertText) area = area.style("contentShape", std::string("rectangle"));

    Element row;
    if (valueOnly) {
        row = std::move(area);
    } else {
        Element label = Text(fieldLabel).lineLimit(INT_MAX).foregroundStyle(shouldHaveDimmedLabel ? Color::secondary() : Color::primary());
        // Side by side on the first text baseline, stacked at the accessibility sizes; the
        // label may take several lines.
        const VXAdapativeStackLabeledContentStyle style{VerticalAlignment::firstTextBaseline, /*labelCanBeMultiline=*/true};
        row = LabeledContent(std::move(label), std::move(area)).labeledContentStyle(style);
    }
    row = row.accessibilityAction(copyMenuLabel, copy)
              .sheet(showingLargeType.binding(),
                     [toCopy, icon = largeTypeIcon(cx)] { return Element(VXLargeTypeView(toCopy, icon)).accessibilityIdentifier("LargeTypeText"); })
              .accessibilityAction("Show in Large Type", presentLargeType);
    if (isSensitive) {
        row = row.accessibilityAction("Reveal Password", [hovering, isEnabled] {
            if (isEnabled) hovering.set(true);
            // Assistive technologies read the row again, revealed or not.
            postAccessibilityLayoutChanged();
        });
    }
    if (insertText) row = row.style("contentShape", std::string("rectangle")).onTapGesture([insertText, toCopy, insertAccount] { insertText(toCopy, insertAccount); });
    return row;
}
