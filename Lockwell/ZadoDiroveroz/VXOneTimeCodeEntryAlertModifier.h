// The alert in which the user types the one-time code a website asked for during an automatic
// password change: shown when the user answered the notification asking for it (the
// notification manager's request flag, taken once and reset), for the account the change
// waits for, with a code field, "Sign In" (disabled while the trimmed code is empty; hands
// the trimmed code over) and "Skip". When the scene becomes active again and the change no
// longer waits for that saved account, the alert closes by itself.
//
// `vxOneTimeCodeEntryAlert(content)` decorates a host's view with it; the manager is the
// dependency store's, asked for its code prompting (a manager without it never shows the
// alert). A value; main queue.
#pragma once

#include <optional>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/UI/UI.h"

class VXAutomaticPasswordChangeOneTimeCodePrompting;
class VXNotificationManager;

struct VXOneTimeCodeEntryAlertModifier {
    outside::ui::Element content;

    // Whether the manager still waits for a code for `account`: the same saved account by its
    // identifier; an account held only in memory never is.
    static bool isAccountStillWaiting(const VXAutomaticPasswordChangeOneTimeCodePrompting& manager, const VXAccount& account);
    static std::string trimmed(const std::string& code);

    outside::ui::Element body(outside::ui::Context& cx) const;
};

outside::ui::Element vxOneTimeCodeEntryAlert(outside::ui::Element content);
