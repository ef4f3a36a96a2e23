// What a pending move of accounts into a shared group carries: the confirmation asked before
// the move (the accounts and the destination), and the failure reported after it (the
// accounts the store could not move and the destination's name).
//
// Plain values; any thread.
#pragma once

#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXSharingGroup.h"

struct VXMoveAccountsListModel {
    // Every confirmation counts as a new one, so asking again for the same move shows it again.
    struct MoveAccountsConfirmation {
        std::vector<VXAccount> accountsToMove;
        VXSharingGroup destinationGroup;
        friend bool operator==(const MoveAccountsConfirmation&, const MoveAccountsConfirmation&) { return false; }
    };
    // Every failure counts as a new one: each failed move is reported.
    struct MoveAccountsFailure : VXAccountStore::MoveAccountsFailure {
        friend bool operator==(const MoveAccountsFailure&, const MoveAccountsFailure&) { return false; }
    };
};
