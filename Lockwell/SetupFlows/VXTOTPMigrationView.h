// The sheet in which the user imports the codes of a migration link: one section per code with
// its current code (or a warning when it cannot be imported), the suggested password with a
// button that adds the code to it after a confirmation, and a button that lets the user choose
// another password. "Not Now" discards the remaining codes after a confirmation; "Done" closes
// an import left with unsupported codes only; the sheet also closes when the last code went.
//
// The host supplies three actions: show an account's details, open the account picker for a
// generator, close the sheet. Everything else goes through the model. Main queue only.
#pragma once

#include <functional>
#include <memory>

#include "Outside/UI/UI.h"

class KRTTOTPGenerator;
class VXAccount;
class VXTOTPMigrationModel;

struct VXTOTPMigrationView {
    std::function<void(const VXAccount&)> presentDetails;
    std::function<void(const KRTTOTPGenerator&)> presentPicker;
    std::function<void()> dismiss;
    std::shared_ptr<VXTOTPMigrationModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

// The current code of one generator on the codes list's timeline, split for reading as the
// list splits it, read out one character at a time.
struct VXTOTPMigrationVerificationCodeView {
    std::shared_ptr<const KRTTOTPGenerator> generator;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
