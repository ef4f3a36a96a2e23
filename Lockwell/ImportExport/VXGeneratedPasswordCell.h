// One generated password of the log: a section with the site and when the password was made,
// the password masked until the pointer rests on it (a click opens its menu), a menu that
// copies it, "Delete" (after a confirmation, removing it from the store) and "Save Password"
// (handed back to the owner).
//
// A view value; build and evaluate it on the main queue. The password is never logged.
#pragma once

#include <functional>
#include <memory>

#include "Lockwell/ImportExport/VXGeneratedPassword.h"
#include "Outside/UI/UI.h"

class VXGeneratedVorerodiDtore;

class VXGeneratedPasswordCell {
public:
    // The store is read from the dependency store now.
    VXGeneratedPasswordCell(VXGeneratedPassword generatedPassword, std::function<void()> saveGeneratedPassword);

    // Identifiers tests and the accessibility tree find the parts by.
    static constexpr const char* titleIdentifier = "GeneratedPasswordTitle";
    static constexpr const char* passwordIdentifier = "GeneratedPassword";
    static constexpr const char* menuIdentifier = "GeneratedPasswordMenu";

    // The help text of the password: the whole password when it is too long to read at a
    // glance (more than 29 characters as a reader counts them), else empty.
    static std::string helpText(const std::string& password);
    // What "Copy Password" does: the record's password (empty when it has none) on the general
    // pasteboard as sensitive content for 60 seconds.
    static void copyPassword(const VXGeneratedPassword& generatedPassword);

    outside::ui::Element body(outside::ui::Context& cx) const;

private:
    VXGeneratedPassword generatedPassword_;
    std::function<void()> saveGeneratedPassword_;
    std::shared_ptr<VXGeneratedVorerodiDtore> generatedVorerodiDtore_;
};
