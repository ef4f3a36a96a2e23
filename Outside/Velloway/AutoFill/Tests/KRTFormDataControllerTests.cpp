/*
 * Checks how a card's data is spread over a form's typed controls, what the card's description
 * gives away, and how two forms compare by position. The fill tests build a form with `make`, pass
 * it with a card to `creditCardControlValuesForFilling`, and inspect the values, the types and the
 * control to focus.
 */
#include <gtest/gtest.h>

#include "Outside/Velloway/AutoFill/KRTFormDataController.h"

namespace {

using Type = KRTSingleCreditCardDataType;

// Month 3 has one digit and year 2031 has four, so the padded "03" and shortened "03/31" differ
// visibly from the stored numbers.
KRTCreditCardData card() {
    return {"Ada Example", "4111 1111 1111 1234", 3, 2031, std::string("737")};
}

TEST(KRTFormDataControllerTest, EveryTypedControlGetsItsDatumInItsOwnFormat) {
    auto form = KRTFormMetadata::make(7, 0, 0,
                                      {{"note", Type::None},
                                       {"name", Type::CardholderName},
                                       {"num", Type::Number},
                                       {"mm", Type::ExpirationMonth},
                                       {"yyyy", Type::ExpirationYear},
                                       {"exp", Type::ExpirationDate},
                                       {"csc", Type::SecurityCode}});
    auto r = KRTFormDataController::creditCardControlValuesForFilling(*form, card());
    // Whole maps are compared, so a value for "note" would fail too.
    EXPECT_EQ(r.values, (std::map<std::string, std::string>{{"name", "Ada Example"},
                                                            {"num", "4111 1111 1111 1234"},
                                                            {"mm", "03"},
                                                            {"yyyy", "2031"},
                                                            {"exp", "03/31"},
                                                            {"csc", "737"}}));
    EXPECT_EQ(r.controlIDsToCreditCardDataTypes.size(), 6u) << "the untyped control takes no part";
    EXPECT_EQ(r.controlIDToFocus, "name") << "the first control filled";
}

TEST(KRTFormDataControllerTest, AControlTheCardCannotFillKeepsItsTypeButGetsNoValue) {
    auto form = KRTFormMetadata::make(1, 0, 0, {{"csc", Type::SecurityCode}, {"exp", Type::ExpirationDate}});
    KRTCreditCardData noCode = card();
    noCode.securityCode.reset();
    // Month 13 does not exist, so "exp" must stay empty although the year is still set.
    noCode.expirationMonth = 13;
    auto r = KRTFormDataController::creditCardControlValuesForFilling(*form, noCode);
    EXPECT_TRUE(r.values.empty());
    // `at` throws if the type was dropped along with the value.
    EXPECT_EQ(r.controlIDsToCreditCardDataTypes.at("csc"), Type::SecurityCode);
    EXPECT_FALSE(r.controlIDToFocus);
}

TEST(KRTFormDataControllerTest, TheCardsDescriptionHoldsNoSecret) {
    auto text = card().description();
    // The last four digits may appear; the leading group and the security code may not.
    EXPECT_NE(text.find("1234"), std::string::npos);
    EXPECT_EQ(text.find("4111"), std::string::npos);
    EXPECT_EQ(text.find("737"), std::string::npos);
    EXPECT_EQ(KRTCreditCardData{}.description(), "<KRTCreditCardData; ending in (unknown)>");
}

TEST(KRTFormDataControllerTest, FormsAreOrderedTopToBottomThenLeadingToTrailing) {
    const auto& compare = KRTFormMetadata::visualOrderComparator();
    auto high = KRTFormMetadata::make(1, 10, 50, {});
    auto lowLeft = KRTFormMetadata::make(2, 40, 0, {});
    auto lowRight = KRTFormMetadata::make(3, 40, 90, {});
    // Tops 10 and 40 decide, although the higher form lies further right (50 against 0).
    EXPECT_EQ(compare(*high, *lowLeft), KRTComparisonResult::Ascending);
    // Both tops are 40, so left decides: 90 comes after 0.
    EXPECT_EQ(compare(*lowRight, *lowLeft), KRTComparisonResult::Descending);
    EXPECT_EQ(compare(*lowLeft, *lowLeft), KRTComparisonResult::Same);
}

}  // namespace
