// One saved credit card as AutoFill fills it. The number and security code are secrets: they
// appear in no description and no log.
//
// A plain value; any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

// The picture the card's issuer supplies, as encoded image data (PNG, JPEG).
struct KRTCardDescriptor {
    std::optional<outside::Data> artwork;
    // Where a system offers no `artwork`, the older form of the same picture.
    std::optional<outside::Data> cardArt;
};

// A virtual card of the system wallet. Its pictures are encoded image data; the artwork may
// arrive on any thread.
class KRTVirtualCard {
public:
    virtual ~KRTVirtualCard() = default;
    virtual std::optional<outside::Data> cardIcon() const = 0;
    virtual void cardArtworkWithSize(double width, double height, std::function<void(std::optional<outside::Data>)> completion) = 0;
};

struct KRTCreditCardData {
    std::string cardholderName;
    std::string cardNumber;
    int expirationMonth = 0;  // 1-12; 0: not known
    int expirationYear = 0;   // four digits; 0: not known
    std::optional<std::string> securityCode;
    std::optional<KRTCardDescriptor> cardDescriptor = std::nullopt;
    std::shared_ptr<KRTVirtualCard> virtualCard = nullptr;

    // The last four digits of the number, nothing more.
    std::string description() const;
};
