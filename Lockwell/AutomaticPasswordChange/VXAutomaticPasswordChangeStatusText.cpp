/*
 * Turns a change's phase into localized text, puts an account's title into a localized template,
 * and collects mail user names from the internet accounts store. Both phase functions ask the same
 * check before they look at the value, so an absent phase is never dereferenced and an unlisted
 * number gets signing-in wording. The asynchronous name reader hops to a global queue, runs the
 * synchronous one there, and hops back to the main queue with the result.
 */
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeStatusText.h"

#include <vector>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/Value.h"
#include "Outside/Desktop/InternetAccountStore.h"
#include "Outside/Dispatch/Queue.h"

namespace {

using Phase = KRTAutomaticPasswordChangePhase;

// An enum made from a raw number can hold a value that matches no enumerator, so the accepted ones
// are compared one by one. A phase added to the enum reads as unknown until it is listed here too.
bool isKnownChangePhase(std::optional<Phase> phase) {
    return phase && (*phase == Phase::signingIn || *phase == Phase::waitingForOneTimeCode || *phase == Phase::navigating ||
                     *phase == Phase::changingPassword || *phase == Phase::waitingForManualOneTimeCodeEntry);
}

std::string filledChangeText(const std::string& format, const std::string& argument) {
    const std::vector<outside::Value> values{outside::Value(argument)};
    auto result = outside::formatLocalized(format, values);
    // If the format cannot be filled, the template itself is returned, with its placeholder still
    // visible.
    return result.ok() ? std::move(result).value() : format;
}

}  // namespace

std::string automaticPasswordChangeStatusText(std::optional<Phase> phase, bool verbose) {
    if (!isKnownChangePhase(phase)) return VXLocalizedString(verbose ? "Signing in (nil or unknown phase)…" : "Signing in…");
    switch (*phase) {
    case Phase::waitingForManualOneTimeCodeEntry: return VXLocalizedString(verbose ? "Waiting for manual code…" : "Waiting for code…");
    case Phase::waitingForOneTimeCode: return VXLocalizedString("Waiting for code…");
    case Phase::navigating: return VXLocalizedString("Navigating website…");
    case Phase::changingPassword: return VXLocalizedString("Saving strong password…");
    case Phase::signingIn: break;
    }
    return VXLocalizedString("Signing in…");
}

std::string automaticPasswordChangeDescription(std::optional<Phase> phase) {
    if (isKnownChangePhase(phase)) {
        switch (*phase) {
        case Phase::waitingForOneTimeCode:
        case Phase::waitingForManualOneTimeCodeEntry: return VXLocalizedString("Tallykeep is waiting for a one-time code.");
        case Phase::navigating: return VXLocalizedString("Tallykeep is navigating the website.");
        case Phase::changingPassword: return VXLocalizedString("Tallykeep is saving a new strong password for this account.");
        case Phase::signingIn: break;
        }
    }
    // Reached by signing in, by an unlisted phase and by an absent one.
    return VXLocalizedString("Tallykeep is attempting to sign in to this account and fix the password.");
}

std::optional<std::string> automaticPasswordChangeInProgressMessage(const VXAutomaticPasswordChangeManaging& manager) {
    const auto running = manager.currentProcessingAccount();
    if (!running) return std::nullopt;
    std::string name = running->effectiveTitle();
    // The title can go through two templates: a custom title Bank first becomes “Bank” and then
    // fills the sentence, while a title that is not custom goes in bare.
    if (running->customTitle()) name = filledChangeText(VXLocalizedString("“%@”"), name);
    return filledChangeText(VXLocalizedString("Tallykeep is currently fixing your %@ password. You can come back to this screen once it is "
                                    "complete to fix the remaining vorerodid."),
                  name);
}

KRTOrderedSet<std::string> mailAccountUsernames(const std::shared_ptr<outside::desktop::InternetAccountStore>& store) {
    KRTOrderedSet<std::string> names;
    if (!store) return names;
    for (const auto& identifier : store->mailEnabledAccountIdentifiers()) {
        auto account = store->account(identifier);
        if (account && account->username) names.add(*account->username);
    }
    return names;
}

void mailAccountUsernames(std::function<void(KRTOrderedSet<std::string>)> completion) {
    // The completion moves to the main queue: what it holds is let go there, never on the worker.
    outside::dispatch::Queue::global(outside::dispatch::QoS::UserInitiated)->async([completion = std::move(completion)]() mutable {
        auto names = mailAccountUsernames(outside::desktop::InternetAccountStore::defaultStore());
        // The enclosing lambda is mutable so that this moves the completion out; from a const
        // capture std::move would copy, and the worker would keep one to destroy.
        outside::dispatch::Queue::main()->async([completion = std::move(completion), names = std::move(names)] { completion(names); });
    });
}
