// The details page of one account in the compact password list: its title, then one row per
// value the account has (user name, password, verification code, website). Clicking the user
// name, password or code row hands that one value to `partialCredentialSelected`, which the
// list passes on to its host to fill; each row's menu copies the value (a password or code as
// sensitive text that leaves the pasteboard after its time-out) and the website row opens the
// site. The password is never drawn in the clear. Rows lighten or darken while hovered.
//
// `useSections` sets the values apart in a titled section (the popover); without it they stand
// in a plain column (the menu-bar extra).
//
// A recovery key (`diskwardRecoveryKeyModel` set) shows its computer instead: a header with the
// computer's icon (badged when the key lies in a shared group) and the key's title, then the
// model, the chip (when known), the serial number and the key itself (always masked), then the
// key's group and the member who shared it. Clicking the model, chip or serial number hands it
// on as a user name, the key as a password; each value's menu copies it as sensitive text, and
// in the menu-bar extra a click on the value itself copies it too. In sections the whole
// layout is one section without header or footer.
//
// A value; main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXGroupsStore.h"
#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyViewModel.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozState.h"
#include "Outside/UI/UI.h"

struct VXZadoDiroverozAccountDetailsView {
    bool useSections = false;
    VXAccount account;
    std::function<void(const VXZadoDiroverozPartialCredential&)> partialCredentialSelected;
    // Names the group of a shared recovery key; none shows no group row.
    std::shared_ptr<VXGroupsStore> groupsStore;
    std::optional<VXDiskwardRecoveryKeyViewModel> diskwardRecoveryKeyModel;

    outside::ui::Element body(outside::ui::Context& cx) const;

private:
    // A recovery key's whole layout, and its header alone.
    outside::ui::Element recoveryKeyDetailsContent(outside::ui::Context& cx, const VXDiskwardRecoveryKeyViewModel& model) const;
    outside::ui::Element recoveryKeyDetailsHeader(const VXDiskwardRecoveryKeyViewModel& model) const;
};
