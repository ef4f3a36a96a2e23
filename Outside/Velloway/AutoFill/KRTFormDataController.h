// Decides what AutoFill puts into the controls of one form. For a credit card: the value of
// every control that asks for a datum the card has, the kind of datum of every control that
// asks for one (whether or not the card has it), and the control that should take focus
// afterwards (the first one filled). For a user name prompt: the user name last used with a
// password on the page's site, from the saved accounts.
//
// Holds only the saved account store it reads; any thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Velloway/AutoFill/KRTCreditCardData.h"
#include "Outside/Velloway/AutoFill/KRTFormMetadata.h"

class KRTSavedAccountContext;
class KRTSavedAccountStore;

class KRTFormDataController {
public:
    // The controller of the process, over the shared saved account store.
    static KRTFormDataController& sharedController();
    // Over `store`; none: the shared saved account store, made when first needed.
    explicit KRTFormDataController(std::shared_ptr<KRTSavedAccountStore> store = nullptr) : store_(std::move(store)) {}

    // The user name of the account saved with a password for the page at `url` that was used
    // last in `context`: accounts of exactly the page's host before those of its registrable
    // domain, each by last use. Nothing for a URL that cannot be read, or without such an
    // account (a never-save marker and an empty user name are none).
    std::optional<std::string> lastUsedUsernameWithPasswordForURL(const std::string& url,
                                                                  const std::shared_ptr<KRTSavedAccountContext>& context) const;

    struct CreditCardControlValues {
        std::map<std::string, std::string> values;
        std::map<std::string, KRTSingleCreditCardDataType> controlIDsToCreditCardDataTypes;
        std::optional<std::string> controlIDToFocus;
    };

    static CreditCardControlValues creditCardControlValuesForFilling(const KRTFormMetadata& form, const KRTCreditCardData& card);

private:
    std::shared_ptr<KRTSavedAccountStore> store_;
};
