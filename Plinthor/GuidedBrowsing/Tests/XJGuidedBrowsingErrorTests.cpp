#include "Plinthor/GuidedBrowsing/XJGuidedBrowsingError.h"

#include <gtest/gtest.h>

#include "Outside/Log/Log.h"
#include "Outside/Marrowin/GuidedBrowsing/KRTGuidedBrowsingError.h"
#include "Plinthor/GuidedBrowsing/XJGuidedBrowsingConfiguration.h"

namespace {

using Case = XJGuidedBrowsingError::Case;

TEST(XJGuidedBrowsingErrorTest, CoreCodesMapToTheirCases) {
    const std::pair<std::int64_t, Case> table[] = {{0, Case::noConfiguration}, {1, Case::noSuchTab},  {2, Case::noBrowser},
                                                   {3, Case::internalError},   {4, Case::invalidFilter}, {5, Case::unavailable},
                                                   {6, Case::noSession},       {7, Case::invalidArgument}};
    for (auto [code, expected] : table) {
        EXPECT_EQ(guidedBrowsingErrorFromCoreError(code).errorCase(), expected) << code;
        EXPECT_EQ(guidedBrowsingErrorFromError(KRTGuidedBrowsingErrorMake(code)).errorCase(), expected) << code;
        EXPECT_EQ(guidedBrowsingErrorFromCoreError(code).description(), KRTGuidedBrowsingErrorDescription(code));
    }
}

TEST(XJGuidedBrowsingErrorTest, UnknownCodesAndForeignErrorsBecomeUnknown) {
    std::vector<std::string> lines;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { lines.push_back(r.message); });
    auto eight = guidedBrowsingErrorFromCoreError(8);
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(eight.errorCase(), Case::unknown);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Encountered unknown KRTGuidedBrowsingError"), std::string::npos);

    outside::Error foreign("com.example.Other", 42);
    auto unknown = guidedBrowsingErrorFromError(foreign);
    EXPECT_EQ(unknown.errorCase(), Case::unknown);
    EXPECT_EQ(unknown.description(), "Unknown error: " + foreign.debugDescription());
    // Through the error form and back it stays what it was.
    EXPECT_EQ(guidedBrowsingErrorFromError(unknown.toError()).underlyingError()->code, 42);
    for (auto c : {Case::invalidProxy, Case::disconnected, Case::noBrowser}) {
        EXPECT_EQ(guidedBrowsingErrorFromError(XJGuidedBrowsingError(c).toError()).errorCase(), c);
    }
    EXPECT_EQ(XJGuidedBrowsingError(Case::disconnected).description(), "The connection to velmorad was lost");
    EXPECT_EQ(XJGuidedBrowsingError(Case::invalidProxy).description(), "Daemon sent an invalid proxy object");
}

TEST(XJGuidedBrowsingErrorTest, ThreeFlagConfigurationLetsTheUserEndTheSession) {
    XJGuidedBrowsingConfiguration three(true, false, true);
    EXPECT_TRUE(three.allowUserInitiatedSessionTermination());
    EXPECT_TRUE(three.allowOpeningNewTabs());
    EXPECT_FALSE(three.showNavigationControls());
    EXPECT_FALSE(XJGuidedBrowsingConfiguration(true, true, true, false).allowUserInitiatedSessionTermination());
}

}  // namespace
