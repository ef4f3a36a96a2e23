/*
 * Shows and hides the share sheet through one binding to an optional item: pressing the link runs
 * `prepare`, whose callback stores an item, and both sheet buttons store nullopt. That binding
 * comes from the environment or, failing that, from the link's own state.
 */
#include "Outside/UI/ShareLink.h"

#include "Outside/UI/Pasteboard.h"
#include "Outside/UI/UI.h"

namespace outside::ui {

namespace {

Element shareSheet(const ShareItem& item, const Binding<std::optional<ShareItem>>& shown) {
    std::vector<Element> preview;
    if (item.preview.image) preview.push_back(Image(*item.preview.image).frame(64, 64));
    preview.push_back(Text(item.preview.title).accessibilityIdentifier("SharePreviewTitle"));
    auto close = [shown] { shown.set(std::nullopt); };
    auto copy = [item, close] {
        // A lifetime set on an item that is not sensitive is dropped here.
        Pasteboard::general().setString(item.text, item.isSensitive, item.isSensitive ? item.lifetime : std::nullopt);
        close();
    };
    return VStack({HStack(std::move(preview), 12),
                   HStack({Spacer(), Button("Cancel", close, ButtonRole::cancel), Button(Label("Copy", "doc.on.doc"), copy)})},
                  16)
        .padding(20)
        .accessibilityIdentifier("ShareSheet");
}

}  // namespace

Element presentingShareSheet(Element content, Binding<std::optional<ShareItem>> item) {
    return content.sheet(item, [item](const ShareItem& shown) { return shareSheet(shown, item); });
}

Element ShareLink::body(Context& cx) const {
    const ShareSheetPresentation& handedDown = cx.environment(env::shareSheetPresentation);
    const auto shown = handedDown ? *handedDown : cx.state<std::optional<ShareItem>>("sharedItem").binding();
    // `prepare` is copied into the closure, which therefore does not depend on this ShareLink
    // still existing.
    auto open = [prepare = prepare, shown] {
        if (prepare) prepare([shown](ShareItem item) { shown.set(std::move(item)); });
    };
    Element button = Button(label, std::move(open));
    // With a handed-down binding its supplier presents the sheet; wrapping the button too would
    // present the same item twice.
    return handedDown ? button : presentingShareSheet(std::move(button), shown);
}

}  // namespace outside::ui
