// One saved credit card as AutoFill fills it. The number and security code are secrets: they
// appear in no description and no log.
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string>

struct KRTCreditCardData {
    std::string cardholderName;
    std::string cardNumber;
    int expirationMonth = 0;  // 1-12; 0: not known
    int expirationYear = 0;   // four digits; 0: not known
    std::optional<std::string> securityCode;

    // The last four digits of the number, nothing more.
    std::string description() const;
};
