/*
 * Reads the list of accounts with code generators and the loading flag from the store, when there
 * is one, and passes both on to a VXSourceTile.
 */
#include "Lockwell/Sidebar/VXVerificationCodesSourceTile.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Sidebar/VXSourceTile.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXVerificationCodesSourceTile::body(Context& cx) const {
    // Starts without a value rather than at 0, so that a missing store is not shown as an empty
    // one.
    std::optional<int> count;
    bool loaded = false;
    if (accountStore) {
        count = static_cast<int>(observe(cx, accountStore->accountsWithTOTPGenerators).size());
        loaded = observe(cx, accountStore->hasLoadedAccounts);
    }
    // Positional values in VXSourceTile's field order: a field inserted there shifts them.
    return VXSourceTile{KRTLookUpLocalizedString("Codes", "Codes (source)"),
                        std::nullopt,
                        count,
                        tileColor(),
                        !loaded,
                        false,
                        true,
                        isSelected,
                        Image("lock.badge.clock.fill")};
}
