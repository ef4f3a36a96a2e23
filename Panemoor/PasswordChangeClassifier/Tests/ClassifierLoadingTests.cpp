// Loading the classifier from its three resources, and the process-wide instance.
#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Outside/Log/Log.h"
#include "Panemoor/PasswordChangeClassifier/Tests/ClassifierTestSupport.h"

using namespace classifier_test;
using LoadError = KRTPasswordChangeClassifier::LoadError;

namespace {

// Writes the resources out as a bundle and loads from it while the directory object is still
// alive. That object is destroyed on return, so the classifier handed back has to work from what
// it has already read. Tests that change the files between writing and loading can't use this
// helper and call writeBundle themselves.
outside::Result<std::shared_ptr<const KRTPasswordChangeClassifier>> load(const Resources& resources) {
    outside::testing::TemporaryDirectory directory;
    return KRTPasswordChangeClassifier::load(writeBundle(directory, resources));
}

// Both the domain and the code must match, so an error from the JSON reader or the file system
// doesn't pass for a load error. A successful result gives false before error() is touched.
bool isLoadError(const outside::Result<std::shared_ptr<const KRTPasswordChangeClassifier>>& result, LoadError code) {
    return !result.ok() && result.error().is(KRTPasswordChangeClassifierLoadErrorDomain, static_cast<std::int64_t>(code));
}

// The fixture's pipeline with `key` renamed into one the reader does not know.
std::string pipelineWithout(std::string_view key) {
    // The quotes are part of the search text, so a longer key that merely contains this one
    // doesn't match. "version" becomes "x_version", which takes away the required key and leaves
    // the JSON well formed. A key the fixture lacks makes replace throw std::out_of_range.
    auto json = fixturePipelineJSON({});
    auto quoted = "\"" + std::string(key) + "\"";
    return json.replace(json.find(quoted), quoted.size(), "\"x_" + std::string(key) + "\"");
}

TEST(ClassifierLoading, AMissingResourceIsNamedAndStopsTheLoad) {
    struct Case {
        Resources resources;
        const char* name;
    };
    Resources noPipeline, noModel, noIDF, nothing;
    noPipeline.writePipeline = false;
    noPipeline.idf = "short";  // not read: the pipeline is looked up first
    noModel.writeModel = false;
    noIDF.writeIDF = false;
    // With all three resources gone the pipeline is still the one reported, which pins down that
    // it is looked up before the other two.
    nothing.writePipeline = nothing.writeModel = nothing.writeIDF = false;
    const Case cases[] = {
        {noPipeline, "KRTAutomaticPasswordChangeClassifierPipeline.json"},
        {nothing, "KRTAutomaticPasswordChangeClassifierPipeline.json"},
        {noModel, "KRTAutomaticPasswordChangeElementClassifier.mlmodelc"},
        {noIDF, "KRTAutomaticPasswordChangeClassifierIDF.bin"},
    };
    for (const auto& c : cases) {
        auto result = load(c.resources);
        // The assertion has to stop the test here, because a successful result has no error whose
        // userInfo could be read below.
        ASSERT_TRUE(isLoadError(result, LoadError::missingResource)) << c.name;
        const auto* name = result.error().userInfo.at(std::string(KRTPasswordChangeClassifier::kResourceNameKey)).asString();
        ASSERT_TRUE(name);
        EXPECT_EQ(*name, c.name);
    }
}

// The order pinned down here is: find the resources, read the IDF file, check the bucket counts,
// then check the table's length. Most cases break two steps at once and expect the error of the
// earlier one.
TEST(ClassifierLoading, EachStepsErrorComesBeforeTheChecksOfTheStepsAfterIt) {
    // The pipeline's counts lack a block, and the IDF table (eight bytes) would hold them.
    auto lacking = [] {
        auto json = fixturePipelineJSON({});
        // The leading comma goes out with the entry, so the object stays valid JSON. The search
        // starts at "hash_feature_counts" because the block names also serve as keys elsewhere in
        // the pipeline.
        const std::string wide = ", \"ctx_wide\": 1";
        return json.replace(json.find(wide, json.find("\"hash_feature_counts\"")), wide.size(), "");
    };
    struct Case {
        const char* name;
        std::function<void(Resources&)> change;
        // Made after the resources are written, in the bundle's folder.
        std::function<void(const std::filesystem::path&)> after;
        std::optional<LoadError> error;  // none: the IDF file's read error
    };
    // A folder under the table's name is found by the resource lookup but can't be read as a file,
    // so the load gets past the missing-resource check and fails at the read. The cases using it
    // turn writeIDF off to keep the name free.
    const auto idfIsAFolder = [](const std::filesystem::path& folder) {
        std::filesystem::create_directory(folder / "KRTAutomaticPasswordChangeClassifierIDF.bin");
    };
    const Case cases[] = {
        {"an unreadable table before counts lacking a block", [&](Resources& r) { r.writeIDF = false; r.pipelineJSON = lacking(); }, idfIsAFolder,
         std::nullopt},
        {"an unreadable table before a short one's check", [](Resources& r) { r.writeIDF = false; }, idfIsAFolder, std::nullopt},
        {"counts lacking a block before a short table", [&](Resources& r) { r.idf = "x"; r.pipelineJSON = lacking(); }, nullptr,
         LoadError::invalidPipeline},
        {"a missing model before counts lacking a block", [&](Resources& r) { r.writeModel = false; r.pipelineJSON = lacking(); }, nullptr,
         LoadError::missingResource},
        {"a missing table before counts lacking a block", [&](Resources& r) { r.writeIDF = false; r.pipelineJSON = lacking(); }, nullptr,
         LoadError::missingResource},
        {"a short table", [](Resources& r) { r.idf = "x"; }, nullptr, LoadError::invalidIDF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Resources resources;
        c.change(resources);
        outside::testing::TemporaryDirectory directory;
        auto bundle = writeBundle(directory, resources);
        // Most cases pass nullptr here, and calling an empty std::function would throw.
        if (c.after) c.after(directory / "Resources");
        auto result = KRTPasswordChangeClassifier::load(bundle);
        ASSERT_FALSE(result.ok());
        // Without an expected code, it is enough that the error comes from outside the loader's
        // own domain, since the read error is passed on as it is.
        if (c.error) EXPECT_TRUE(isLoadError(result, *c.error)) << result.error().debugDescription();
        else EXPECT_NE(result.error().domain, KRTPasswordChangeClassifierLoadErrorDomain) << result.error().debugDescription();
    }
}

TEST(ClassifierLoading, TheIDFTableMustHoldEveryBucket) {
    struct Case {
        std::string idf;
        bool loads;
    };
    // The fixture has four blocks of one bucket, and a bucket takes two bytes, so 4 x 2 = 8 bytes
    // is the least that loads. Seven bytes cut the last value in half, while the surplus in the
    // 20-byte table is ignored.
    const Case cases[] = {{std::string(8, '\0'), true}, {std::string(7, '\0'), false}, {std::string(20, '\x01'), true}, {"", false}};
    for (const auto& c : cases) {
        Resources resources;
        resources.idf = c.idf;
        auto result = load(resources);
        EXPECT_EQ(result.ok(), c.loads) << c.idf.size();
        if (!c.loads) EXPECT_TRUE(isLoadError(result, LoadError::invalidIDF)) << c.idf.size();
    }
}

TEST(ClassifierLoading, HalfFloatsAreWidenedBlockByBlock) {
    Resources resources;
    // The values are little-endian half floats: 00 3c is 0x3C00 or 1.0, 00 40 is 2.0, 00 00 is 0.0
    // and 00 bc is -1.0. The explicit length is needed because the literal begins with a zero
    // byte, where a plain C string would end.
    resources.idf = std::string("\x00\x3c\x00\x40\x00\x00\x00\xbc", 8) + "ignored";
    auto result = load(resources);
    ASSERT_TRUE(result.ok()) << result.error().debugDescription();
    EXPECT_EQ((*result)->lineWordIDF(), std::vector<float>{1.0f});
    EXPECT_EQ((*result)->lineCharIDF(), std::vector<float>{2.0f});
    EXPECT_EQ((*result)->ctxWordIDF(), std::vector<float>{0.0f});
    EXPECT_EQ((*result)->ctxWideIDF(), std::vector<float>{-1.0f});
}

TEST(ClassifierLoading, BucketCountsMustNameEveryHashedBlock) {
    // The last set names all four blocks but gives one a count of zero, which is refused just like
    // a missing name.
    for (std::string counts : {R"({})", R"({"line_word": 1, "line_char": 1, "ctx_word": 1})", R"({"line_word": 1, "line_char": 1, "ctx_word": 1, "ctx_wide": 0})"}) {
        Resources resources;
        // At 64 bytes the table is longer than these counts need, so a short table can't be what
        // fails the load.
        resources.idf = std::string(64, '\0');
        auto json = fixturePipelineJSON({});
        // 23 is the length of the searched text, which puts `at` on the opening brace. The
        // replacement runs through the first closing brace, which works as long as the counts hold
        // no nested object.
        auto at = json.find("\"hash_feature_counts\": ") + 23;
        resources.pipelineJSON = json.replace(at, json.find('}', at) + 1 - at, counts);
        EXPECT_TRUE(isLoadError(load(resources), LoadError::invalidPipeline)) << counts;
    }
}

// Lengths below one and far beyond the 30-character line must neither fail the load nor make
// hashing run on. The last upper bound is the largest signed 64-bit value, so adding one to it
// would overflow. The test checks the shape of the input, not the hashed values.
TEST(ClassifierLoading, NgramLengthsOfAnySizeLoadAndHashWithinTheLine) {
    const char* const cases[] = {
        R"({"line_word": [0, 2]})",
        R"({"line_char": [1, 2000000000]})",
        R"({"line_word": [1, 2147483647], "line_char": [2, 2147483647]})",
        R"({"ctx_word": [-3, 1]})",
        R"({"line_char": [-3, 2]})",
        R"({"line_word": [1, 9223372036854775807]})",
    };
    for (const char* ranges : cases) {
        SCOPED_TRACE(ranges);
        Resources resources;
        auto json = fixturePipelineJSON({});
        const std::string empty = "\"ngram_ranges\": {}";
        resources.pipelineJSON = json.replace(json.find(empty), empty.size(), std::string("\"ngram_ranges\": ") + ranges);
        auto result = load(resources);
        ASSERT_TRUE(result.ok()) << result.error().localizedDescription();
        KRTPasswordChangeClassifierLineFeatures features("Change your password now uid=3", 0, {"Change your password now uid=3"}, {});
        EXPECT_EQ((*result)->modelInput(features).shape(), (std::vector<std::int64_t>{1, 18}));
    }
}

TEST(ClassifierLoading, AnIDFTableFarLongerThanItsBucketsLoads) {
    // A table with many megabytes after its buckets loads; the bytes past them are ignored.
    outside::testing::TemporaryDirectory directory;
    Resources resources;
    resources.idf = std::string("\x00\x3c\x00\x40\x00\x00\x00\xbc", 8);
    auto bundle = writeBundle(directory, resources);
    auto idfPath = bundle.pathForResource("KRTAutomaticPasswordChangeClassifierIDF", "bin");
    ASSERT_TRUE(idfPath);
    // Growing the file to 80 x 1,048,576 = 83,886,080 bytes keeps the first eight and fills the
    // rest with zeros. The 2.0 expected below is the second of the original values.
    std::filesystem::resize_file(*idfPath, std::uintmax_t{80} << 20);
    auto result = KRTPasswordChangeClassifier::load(bundle);
    ASSERT_TRUE(result.ok()) << result.error().localizedDescription();
    EXPECT_EQ((*result)->lineCharIDF(), std::vector<float>{2.0f});
}

// The large offsets sit at the edge of the signed 64-bit range: 9223372036854775806 plus an index
// of 2 already overflows. Placing an entry therefore has to cope with sums that can't be
// represented, not just with ones past 18.
TEST(ClassifierLoading, OnlyDimensionsNoInputCouldHoldAreRefused) {
    const struct {
        const char* from;
        const char* to;
        bool loads;
    } cases[] = {
        {"\"feature_dim\": 18", "\"feature_dim\": -1", false},
        // Every line would need a dense input of 4 TiB.
        {"\"feature_dim\": 18", "\"feature_dim\": 1099511627776", false},
        // Offsets far outside the input only drop their block's entries.
        {"\"attrs\": 17", "\"attrs\": 9223372036854775807", true},
        {"\"line_word\": 0", "\"line_word\": -9223372036854775807", true},
        {"\"elem_enc\": 4", "\"elem_enc\": 9223372036854775806", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        Resources resources;
        resources.pipelineJSON = fixturePipelineJSON({});
        // The value is part of the search text, so "line_word": 0 picks the block's offset and not
        // its bucket count, which is 1.
        resources.pipelineJSON.replace(resources.pipelineJSON.find(c.from), std::string_view(c.from).size(), c.to);
        auto result = load(resources);
        if (!c.loads) {
            EXPECT_TRUE(isLoadError(result, LoadError::invalidPipeline));
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error().localizedDescription();
        // has_value is the fixture's attribute key, so the attribute block has an entry to place
        // at the changed offset.
        KRTPasswordChangeClassifierLineFeatures features("nav uid=1 value=2", 0, {"nav uid=1 value=2"}, {"has_value"});
        auto input = (*result)->modelInput(features);
        ASSERT_EQ(input.shape(), (std::vector<std::int64_t>{1, 18}));
    }
}

// Positive counts are valid in themselves, so the error is about the table and not the pipeline.
// In the second round two counts of 2^63 - 1 and two of 1 add up to exactly 2^64, which wraps to
// zero in unsigned 64-bit arithmetic and would then seem to fit any table.
TEST(ClassifierLoading, BucketCountsNoIDFTableCouldHoldAreAShortTable) {
    // Counts that no file of this size holds, up to ones whose sum passes 64 bits.
    for (const char* count : {"1099511627776", "9223372036854775807"}) {
        SCOPED_TRACE(count);
        Resources resources;
        auto json = fixturePipelineJSON({});
        const std::string from = "\"ctx_wide\": 1";
        auto at = json.find(from, json.find("\"hash_feature_counts\""));
        resources.pipelineJSON = json.replace(at, from.size(), std::string("\"ctx_wide\": ") + count);
        if (std::string_view(count) == "9223372036854775807") {
            const std::string word = "\"line_word\": 1";
            auto wordAt = resources.pipelineJSON.find(word, resources.pipelineJSON.find("\"hash_feature_counts\""));
            resources.pipelineJSON.replace(wordAt, word.size(), std::string("\"line_word\": ") + count);
        }
        EXPECT_TRUE(isLoadError(load(resources), LoadError::invalidIDF));
    }
}

TEST(ClassifierLoading, EveryPipelineKeyIsRequiredAndUnknownKeysAreIgnored) {
    for (const char* key : {"version", "feature_dim", "best_f1_thresholds", "hash_seed", "ngram_ranges"}) {
        Resources resources;
        resources.pipelineJSON = pipelineWithout(key);
        auto result = load(resources);
        ASSERT_FALSE(result.ok()) << key;
        // A missing key is reported by the JSON decoding in its own domain, not as the loader's
        // invalidPipeline.
        EXPECT_EQ(result.error().domain, outside::kCodingErrorDomain) << key;
    }
    Resources extra;
    // substr(1) drops the fixture's opening brace, which the new text supplies along with the
    // extra key.
    extra.pipelineJSON = "{\"surplus_key\": [1], " + fixturePipelineJSON({}).substr(1);
    EXPECT_TRUE(load(extra).ok());
    Resources wrongType;
    wrongType.pipelineJSON = fixturePipelineJSON({});
    // 14 is the length of the text being replaced. The seed is read as an unsigned number, so a
    // negative one fails the load.
    wrongType.pipelineJSON.replace(wrongType.pipelineJSON.find("\"hash_seed\": 7"), 14, "\"hash_seed\": -7");
    EXPECT_FALSE(load(wrongType).ok());
}

TEST(ClassifierLoading, SnakeCaseKeysReadAsTheFieldNames) {
    // Decodes the JSON directly, with no bundle or table involved. Both thresholds are exact in
    // binary, so they can be compared for equality.
    auto pipeline = KRTPasswordChangeClassifierPipeline::decodeJSON(fixturePipelineJSON(Resources{.defaultThresholds = {{"submit_or_advance", 0.25}}, .bestF1Thresholds = {{"other", 0.75}}}));
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().debugDescription();
    EXPECT_EQ(pipeline->hashSeed, 7u);
    EXPECT_EQ(pipeline->featureDim, 18);
    EXPECT_EQ(pipeline->idfDtype, "float16");
    EXPECT_EQ(pipeline->attributeKeys, std::vector<std::string>{"has_value"});
    EXPECT_EQ(pipeline->featureOffsets.at("attrs"), 17);
    EXPECT_EQ(pipeline->defaultThresholds.at("submit_or_advance"), 0.25);
    EXPECT_EQ(pipeline->bestF1Thresholds.at("other"), 0.75);
}

TEST(ClassifierLoading, ALaterListingOfAnElementTypeWins) {
    Resources resources;
    auto json = fixturePipelineJSON({});
    // 18 is the length of the searched text, so `at` is just past the opening bracket and the
    // list's contents are replaced while its brackets stay.
    auto at = json.find("\"element_types\": [") + 18;
    resources.pipelineJSON = json.replace(at, json.find(']', at) - at, R"("a", "b", "a")");
    auto result = load(resources);
    ASSERT_TRUE(result.ok());
    // An element type's index is its position in the list. "a" is first stored as 0 and then
    // overwritten with 2, so no name maps to 0.
    EXPECT_EQ((*result)->elementTypeIndex(), (std::map<std::string, int, std::less<>>{{"a", 2}, {"b", 1}}));
}

// The shared instance is decided once per process, so a process of its own asks for it.
TEST(ClassifierLoadingDeathTest, WithoutResourcesTheSharedClassifierIsAbsentAndLoggedOnce) {
    // The threadsafe style runs the test binary anew for the child, so the shared instance can't
    // already have been decided by an earlier test in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child answers through its exit code: 0 if both calls gave no classifier and exactly one
    // failure line was logged. The bundle and the log sink have to be in place before the first
    // shared() call, since that call makes the decision and logs it.
    EXPECT_EXIT(
        {
            outside::testing::TemporaryDirectory empty;
            std::filesystem::create_directories(empty / "Resources");
            (void)outside::Bundle::registerNamed("Panemoor", empty.path());
            int lines = 0;
            outside::log::setSinkForTesting([&](const outside::log::Record& record) {
                // Matching both the category and the start of the message keeps unrelated log
                // lines out of the count.
                if (record.category == "intelligence" && record.message.starts_with("⚠️ KRTPasswordChangeClassifier failed to load: ")) ++lines;
            });
            bool absent = !KRTPasswordChangeClassifier::shared() && !KRTPasswordChangeClassifier::shared();
            outside::log::setSinkForTesting(nullptr);
            std::_Exit(absent && lines == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
