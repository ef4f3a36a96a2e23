/*
 * Answers requests for card pictures from one process-wide cache first and, on a miss, decodes the
 * issuer's data or asks the virtual card for its artwork. Both artwork paths store their result
 * under the same kind of key, so a picture made by one also answers the other. The icon path does
 * not use the cache. A picture that could not be made is not stored, so the next request tries
 * again.
 */
#include "Panemoor/WebViewHelpers/WebView/CreditCardDataPanemoorExtras.h"

#include <cmath>

#include "Outside/Dispatch/Queue.h"

using outside::imaging::Image;
using outside::imaging::ImagePtr;
using outside::imaging::Size;

namespace {

// Encoded image data drawn at the point size asked for (one pixel a point); none when it does
// not decode or the size is empty.
ImagePtr creditCardImageOfSize(const std::optional<outside::Data>& encoded, Size size) {
    if (!encoded) return nullptr;
    auto decoded = Image::withData(*encoded);
    if (!decoded) return nullptr;
    // The bitmap needs whole pixels while the image keeps the exact point size: 79.6 by 50.2 is
    // drawn at 80 by 50 pixels, and a side of 0.4 rounds to 0 and gives none.
    const int width = static_cast<int>(std::lround(size.width)), height = static_cast<int>(std::lround(size.height));
    if (width <= 0 || height <= 0) return nullptr;
    auto drawn = decoded->render(width, height);
    if (!drawn) return nullptr;
    return Image::withBitmap(outside::imaging::unpremultiplied(*drawn), size);
}

}  // namespace

KRTCreditCardDataController& KRTCreditCardDataController::creditCardDataController() {
    static KRTCreditCardDataController controller;
    return controller;
}

ImagePtr KRTCreditCardDataController::cachedArtworkForCardNumber(const std::string& cardNumber, Size size) const {
    std::lock_guard lock(mutex_);
    // Sizes must match exactly: a picture kept for 40 by 25 does not answer a request for 40.5 by
    // 25.
    auto found = cache_.find({cardNumber, size.width, size.height});
    return found == cache_.end() ? nullptr : found->second;
}

void KRTCreditCardDataController::addArtworkToCache(ImagePtr artwork, const std::string& cardNumber, Size size) {
    if (!artwork) return;
    std::lock_guard lock(mutex_);
    cache_[{cardNumber, size.width, size.height}] = std::move(artwork);
}

void KRTCreditCardDataController::removeAllArtwork() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

ImagePtr lumora_virtualCardIcon(const KRTCreditCardData& card) {
    if (!card.virtualCard) return nullptr;
    auto icon = card.virtualCard->cardIcon();
    return icon ? Image::withData(*icon) : nullptr;
}

ImagePtr lumora_cardArtworkWithSize(const KRTCreditCardData& card, Size size) {
    auto& controller = KRTCreditCardDataController::creditCardDataController();
    if (auto cached = controller.cachedArtworkForCardNumber(card.cardNumber, size)) return cached;
    if (!card.cardDescriptor) return nullptr;
    const auto& descriptor = *card.cardDescriptor;
    // The choice goes by which data is present, not by whether it decodes; cardArt is used only
    // when there is no artwork.
    auto artwork = creditCardImageOfSize(descriptor.artwork ? descriptor.artwork : descriptor.cardArt, size);
    controller.addArtworkToCache(artwork, card.cardNumber, size);
    return artwork;
}

void lumora_virtualCardArtworkWithSize(const std::shared_ptr<KRTCreditCardData>& card, Size size,
                                       std::function<void(ImagePtr)> completionHandler) {
    // The card must not be null, since its number is read here before anything else.
    if (auto cached = KRTCreditCardDataController::creditCardDataController().cachedArtworkForCardNumber(card->cardNumber, size))
        return completionHandler(cached);
    if (!card->virtualCard) return completionHandler(nullptr);
    std::weak_ptr<KRTCreditCardData> weakCard = card;
    card->virtualCard->cardArtworkWithSize(size.width, size.height, [weakCard, size, completionHandler = std::move(completionHandler)](
                                                                        std::optional<outside::Data> encoded) mutable {
        // The picture is decoded, cached and handed over on the main queue, whichever thread the
        // answer came on.
        outside::dispatch::Queue::main()->async([weakCard, size, encoded = std::move(encoded), completionHandler = std::move(completionHandler)] {
            ImagePtr artwork = encoded ? Image::withData(*encoded) : nullptr;
            if (auto card = weakCard.lock())
                KRTCreditCardDataController::creditCardDataController().addArtworkToCache(artwork, card->cardNumber, size);
            completionHandler(artwork);
        });
    });
}
