// Decides what AutoFill puts into the controls of one form. For a credit card: the value of
// every control that asks for a datum the card has, the kind of datum of every control that
// asks for one (whether or not the card has it), and the control that should take focus
// afterwards (the first one filled).
//
// Stateless; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "Outside/Velloway/AutoFill/KRTCreditCardData.h"
#include "Outside/Velloway/AutoFill/KRTFormMetadata.h"

class KRTFormDataController {
public:
    struct CreditCardControlValues {
        std::map<std::string, std::string> values;
        std::map<std::string, KRTSingleCreditCardDataType> controlIDsToCreditCardDataTypes;
        std::optional<std::string> controlIDToFocus;
    };

    static CreditCardControlValues creditCardControlValuesForFilling(const KRTFormMetadata& form, const KRTCreditCardData& card);
};
