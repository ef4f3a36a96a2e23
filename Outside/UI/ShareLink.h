// ShareLink: a button that opens the share sheet for one text. The sheet shows the item's
// preview (its picture, when there is one, beside its title) over the ways this desktop hands
// a text to other programs: its clipboard, which every program pastes from ("Copy"). Choosing
// one hands the text over and closes the sheet; "Cancel" closes it with nothing handed over.
//
// The item is made when the button is pressed, not when the view is drawn: `prepare` is given
// the function to hand the item to, from the main queue, now or later (a secret in the text is
// then read only when the person shares). A sensitive item is copied as a sensitive pasteboard
// item, gone after its lifetime.
//
// A menu's entries are gone once the menu closes, so a link among them cannot show a sheet of
// its own: the view that shows the menu presents the sheet (`presentingShareSheet`) and hands
// its binding down to the entries (`env::shareSheetPresentation`); a link given one puts its
// item there.
//
// Main queue only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Outside/UI/Context.h"
#include "Outside/UI/Binding.h"
#include "Outside/UI/Element.h"
#include "Outside/UI/Environment.h"
#include "Outside/UI/Style.h"

namespace outside::ui {

struct SharePreview {
    std::string title;
    std::optional<BitmapImage> image;
    bool operator==(const SharePreview&) const = default;
};

struct ShareItem {
    std::string text;
    SharePreview preview;
    bool isSensitive = false;
    std::optional<std::chrono::nanoseconds> lifetime;
    bool operator==(const ShareItem&) const = default;
};

using ShareSheetPresentation = std::optional<Binding<std::optional<ShareItem>>>;

namespace env {
inline const EnvironmentKey<ShareSheetPresentation> shareSheetPresentation{"shareSheetPresentation", std::nullopt};
}

// `content` showing the share sheet while `item` holds an item.
Element presentingShareSheet(Element content, Binding<std::optional<ShareItem>> item);

struct ShareLink {
    Element label;
    std::function<void(std::function<void(ShareItem)>)> prepare;

    Element body(Context& cx) const;
};

}  // namespace outside::ui
