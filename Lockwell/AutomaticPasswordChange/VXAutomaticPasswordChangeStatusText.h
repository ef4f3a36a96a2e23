// The texts that describe an automatic password change while it runs, shared by the security
// recommendation screens: a short status line for the phase, a sentence that explains it, and
// the notice that another account is being fixed right now. All localized (the English text is
// the key). The phase comes from the browser as a raw number: a value not listed here counts as
// unknown, and so does an absent one.
//
// `mailAccountUsernames` lists the user names of the user's internet accounts that are enabled
// for mail, in the store's order, each name once (at its first place); an account without a
// user name, and an identifier without an account, are skipped. No store (this desktop has
// none unless its host installs one): an empty list.
//
// The texts are plain functions; call them on the main queue (the notice asks the manager).
// The mail names are read off the main queue and handed to the completion on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"
#include "Outside/Marrowin/Support/KRTOrderedSet.h"

class VXAutomaticPasswordChangeManaging;
namespace outside::desktop {
class InternetAccountStore;
}

// "Signing in…", "Waiting for code…", "Navigating website…", "Saving strong password…"; with
// `verbose`, a code the user types reads "Waiting for manual code…" and an unknown phase
// "Signing in (nil or unknown phase)…".
std::string automaticPasswordChangeStatusText(std::optional<KRTAutomaticPasswordChangePhase> phase, bool verbose);
// What the app is doing in that phase, as one sentence.
std::string automaticPasswordChangeDescription(std::optional<KRTAutomaticPasswordChangePhase> phase);
// "Tallykeep is currently fixing your … password …" naming the account the manager processes
// (its own title in curly quotes, else its site); none while it processes none.
std::optional<std::string> automaticPasswordChangeInProgressMessage(const VXAutomaticPasswordChangeManaging& manager);

// The user names from `store` (none: empty). Any thread.
KRTOrderedSet<std::string> mailAccountUsernames(const std::shared_ptr<outside::desktop::InternetAccountStore>& store);
// The same from the desktop's default store, read on a background queue.
void mailAccountUsernames(std::function<void(KRTOrderedSet<std::string>)> completion);
