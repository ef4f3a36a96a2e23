// The account picker: title, prompt, a search field, the accounts (the suggested ones first,
// when the request's hints match some) and the buttons that confirm the selected row or
// leave without a choice, in a 440 x 450 point frame. Everything it shows and does goes
// through its model. An account the request cannot use (under AutoFill, one without a
// password; when adding a verification code, one that has a code or holds no password) is
// listed but cannot be selected.
//
// Main queue only.
#pragma once

#include <memory>

#include "Lockwell/BrowserPanels/VXAccountPickerConfiguration.h"
#include "Lockwell/BrowserPanels/VXAccountPickerRow.h"

#include "Outside/UI/UI.h"

class VXAccountPickerModel;

struct VXAccountPickerView {
    std::shared_ptr<VXAccountPickerModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;

    // The use-password-with-site prompt over the content, while the model's
    // showAddSiteAlert holds: an app's form when the request names a host app and suggests no
    // website, a website's form otherwise.
    outside::ui::Element addSitePrompt(outside::ui::Context& cx, outside::ui::Element content) const;
    // How an account's row looks and acts in the list of all accounts, by persona.
    static VXAccountPickerRow::Configuration defaultRowConfiguration(const VXAccount& account, VXAccountPickerConfiguration::Persona persona);
};
