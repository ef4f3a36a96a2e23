// The details of one account, chosen once when it is made: the editing model of an ordinary
// account, or the sign-in service's account unchanged (which has no password to edit).
// The owner makes a new one for another account; the choice is never revisited.
//
// Queue contract: main queue only.
#pragma once

#include <memory>
#include <variant>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Dispatch/Observable.h"

class VXCombinedAccountDetailsModel;

class VXAppAccountDetailsModel {
public:
    struct State {
        std::variant<std::shared_ptr<VXCombinedAccountDetailsModel>, VXAccount> value;
        // The editing model, or null for a sign-in service account.
        std::shared_ptr<VXCombinedAccountDetailsModel> combined() const;
        const VXAccount* signInWithZantic() const { return std::get_if<VXAccount>(&value); }
        friend bool operator==(const State&, const State&) = default;
    };

    static std::shared_ptr<VXAppAccountDetailsModel> make(const VXAccount& account);

    outside::Observable<State> state;
    // The account shown: the sign-in service account, or the editing model's account.
    VXAccount account() const;

private:
    explicit VXAppAccountDetailsModel(State initial) : state(std::move(initial)) {}
};
