// The account picker: the prompt (another when passkeys are on offer), the search field with
// the add button (Command-F goes back to the field, which takes the focus shortly after the
// picker shows), the list (the recently used account with its latest history entries, the
// passkeys on offer, the suggested accounts, then every listed item) and the buttons that
// confirm the selected row or leave without a choice, in a 440 x 450 point frame. Double
// clicking a row, or Return on the selected one, activates it (a passkey goes to the agent,
// an account is chosen or, under universal AutoFill, its details open). The details,
// new-password, change-password and generated-password sheets and the delete confirmation
// are attached here.
// Everything it shows and does goes through its model. An account the request cannot use
// (under AutoFill, one without a password; when adding a verification code, one that has a
// code or holds no password) is listed but cannot be selected. With the debug setting "Enable
// Change Password from Pocket" on, an AutoFill row's leading swipe action (also in its
// context menu) opens the change-password sheet for its account.
//
// Main queue only.
#pragma once

#include <memory>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Lockwell/BrowserPanels/VXAccountPickerConfiguration.h"
#include "Lockwell/BrowserPanels/VXAccountPickerRow.h"

#include "Outside/UI/UI.h"

class VXAccountPickerModel;

// The picker's frame: its content in a 440 x 450 point frame, which asks its presenter for
// form sizing fitted to it, with a search model of its own in the environment.
struct VXAccountPickerView {
    std::shared_ptr<VXAccountPickerModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;

    // The use-password-with-site prompt over the content, while the model's
    // showAddSiteAlert holds: an app's form when the request names a host app and suggests no
    // website, a website's form otherwise.
    outside::ui::Element addSitePrompt(outside::ui::Context& cx, outside::ui::Element content) const;
    // The prompt: the passkeys' one while passkeys (or a nearby device's) are on offer.
    static std::string promptString(const VXAccountPickerModel& model);
    // The confirmation button's accessibility identifier, by persona and credential types.
    static std::string confirmationButtonIdentifier(const VXAccountPickerConfiguration& configuration);
    // Whether a passkey row is the vendor account's (it then has no info button).
    static bool isZanticAccountPasskey(const VXAccount& account);
    // What activating a row does (double click, or Return on the selection).
    static void activate(VXAccountPickerModel& model, const VXAccountPickerRow::RowTag& tag);
    // Opens the change-password sheet for an account: a new sheet model over the account, with
    // the accounts that match the request's hints to switch to; once a new password is handed to
    // the store, the sheet closes.
    static void presentChangePassword(VXAccountPickerModel& model, const VXAccount& account);
    // Whether an account's row offers to change its password: under AutoFill (the browser's
    // pocket), while the debug setting that enables it is on, for a saved account with a
    // password that the user may edit.
    static bool offersChangePassword(const VXAccount& account, VXAccountPickerConfiguration::Persona persona);
    // The details, new-password, change-password and generated-password sheets over the content.
    outside::ui::Element attachSheets(outside::ui::Context& cx, outside::ui::Element content) const;
    // How an account's row looks and acts in the list of all accounts, by persona.
    static VXAccountPickerRow::Configuration defaultRowConfiguration(const VXAccount& account, VXAccountPickerConfiguration::Persona persona);
};

// The picker's content: the prompt, the search row, the list and the toolbar (the confirming
// button in the primary action's place, Cancel in the cancelling one), with every sheet, dialog
// and prompt of the picker. It observes the model and the dependency store's account store, and
// keeps which element has the keyboard focus.
struct VXAccountPickerViewContent {
    std::shared_ptr<VXAccountPickerModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;

private:
    // What can hold the keyboard focus: the search field alone.
    enum class FocusElement { searchField };
    struct PickerRow;

    // The list of the picker, made anew at every change of the model.
    outside::ui::Element makeAccountPickerList(outside::ui::Context& cx) const;
    // An account's row: its details button presents the account's details, its configuration
    // is the one given or the persona's default, and it offers deletion when it can be edited.
    outside::ui::Element makeAccountRow(const VXAccount& account, std::optional<VXAccountPickerRow::Configuration> configuration,
                                        const std::string& highlight) const;
};
