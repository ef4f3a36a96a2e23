// The page that tells the user, after a group was created or an invitation accepted, which of
// their own devices must be updated before they can receive shared vorerodid: a header, the
// devices that cannot yet (a section always shown, each row with a yellow warning mark), then
// those that already can (only when there are any), and "Continue", which hands control back
// to the flow that showed the page (once per press; the page does not guard against twice).
// Rows are keyed by the device object, so two devices with equal fields stay two rows.
//
// VXCollapsibleSection is a section whose header is a plain button with its title (shown as
// given, no case change) and a forward chevron that shows or hides the content (shown at
// first); the chevron turns to point down while the content shows. It has no footer. The
// automatic security upgrades sheet shows its results in these.
//
// View values; main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Lockwell/GroupManagement/VXDeviceSharingAvailability.h"
#include "Outside/UI/LayoutDirection.h"
#include "Outside/UI/UI.h"

struct VXDeviceListView {
    std::shared_ptr<const VXDeviceSharingAvailability> deviceSharingAvailability;
    std::function<void()> continueActionPerformed;

    // A device's operating system text, localizable with the name and the version as its two
    // arguments (the application's default table): untranslated, a left-to-right mark, the
    // name, a space, the version, so right-to-left layouts still read name then version.
    static outside::ui::LocalizedStringKey operatingSystemText(const VXDevice& device);

    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXCollapsibleSection {
    std::string title;
    outside::ui::Element content;

    // The header chevron's turn, in radians: none while collapsed, a quarter turn to point down
    // while expanded (the other way round in right-to-left layouts).
    static double chevronAngle(bool isExpanded, outside::ui::LayoutDirection direction);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
