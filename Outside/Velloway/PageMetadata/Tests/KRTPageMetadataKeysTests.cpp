#include <gtest/gtest.h>

#include "Outside/Velloway/PageMetadata/KRTPageMetadataKeys.h"

namespace {

TEST(KRTPageMetadataKeys, AValueThatIsNoStringCountsAsAbsent) {
    const outside::Value::Dictionary metadata{{KRTPageMetadataTitleKey, outside::Value("Tides")},
                                              {KRTPageMetadataAuthorKey, outside::Value(std::int64_t{4})}};
    EXPECT_EQ(lumora_stringForKey(metadata, KRTPageMetadataTitleKey), "Tides");
    EXPECT_EQ(lumora_stringForKey(metadata, KRTPageMetadataAuthorKey), std::nullopt);
    EXPECT_EQ(lumora_stringForKey(metadata, KRTPageMetadataKeywordsKey), std::nullopt);
}

TEST(KRTPageMetadataKeys, OnlyATrailingParenthesizedDomainIsRemoved) {
    for (auto [given, expected] : std::vector<std::pair<const char*, const char*>>{
             {"Solar eclipse (example.org)", "Solar eclipse"},
             {"Solar eclipse (example.org) ", "Solar eclipse"},
             {"Solar eclipse (film)", "Solar eclipse (film)"},
             {"Solar eclipse (a b.org)", "Solar eclipse (a b.org)"},
             {"(example.org) Solar eclipse", "(example.org) Solar eclipse"},
             {"", ""}})
        EXPECT_EQ(lumora_stringByRemovingParenthesizedDomain(given), expected) << given;
}

TEST(KRTPageMetadataKeys, TheBestLanguageTagFollowsScriptThenCommonWords) {
    for (auto [text, expected] : std::vector<std::pair<const char*, std::optional<std::string>>>{
             {"The tides of the bay and the moon", "en"},
             {"Die Gezeiten und der Mond", "de"},
             {"Les marées et la lune", "fr"},
             {"\xe6\xbd\xae\xe6\xb1\x90", "zh"},
             {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbb\xd0\xb8\xd0\xb2", "ru"},
             {"12345", std::nullopt},
             {"", std::nullopt}})
        EXPECT_EQ(lumora_bestLanguageTag(text), expected) << text;
}

}  // namespace
