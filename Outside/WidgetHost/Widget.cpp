/*
 * Builds the view modifiers a widget uses to talk to its host. Taps and backgrounds are wrapped in
 * small views whose bodies read the environment, so the host decides at render time what opening
 * does and whether a backdrop appears. The accent and redaction modifiers only attach a style flag
 * and leave the drawing to whoever reads it.
 */
#include "Outside/WidgetHost/Widget.h"

namespace outside::widgets {

namespace {

// A tap that opens `url` through the host.
struct OpenOnTap {
    ui::Element content;
    URL url;
    // Kept as a bare pointer, so it must outlive the view; both callers pass literals. It is also
    // the style key under which the address is stored.
    const char* hint;
    ui::Element body(ui::Context& cx) const {
        auto open = cx.environment(env::openWidgetURL);
        auto target = url;
        // The widget's own address covers the whole widget.
        ui::Element area = std::string_view(hint) == "widgetURL"
                               ? content.frame(fillingFrame())
                               : content;
        // The handler captures copies and doesn't depend on this view staying alive. With no
        // opener in the environment, a tap does nothing.
        return area.onTapGesture([open, target] {
            if (open) open(target);
        }).style(hint, target.absoluteString());
    }
};

struct ContainerBackground {
    ui::Element content;
    ui::Element background;
    ui::Element body(ui::Context& cx) const {
        // The content takes the whole widget inside the margins.
        auto filled = ui::VStack({content.frame(fillingFrame())}, 0)
                          .frame(fillingFrame())
                          .padding(kWidgetContentMargin);
        // The margins are applied before this choice, so hiding the background doesn't move the
        // content: 170 wide leaves 170 - 2 * 16 = 138 both ways.
        if (!cx.environment(env::showsWidgetContainerBackground)) return filled;
        return filled.background(background);
    }
};

}  // namespace

ui::Frame fillingFrame() {
    ui::Frame frame;
    frame.maxWidth = frame.maxHeight = ui::Frame::infinity;
    return frame;
}

// The window appends this name to the widget's kind as an accessibility identifier, such as
// `Counter.systemSmall`.
const char* widgetFamilyName(WidgetFamily family) {
    switch (family) {
        case WidgetFamily::systemSmall: return "systemSmall";
        case WidgetFamily::systemMedium: return "systemMedium";
        case WidgetFamily::systemLarge: return "systemLarge";
        case WidgetFamily::systemExtraLarge: return "systemExtraLarge";
        case WidgetFamily::accessoryRectangular: return "accessoryRectangular";
    }
    return "unknown";
}

ui::Element widgetURL(ui::Element content, URL url) {
    return OpenOnTap{std::move(content), std::move(url), "widgetURL"};
}

ui::Element widgetLink(ui::Element label, URL url) {
    return OpenOnTap{std::move(label), std::move(url), "widgetLink"};
}

ui::Element containerBackground(ui::Element content, ui::Element background) {
    return ContainerBackground{std::move(content), std::move(background)};
}

ui::Element widgetAccentable(ui::Element content) {
    return content.style("widgetAccentable", true);
}

ui::Element unredacted(ui::Element content) {
    return content.style("unredacted", true);
}

}  // namespace outside::widgets
