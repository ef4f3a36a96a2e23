// The picture of a saved card for the AutoFill interface: the issuer's artwork, or the icon and
// artwork of a virtual card of the system wallet, made at the size asked for and kept in a
// cache by card number and size. Without a wallet (this system has none) virtual cards offer
// no pictures and the answers are none.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "Outside/Imaging/Image.h"
#include "Outside/Velloway/AutoFill/KRTCreditCardData.h"

// The shared cache of card pictures. The numbers it is keyed by stay in memory: never written
// out, never logged. Any thread.
class KRTCreditCardDataController {
public:
    static KRTCreditCardDataController& creditCardDataController();
    outside::imaging::ImagePtr cachedArtworkForCardNumber(const std::string& cardNumber, outside::imaging::Size size) const;
    void addArtworkToCache(outside::imaging::ImagePtr artwork, const std::string& cardNumber, outside::imaging::Size size);
    void removeAllArtwork();

private:
    mutable std::mutex mutex_;
    std::map<std::tuple<std::string, double, double>, outside::imaging::ImagePtr> cache_;
};

// The virtual card's icon; none for a card that is not virtual or has no icon.
outside::imaging::ImagePtr lumora_virtualCardIcon(const KRTCreditCardData& card);
// The issuer's artwork at `size` (from the cache when it has it); none when the card has none.
outside::imaging::ImagePtr lumora_cardArtworkWithSize(const KRTCreditCardData& card, outside::imaging::Size size);
// The virtual card's artwork at `size`: a cached picture at once on the calling thread, else
// on the main queue when the wallet answers. The card is held weakly meanwhile: one that is
// gone by then still gets its answer, and nothing is cached.
void lumora_virtualCardArtworkWithSize(const std::shared_ptr<KRTCreditCardData>& card, outside::imaging::Size size,
                                       std::function<void(outside::imaging::ImagePtr)> completionHandler);
