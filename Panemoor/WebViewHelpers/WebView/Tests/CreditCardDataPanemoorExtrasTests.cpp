#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/WebViewHelpers/WebView/CreditCardDataPanemoorExtras.h"

using outside::imaging::ImagePtr;
using outside::imaging::Size;

namespace {

outside::Data cardArtworkPNG() {
    return *outside::imaging::encodePNG(outside::imaging::Bitmap::filled(4, 2, 200, 30, 30));
}

// A wallet's virtual card that answers when the test says so.
struct WalletCard : KRTVirtualCard {
    std::optional<outside::Data> cardIcon() const override { return cardArtworkPNG(); }
    void cardArtworkWithSize(double, double, std::function<void(std::optional<outside::Data>)> completion) override {
        ++asked;
        pending = std::move(completion);
    }
    int asked = 0;
    std::function<void(std::optional<outside::Data>)> pending;
};

class CardArtwork : public ::testing::Test {
protected:
    void TearDown() override {
        scheduler_.runUntilIdle();
        KRTCreditCardDataController::creditCardDataController().removeAllArtwork();
    }
    static KRTCreditCardData card(std::string number, KRTCardDescriptor descriptor) {
        KRTCreditCardData c;
        c.cardNumber = std::move(number);
        c.cardDescriptor = std::move(descriptor);
        return c;
    }
    outside::dispatch::TestScheduler scheduler_;
};

TEST_F(CardArtwork, IsMadeAtTheSizeAskedForCachedAndFoundInTheCacheFirst) {
    const Size size{8, 4};
    for (const auto& descriptor : {KRTCardDescriptor{cardArtworkPNG(), std::nullopt}, KRTCardDescriptor{std::nullopt, cardArtworkPNG()}}) {
        auto first = card("4111111111111111", descriptor);
        auto image = lumora_cardArtworkWithSize(first, size);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), size);
        ASSERT_TRUE(image->decodedBitmap());
        EXPECT_EQ(image->decodedBitmap()->width, 8);
        EXPECT_EQ(image->decodedBitmap()->pixel(3, 2)[0], 200);
        // The same number at the same size no longer needs the descriptor.
        EXPECT_EQ(lumora_cardArtworkWithSize(card("4111111111111111", {}), size), image);
        EXPECT_FALSE(lumora_cardArtworkWithSize(card("4111111111111111", {}), Size{16, 8}));
        KRTCreditCardDataController::creditCardDataController().removeAllArtwork();
    }
}

TEST_F(CardArtwork, ADescriptorWithoutAPictureGivesNoneAndCachesNothing) {
    const std::vector<KRTCardDescriptor> empty = {{}, {outside::Data{1, 2, 3}, std::nullopt}};
    for (const auto& descriptor : empty) {
        EXPECT_FALSE(lumora_cardArtworkWithSize(card("5500000000000004", descriptor), {8, 4}));
        EXPECT_FALSE(KRTCreditCardDataController::creditCardDataController().cachedArtworkForCardNumber("5500000000000004", {8, 4}));
    }
    EXPECT_FALSE(lumora_virtualCardIcon(card("5500000000000004", {})));
}

TEST_F(CardArtwork, VirtualCardArtworkArrivesOnTheMainQueueAndIsCachedOnlyWhileTheCardLives) {
    auto wallet = std::make_shared<WalletCard>();
    auto gone = std::make_shared<KRTCreditCardData>();
    gone->cardNumber = "4000000000000002";
    gone->virtualCard = wallet;
    ImagePtr answered;
    bool called = false;
    lumora_virtualCardArtworkWithSize(gone, {8, 4}, [&](ImagePtr image) { answered = image, called = true; });
    gone.reset();
    wallet->pending(cardArtworkPNG());
    EXPECT_FALSE(called) << "not before the main queue runs";
    scheduler_.runUntilIdle();
    EXPECT_TRUE(called && answered);
    EXPECT_FALSE(KRTCreditCardDataController::creditCardDataController().cachedArtworkForCardNumber("4000000000000002", {8, 4}));

    auto kept = std::make_shared<KRTCreditCardData>();
    kept->cardNumber = "4000000000000002";
    kept->virtualCard = wallet;
    EXPECT_TRUE(lumora_virtualCardIcon(*kept));
    lumora_virtualCardArtworkWithSize(kept, {8, 4}, [](ImagePtr) {});
    wallet->pending(cardArtworkPNG());
    scheduler_.runUntilIdle();
    ImagePtr cached;
    lumora_virtualCardArtworkWithSize(kept, {8, 4}, [&](ImagePtr image) { cached = image; });
    EXPECT_TRUE(cached) << "a cache hit answers at once";
    EXPECT_EQ(wallet->asked, 2);
}

}  // namespace
