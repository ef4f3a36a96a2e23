#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"

#include <climits>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;

namespace {
// A copied value leaves the pasteboard after this long.
constexpr auto pasteboardLifetime = std::chrono::seconds(60);
}  // namespace

Element VXAccountFieldRow::body(Context& cx) const {
    auto hovering = cx.state<bool>("hovering", false);
    auto showingCopied = cx.state<bool>("showingOneClickCopyAnimation", false);
    const auto& insertText = cx.environment(VXAccountDetailsUniversalAutoFillTextToInsertHandlerEnvironmentKey);
    const bool isEnabled = cx.environment(env::isEnabled);
    const auto typeSize = cx.environment(env::dynamicTypeSize);

    const std::string toCopy = copyValue.value_or(value);
    const bool inClear = !isSensitive || isRevealedOverride || hovering.get() || showingCopied.get();
    const bool multiline = allowValueToLayOutOnMultipleLines || hovering.get() || isAccessibilitySize(typeSize) || showingCopied.get();

    auto copy = [toCopy] { Pasteboard::general().setString(toCopy, /*isSensitive=*/true, pasteboardLifetime); };

    Element valueText = Text(inClear ? value : std::string(obscuredValue))
                            .font(valueFont)
                            .lineLimit(multiline ? std::optional<int>(INT_MAX) : std::optional<int>(1))
                            .onHover([hovering](bool inside) { hovering.set(inside); })
                            .accessibilityIdentifier(inClear ? "FieldValue" : "ObscuredFieldValue");
    if (insertText) valueText = valueText.foregroundStyle(Color::blue());
    else if (shouldHaveDimmedValue) valueText = valueText.foregroundStyle(Color::secondary());
    if (speechSpellsOutValue) valueText = valueText.style("speechSpellsOutCharacters", true);
    if (animateValueChanges) valueText = valueText.style("contentTransition", std::string("numericText"));
    if (oneClickCopyIsEnabled && isEnabled && !insertText) {
        valueText = valueText.onTapGesture([copy, showingCopied] {
            if (showingCopied.get()) return;
            copy();
            showingCopied.set(true);
            outside::dispatch::Queue::main()->after(copiedConfirmationDuration, [showingCopied] { showingCopied.set(false); });
        });
    } else if (insertText) {
        valueText = valueText.onTapGesture([insertText, toCopy] { insertText(toCopy, nullptr); });
    }

    std::vector<Element> line;
    if (!valueAccessory.isEmpty()) line.push_back(valueAccessory);
    line.push_back(valueText);
    if (showingCopied.get()) line.push_back(Label("Copied", "doc.on.doc.fill").accessibilityIdentifier("CopiedConfirmation"));

    Element label = Text(fieldLabel).lineLimit(INT_MAX);
    if (shouldHaveDimmedLabel) label = label.foregroundStyle(Color::secondary());
    Element row = LabeledContent(label, HStack(std::move(line)));
    if (contextMenuIsEnabled) row = row.contextMenu({Button(Label(copyMenuLabel, "doc.on.doc"), copy)});
    return row.accessibilityLabel(fieldLabel).accessibilityAction(copyMenuLabel, copy);
}
