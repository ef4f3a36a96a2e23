// The row of one entry of an account's history sheet. An entry that carries a password (not
// empty) is an expandable row: its label, and while expanded the password with copy actions,
// headed for a generated password by a note that it may never have been submitted at `domain`.
// Any other event is its label alone; no event at all is no row. `item` is the store's record as
// it adopts the history interfaces (VXAccountHistoryEvent.h says why through a class of its
// own): a record that adopts neither is held as no item, and the generated-password record is
// the one held by VXGeneratedPasswordHistoryEvent. The label ages its date text
// by itself: it is drawn again every minute.
//
// `TrailingDisclosureStyle` draws an expandable row: a plain button holding the label, a
// flexible space and a chevron mark ("Show"/"Hide"), that flips the expanded state, and the
// content below it while expanded.
//
// `VXHistoryItemLabel` is the label of a history row: a tinted round symbol, then the title over
// the optional date text. Its title's leading edge is the `VXHistoryItemLabelLeading` guide,
// where the row's separator starts.
//
// The date texts of the events are `stringUsingHistoryItemAutoFillViewHostingFormat`.
//
// Plain view values; main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Lockwell/SetupFlows/VXAccountHistoryEvent.h"
#include "Lockwell/SetupFlows/VXHistoryItemLabel.h"
#include "Outside/UI/UI.h"

struct TrailingDisclosureStyle {
    // The expandable row for `label` and `content`, expanded while `isExpanded` is.
    outside::ui::Element makeBody(outside::ui::Element label, outside::ui::Element content, outside::ui::Binding<bool> isExpanded) const;
};

struct VXAccountHistoryItemView {
    std::string domain;
    std::shared_ptr<const VXAccountHistoryEvent> item;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
