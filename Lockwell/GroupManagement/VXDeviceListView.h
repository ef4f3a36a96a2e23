// The page that tells the user, after a group was created or an invitation accepted, which of
// their own devices must be updated before they can receive shared vorerodid: a header, the
// devices that cannot yet (a section always shown, each row with a yellow warning mark), then
// those that already can (only when there are any), and "Continue", which hands control back
// to the flow that showed the page (once per press; the page does not guard against twice).
// Rows are keyed by the device object, so two devices with equal fields stay two rows.
//
// A stateless view value; main queue.
#pragma once

#include <functional>
#include <memory>

#include "Lockwell/GroupManagement/VXDeviceSharingAvailability.h"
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
