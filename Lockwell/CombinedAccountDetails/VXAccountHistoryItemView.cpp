/*
 * Turns one history event into a list row. The view's body looks at the event's dynamic type: a
 * password event with a password goes through the disclosure style, with the event label on top
 * and the password part below, and other events get the label alone. The expanded flag is kept in
 * the context's state and handed to the disclosure style as a binding, so the button changes the
 * state and the row follows it. The label's closure shares ownership of the event because it runs
 * again after the body has returned.
 */
#include "Lockwell/CombinedAccountDetails/VXAccountHistoryItemView.h"

#include <chrono>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXPasswordText.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/Value.h"

using namespace outside::ui;

Element TrailingDisclosureStyle::makeBody(Element label, Element content, Binding<bool> isExpanded) const {
    const bool expanded = isExpanded.get();
    // Reads the binding when it runs instead of using `expanded`, which is fixed for this
    // evaluation. The same closure serves the button and the accessibility action, so both flip
    // the same state.
    auto toggle = [isExpanded] { isExpanded.set(!isExpanded.get()); };
    // The mark's text names what a tap will do, hence "Hide" while expanded. It is icon only and
    // hidden from accessibility, so the row is read by its label.
    Element mark = Label(expanded ? VXLocalizedString("Hide", "Hide (Disclosure group button)") : VXLocalizedString("Show", "Show (Disclosure group button)"),
                         expanded ? "chevron.down.circle" : "chevron.forward.circle")
                       .style("labelStyle", std::string("iconOnly"))
                       .foregroundStyle(Color::secondary())
                       .style("accessibilityHidden", true)
                       .accessibilityIdentifier("DisclosureMark");
    // Combining the children makes the row one accessibility element, and the default action is
    // set on that element so that it can still be activated.
    std::vector<Element> rows{Button(HStack({std::move(label), Spacer(), std::move(mark)}, std::nullopt, VerticalAlignment::center), toggle)
                                  .buttonStyle("plain")
                                  .style("accessibilityElement", std::string("combine"))
                                  .accessibilityAction("default", toggle)
                                  .accessibilityIdentifier("DisclosureButton")};
    if (expanded) rows.push_back(std::move(content));
    return VStack(std::move(rows), std::nullopt, HorizontalAlignment::leading);
}

namespace {

Element historyEventLabel(std::shared_ptr<const VXAccountHistoryEvent> event) {
    Frame fill;
    fill.maxWidth = Frame::infinity;
    fill.alignment = Alignment::leading();
    // The time argument is ignored: what changes each minute is the result of asking the event for
    // its title and subtitle again.
    return TimelineView(std::chrono::minutes(1), [event, fill](long long) -> Element {
        // The padding comes before the circle, so the fill covers it too: 16 plus 8 on either side
        // gives a circle 32 across.
        Element icon = Image(event->systemImageName())
                           .font(Font::system(16, Font::Weight::bold))
                           .frame(16, 16)
                           .foregroundStyle(Color{Color::Kind::white, 0})
                           .padding(8)
                           .style("circleFill", event->tintColor())
                           .accessibilityIdentifier("HistoryItemIcon");
        return Element(VXHistoryItemLabel{event->title(), event->subtitle(), std::move(icon)})
            .frame(fill)
            .padding(EdgeInsets{4, 0, 4, 0})
            .accessibilityIdentifier("HistoryItemLabel");
    });
}

// The caller has already checked that the password is not empty. `event` is only borrowed for this
// call, so whatever runs later must hold copies.
Element historyPasswordContent(const std::string& domain, const VXAccountHistoryPasswordEvent& event) {
    Frame fill;
    fill.maxWidth = Frame::infinity;
    std::vector<Element> parts;
    if (dynamic_cast<const VXGeneratedPasswordHistoryEvent*>(&event)) {
        const std::string format = VXLocalizedString("This strong password was created at “%@” but may not have been submitted.");
        const std::vector<outside::Value> values{outside::Value(domain)};
        auto note = outside::formatLocalized(format, values);
        // If formatting fails, the localized format itself is shown with its placeholder, so the
        // note never disappears.
        parts.push_back(Text(note.ok() ? std::move(note).value() : format)
                            .style("multilineTextAlignment", std::string("leading"))
                            .padding(EdgeInsets{10, 0, 10, 0})
                            .onTapGesture([] {})
                            .accessibilityIdentifier("GeneratedPasswordNote"));
    }
    const std::string password = event.password();
    // Captures the password by value, since the copy may be asked for long after this function
    // returned. The pasteboard write is marked sensitive.
    auto copy = [password] { hz_writeString(VXPasteboard::general().platformPasteboard(), password, /*isSensitive=*/true); };
    const std::string copyTitle = VXLocalizedString("Copy Password");
    parts.push_back(HStack({Element(VXPasswordText{password, true, VXLocalizedString("Copy Password", "Copy Password (history item)"), false, Alignment::center()})})
                        .frame(fill)
                        .padding(EdgeInsets{4, 0, 4, 0})
                        .contextMenu({Button(Label(copyTitle, "doc.on.doc"), copy)})
                        .accessibilityAction(copyTitle, copy)
                        .accessibilityIdentifier("HistoryItemPassword"));
    return VStack(std::move(parts), std::nullopt, HorizontalAlignment::leading);
}

}  // namespace

Element VXAccountHistoryItemView::body(Context& cx) const {
    if (!item) return EmptyView();
    Element row;
    // A raw pointer into `item`, good only while this view holds the event; the elements built
    // below take the shared pointer or copies.
    const auto* passwordEvent = dynamic_cast<const VXAccountHistoryPasswordEvent*>(item.get());
    if (passwordEvent && !passwordEvent->password().empty()) {
        // The state is asked for only on this branch, and a row starts collapsed.
        auto expanded = cx.state<bool>("isExpanded", false);
        row = TrailingDisclosureStyle{}.makeBody(historyEventLabel(item), historyPasswordContent(domain, *passwordEvent), expanded.binding());
    } else {
        row = historyEventLabel(item);
    }
    return row.style("listRowSeparatorLeading", VXHistoryItemLabelLeading::horizontalAlignment()).accessibilityIdentifier("AccountHistoryItem");
}
