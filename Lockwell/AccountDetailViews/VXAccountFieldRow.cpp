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
    auto showingLargeType = cx.state<bool>("isPresentingLargeTypeSheet", false);
    const auto& insertText = cx.environment(VXAccountDetailsUniversalAutoFillTextToInsertHandlerEnvironmentKey);
    const bool isEnabled = cx.environment(env::isEnabled);
    const auto typeSize = cx.environment(env::dynamicTypeSize);

    const std::string toCopy = copyValue.value_or(value);
    const bool inClear = !isSensitive || isRevealedOverride || hovering.get() || showingCopied.get();
    const bool multiline = allowValueToLayOutOnMultipleLines || hovering.get() || isAccessibilitySize(typeSize) || showingCopied.get();

    auto copy = [toCopy] { Pasteboard::general().setString(toCopy, /*isSensitive=*/true, pasteboardLifetime); };
    auto presentLargeType = [showingLargeType] { showingLargeType.set(true); };

    const std::optional<int> lines = multiline ? std::optional<int>(INT_MAX) : std::optional<int>(1);
    // One line of the value: the accessory, then the value or its bullets.
    auto valueLine = [&](bool obscured, const char* identifier) {
        Element text = Text(obscured ? std::string(obscuredValue) : value).font(valueFont).lineLimit(lines).accessibilityIdentifier(identifier);
        std::vector<Element> line;
        if (!valueAccessory.isEmpty()) line.push_back(valueAccessory);
        line.push_back(std::move(text));
        return HStack(std::move(line));
    };

    Element valueText = Text(inClear ? value : std::string(obscuredValue))
                            .font(valueFont)
                            .lineLimit(lines)
                            .onHover([hovering](bool inside) { hovering.set(inside); })
                            .accessibilityIdentifier(inClear ? "FieldValue" : "ObscuredFieldValue");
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
    Element visible = HStack(std::move(line));

    // The bullets, drawn hidden under the value, keep the row from shrinking when a short
    // value is revealed.
    Element area = ZStack({valueLine(true, "FieldValueSizing").hidden(), std::move(visible)}, Alignment::topTrailing())
                       // A hidden value is never spoken.
                       .accessibilityLabel(inClear || !isSensitive ? toCopy : std::string(obscuredValue))
                       .style("textSelection", false)
                       .style("accessibilityTraits", std::string("updatesFrequently"));
    if (insertText) area = area.foregroundStyle(Color::blue());
    else if (shouldHaveDimmedValue) area = area.foregroundStyle(Color::secondary());
    if (speechSpellsOutValue) area = area.style("speechSpellsOutCharacters", true);
    if (animateValueChanges) area = area.animation(value).style("contentTransition", std::string("numericText"));

    Element label = Text(fieldLabel).lineLimit(INT_MAX);
    if (shouldHaveDimmedLabel) label = label.foregroundStyle(Color::secondary());
    Element row = LabeledContent(label, std::move(area));
    // The menu stands on the whole row, so a secondary click on the label opens it too.
    if (isEnabled && contextMenuIsEnabled)
        row = row.contextMenu({Button(Label(copyMenuLabel, "doc.on.doc"), copy), Button(Label("Show in Large Type", "textformat.size"), presentLargeType)});
    row = row.accessibilityAction(copyMenuLabel, copy)
              .sheet(showingLargeType.binding(),
                     [toCopy] {
                         return Text(toCopy).font(Font{Font::Style::largeTitle}).padding(24).accessibilityIdentifier("LargeTypeText");
                     })
              .accessibilityAction("Show in Large Type", presentLargeType);
    if (isSensitive) {
        row = row.accessibilityAction("Reveal Password", [hovering, isEnabled] {
            if (isEnabled) hovering.set(true);
        });
    }
    if (insertText) row = row.style("contentShape", std::string("rectangle")).onTapGesture([insertText, toCopy] { insertText(toCopy, nullptr); });
    return row;
}
