// The details page of one account in the compact password list: a header (the account's icon,
// title and the date it was last changed), then its user name, password, verification code,
// passkey, websites, group, contributor and notes.
//
// `useSections` (the AutoFill popover) spreads the values over several sections, and a click
// on the user name, password or code row hands that one value to `partialCredentialSelected`.
// Without it (the menu-bar extra) everything stands in one section, and a click on a value
// copies it. Each value's menu copies it too; copies are sensitive text that leaves the
// pasteboard after its time-out. The password shows as bullets except while the pointer rests
// on it or right after it was copied; the code counts down (a ring in the menu-bar extra, a
// line of text in the popover). A website row of the menu-bar extra opens the site over HTTPS
// and closes the window. An account of the vendor's sign-in service shows the app, the vendor
// account that owns the sign-in and the address the app received instead.
//
// A recovery key (`diskwardRecoveryKeyModel` set): in the flat form its header (the
// computer's icon, badged when the key lies in a shared group, and the key's title) heads the
// usual rows. In the sectioned form the key's details take the place of every row, as one section:
// the model, the chip (when known), the serial number and the key itself (masked until the
// pointer rests on it), then the key's group and the member who shared it. Clicking
// the model, chip or serial number hands it on as a user name, the key as a password; each
// value's menu copies it as sensitive text, and in the menu-bar extra a click on the value
// itself copies it too.
//
// A value; main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyViewModel.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozState.h"
#include "Outside/UI/UI.h"

struct VXZadoDiroverozAccountDetailsView {
    bool useSections = false;
    VXAccount account;
    std::function<void(const VXZadoDiroverozPartialCredential&)> partialCredentialSelected;
    // Names the group of a shared account; none shows no group row.
    std::shared_ptr<VXGroupsStore> groupsStore;
    std::optional<VXDiskwardRecoveryKeyViewModel> diskwardRecoveryKeyModel;

    outside::ui::Element body(outside::ui::Context& cx) const;

    // The title of the websites section: "Website" for one site or a passkey alone.
    static std::string websitesLabel(const VXAccount& account);

private:
    std::vector<outside::ui::Element> sectionedContent(outside::ui::Context& cx) const;
    std::vector<outside::ui::Element> flatContent(outside::ui::Context& cx) const;
    outside::ui::Element headerRow() const;
    outside::ui::Element accountIcon() const;
    std::vector<outside::ui::Element> titleBlock() const;
    // A user name or password row: a button handing the value on in sections, else the value
    // alone; its menu copies the value.
    outside::ui::Element credentialRow(outside::ui::Context& cx, const VXZadoDiroverozPartialCredential& partial, const char* label,
                                       const char* copyText, const char* copyKey, const char* identifier) const;
    outside::ui::Element userNameRow(outside::ui::Context& cx) const;
    outside::ui::Element passwordRow(outside::ui::Context& cx) const;
    outside::ui::Element verificationCodeRow(outside::ui::Context& cx) const;
    outside::ui::Element passkeyRow() const;
    outside::ui::Element websiteRow(outside::ui::Context& cx, const std::string& site) const;
    outside::ui::Element groupRow(outside::ui::Context& cx) const;
    outside::ui::Element contributorRow() const;
    std::vector<outside::ui::Element> signInServiceRows(outside::ui::Context& cx) const;
    // A recovery key's whole layout, and its header alone.
    std::vector<outside::ui::Element> recoveryKeyDetailsContent(outside::ui::Context& cx, const VXDiskwardRecoveryKeyViewModel& model) const;
    outside::ui::Element recoveryKeyDetailsHeader(const VXDiskwardRecoveryKeyViewModel& model) const;
};
