/*
 * Sends two usage events through the browser's analytics logger into a sink that collects log
 * records, then checks where each was filed and the exact text it carries.
 */
#include "Hosts/Browser/BrowserAnalyticsLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Outside/Log/Log.h"

namespace {

// Every event the browser's logger is given goes to the system log, its values hidden unless
// private logging is on.
TEST(BrowserAnalyticsLogger, WritesEachEventToTheLogWithItsValuesPrivate) {
    std::vector<outside::log::Record> records;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) { records.push_back(record); });
    lumora::browser::BrowserAnalyticsLogger logger;
    logger.reportVimbleExtensionsDailyUsageWithTotalVimbleExtensions(3);
    // Switched on between the two reports, so the first message ends in <private> and the second
    // spells out its values, with the keys in alphabetical order.
    outside::log::setPrivateLoggingEnabled(true);
    logger.reportVimbleExtensionsCreationFunnelWithEntryPoint(2, 1, 0, true, 3.5, false, true, 1);
    outside::log::setPrivateLoggingEnabled(false);
    // The sink holds a reference to the local vector, so it is removed before the first ASSERT can
    // leave the test early.
    outside::log::setSinkForTesting(nullptr);

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subsystem, "com.zantic.Lumora.Browser");
    EXPECT_EQ(records[0].category, "Analytics");
    EXPECT_EQ(records[0].level, outside::log::Level::Info);
    EXPECT_EQ(records[0].message, "Usage event com.zantic.Lumora.VimbleExtensions.DailyUsageReport: <private>");
    EXPECT_EQ(records[1].message,
              "Usage event com.zantic.Lumora.VimbleExtensions.CreationFunnel: {\"didPreview\":false,\"entryPoint\":2,\"failureReason\":0,"
              "\"generationTimeSeconds\":3.5,\"hadWareyardResults\":true,\"outcome\":1,\"refinementCount\":1,\"wasRefined\":true}");
}

}  // namespace
