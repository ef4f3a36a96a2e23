#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Outside/Log/Log.h"
#include "Panemoor/SiteMetadata/KRTURLAutocompletionLog.h"

namespace {

// The caller's text and the match's URL in quotes, at debug level on the autocompletion log;
// the URL is sensitive: a hash of it stands in its place even when private logging is on.
TEST(KRTURLAutocompletionLogTest, ACompletionMatchIsLoggedWithOnlyAHashOfItsURL) {
    std::vector<outside::log::Record> records;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) { records.push_back(record); });
    outside::log::setDebugLoggingEnabled(true);
    const bool wasPrivate = outside::log::privateLoggingEnabled();
    for (bool privateLogging : {false, true}) {
        outside::log::setPrivateLoggingEnabled(privateLogging);
        logCompletionMatchToDebugChannel("Excluding TopHit that matches www subdomain", "https://www.example.test/a?b=1");
    }
    outside::log::setPrivateLoggingEnabled(wasPrivate);
    outside::log::setDebugLoggingEnabled(false);
    outside::log::setSinkForTesting(nullptr);

    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.level, outside::log::Level::Debug);
        EXPECT_EQ(record.subsystem, "com.zantic.Marrowin");
        EXPECT_EQ(record.category, "URLAutocompletion");
    }
    const std::string prefix = "Excluding TopHit that matches www subdomain: \"<hash:";
    EXPECT_EQ(records[0].message.rfind(prefix, 0), 0u) << records[0].message;
    EXPECT_EQ(records[0].message.back(), '"');
    EXPECT_EQ(records[0].message.find("example.test"), std::string::npos);
    EXPECT_EQ(records[1].message, records[0].message);
}

}  // namespace
