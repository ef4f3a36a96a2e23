// Line prediction, the synchronous entries and the asynchronous classification of a page, over
// the hand-made model of ClassifierTestSupport.h (element type = label; "value=" halves the
// probability), with queues on the test clock.
#include <gtest/gtest.h>

#include "Outside/Base/CodingSupport.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierHashing.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierLineFeatures.h"
#include "Panemoor/PasswordChangeClassifier/Tests/ClassifierTestSupport.h"

using namespace classifier_test;
using Label = KRTPasswordChangeClassifierLabel;
using Hint = KRTPasswordChangeClassifierHint;
using Prediction = KRTPasswordChangeClassifier::Prediction;
using Node = Prediction::Node;
using Strings = std::vector<std::string>;

namespace {

// Ends each line with a line feed, so a line's position in the vector is also its index in the
// text.
std::string join(const Strings& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// Keeps the list order, so comparisons of these lists check ranking as well as membership.
std::vector<std::string> uids(const std::vector<Node>& nodes) {
    std::vector<std::string> out;
    for (const auto& node : nodes) out.push_back(node.uid);
    return out;
}

// Counts the error lines of the intelligence channel while it lives.
class LogCounter {
public:
    // The sink holds `this`, so the counter must stay where it is until its destructor removes the
    // sink. Records of other categories or levels are ignored.
    LogCounter() {
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            if (record.category == "intelligence" && record.level == outside::log::Level::Error) messages.push_back(record.message);
        });
    }
    ~LogCounter() { outside::log::setSinkForTesting(nullptr); }
    std::vector<std::string> messages;
};

// Runs one-line pages through predictLabel: some get a label with its probability, others are
// passed over in silence, and one whose class name is unknown is passed over with a log line.
TEST(ClassifierLinePrediction, LinesGiveTheirLabelOrNothing) {
    auto classifier = makeClassifier();
    ASSERT_TRUE(classifier);
    LogCounter log;
    struct Case {
        const char* line;
        std::optional<std::pair<Label, double>> prediction;
    };
    // "role=dialogue" sits next to "role=dialog" on purpose: the role pattern ends in a word
    // boundary, so only the exact role suppresses the prediction. Image, iframe, select and
    // scrollable are refused by element type instead.
    const Case cases[] = {
        {"submit uid=1 'Go'", std::pair{Label::submitOrAdvance, 1.0}},
        {"submit uid=1 value=x 'Go'", std::pair{Label::submitOrAdvance, 0.5}},  // classLabel wins even when tied
        {"\tuser uid=2 role=dialogue", std::pair{Label::usernameOrEmail, 1.0}},
        {"plain uid=3", std::pair{Label::other, 1.0}},
        {"image uid=4 'Logo'", std::nullopt},
        {"iframe uid=4", std::nullopt},
        {"select uid=4", std::nullopt},
        {"scrollable uid=4", std::nullopt},
        {"user uid=5 role=dialog", std::nullopt},
        {"user uid=5 role=tablist", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(classifier->predictLabel(0, {c.line}), c.prediction) << c.line;
    // Must come before the next call, which adds a message. It shows that refusing an element by
    // type or role is not logged as an error.
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(classifier->predictLabel(0, {"mystery uid=6"}), std::nullopt);
    EXPECT_EQ(log.messages, Strings{"KRTPasswordChangeClassifier: unrecognized class label mystery_class"});
}

// Checks where single entries land in the input. Element types start at 4, so "nav" at index 6
// sets position 10, and the one attribute sets position 17. The remaining positions are expected
// to be 0.
TEST(ClassifierLinePrediction, TheModelInputPlacesEachBlockAtItsOffset) {
    auto classifier = makeClassifier();
    ASSERT_TRUE(classifier);
    KRTPasswordChangeClassifierLineFeatures features("nav uid=1 value=2", 0, {"nav uid=1 value=2"}, {"has_value"});
    auto input = classifier->modelInput(features);
    EXPECT_EQ(input.shape(), (std::vector<std::int64_t>{1, 18}));
    std::vector<float> expected(18, 0.0f);
    expected[4 + 6] = 1.0f;  // "nav" is the seventh element type
    expected[17] = 1.0f;
    EXPECT_EQ(std::vector<float>(input.values().begin(), input.values().end()), expected);
    // Reuses the features with a type that is not listed and an attribute of 0: neither may write
    // an entry, so the whole input stays zero.
    features.elementType = "unknown";
    features.attributes = {0};
    auto blank = classifier->modelInput(features);
    EXPECT_EQ(std::vector<float>(blank.values().begin(), blank.values().end()), std::vector<float>(18, 0.0f));
    // The fixture's n-gram ranges are empty, so these two blocks show the default of 1 for the
    // minimum and the maximum.
    EXPECT_EQ(classifier->ngramMinimum("line_word"), 1);
    EXPECT_EQ(classifier->ngramMaximum("ctx_wide"), 1);

    // A dimension of 0 drops every entry; the model refuses that input, which gives no prediction
    // and no log line.
    Resources empty;
    empty.pipelineJSON = fixturePipelineJSON({});
    // 17 is the length of the text being replaced. If the fixture no longer held that text, find
    // would return npos and replace would throw, so the edit cannot be skipped unnoticed.
    empty.pipelineJSON.replace(empty.pipelineJSON.find("\"feature_dim\": 18"), 17, "\"feature_dim\": 0");
    auto zero = makeClassifier(empty);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->modelInput(features).shape(), (std::vector<std::int64_t>{1, 0}));
    LogCounter log;
    EXPECT_EQ(zero->predictLabel(0, {"submit uid=1 'Go'"}), std::nullopt);
    EXPECT_TRUE(log.messages.empty());
}

// Gives the blocks real bucket counts and checks which positions are filled, not their exact
// values; the test after this one compares the values.
TEST(ClassifierLinePrediction, HashedBlocksFollowTheirRangesOffsetsAndDimension) {
    // A pipeline of real hashed blocks over a model that reads nothing: only the input is looked at.
    Resources resources;
    auto json = fixturePipelineJSON({});
    // Replaces the first occurrence. A text that is missing makes std::string::replace throw
    // instead of leaving the fixture as it was.
    auto replace = [&](std::string_view from, std::string_view to) { json.replace(json.find(from), from.size(), to); };
    // Leaves out the offsets of line_char and elem_enc, so those blocks have no place in the
    // input. ctx_word gets 4 buckets at 16, which would reach 19, so its last two fall outside the
    // dimension of 18.
    replace(R"("feature_offsets": {"line_word": 0, "line_char": 1, "ctx_word": 2, "ctx_wide": 3, "elem_enc": 4, "attrs": 17})",
            R"("feature_offsets": {"line_word": 0, "ctx_word": 16, "ctx_wide": 10, "attrs": 17})");
    replace(R"("hash_feature_counts": {"line_word": 1, "line_char": 1, "ctx_word": 1, "ctx_wide": 1})",
            R"("hash_feature_counts": {"line_word": 8, "line_char": 8, "ctx_word": 4, "ctx_wide": 4})");
    replace(R"("ngram_ranges": {})", R"("ngram_ranges": {"line_word": [2, 3], "ctx_word": []})");
    resources.pipelineJSON = json;
    // The bucket counts 8 + 8 + 4 + 4 make 24 values of two bytes each, hence 48 bytes. The low
    // byte comes first, so the loop sets the high byte at 2i + 1, giving 0x3C00, which is 1.0 in
    // half precision.
    resources.idf = std::string(48, '\0');
    for (int i = 0; i < 24; ++i) resources.idf[2 * i + 1] = '\x3c';  // every IDF value 1.0
    auto classifier = makeClassifier(resources);
    ASSERT_TRUE(classifier);
    EXPECT_EQ(classifier->ngramMinimum("line_word"), 2);
    EXPECT_EQ(classifier->ngramMaximum("line_word"), 3);
    // An empty range list falls back to 1, just like a missing one.
    EXPECT_EQ(classifier->ngramMinimum("ctx_word"), 1);

    // The features are built for index 1, so the quoted text above the field is there to serve as
    // its context.
    const Strings lines = {"'Your account'", "user uid=1 'sign in now'"};
    KRTPasswordChangeClassifierLineFeatures features(lines[1], 1, lines, {"has_value"});
    auto input = classifier->modelInput(features);
    auto values = input.values();
    namespace hashing = KRTPasswordChangeClassifierHashing;
    // line_word: bigrams and trigrams only; line_char has no offset and writes nothing.
    auto grams = hashing::wordNgrams(features.lineText, 2, 3);
    EXPECT_EQ(grams.front(), "user uid");
    std::map<std::int64_t, int> lineWord = hashing::bucketCounts(grams, 8, 7);
    // A position must be positive exactly when some n-gram fell into its bucket; a stray entry
    // fails as surely as a missing one.
    for (std::int64_t b = 0; b < 8; ++b) EXPECT_EQ(values[b] > 0, lineWord.contains(b)) << b;
    // ctx_word at 16 holds what fits below the dimension of 18; ctx_wide is empty for a "user" line.
    auto context = hashing::bucketCounts(hashing::wordNgrams(features.contextText, 1, 1), 4, 7);
    for (std::int64_t b = 0; b < 2; ++b) EXPECT_EQ(values[16 + b] > 0, context.contains(b)) << b;
    // Covers the buckets of ctx_wide, which start at 10, and shows that nothing spills over from
    // the blocks on either side.
    for (std::int64_t i = 8; i < 16; ++i) EXPECT_EQ(values[i], 0.0f) << i;
    // Position 17 is both bucket 1 of ctx_word and the attribute entry. Together with the loop
    // over ctx_word this holds only if the context leaves bucket 1 empty and the absent attribute
    // writes nothing.
    EXPECT_EQ(values[17], 0.0f);
}

// The model input is the blocks hashed from their n-gram lists, in the order of the blocks, each
// adding into what an overlapping one left, then the element type and attribute entries set over
// them, and what falls beyond the dimension dropped: to the last bit, for IDF values that differ.
TEST(ClassifierLinePrediction, TheModelInputIsEachBlockOfItsNgramListsInTurn) {
    // Rebuilds the input by hand from the hashing functions and compares it with modelInput, using
    // offsets that overlap so that the order of the blocks shows in the result.
    Resources resources;
    auto json = fixturePipelineJSON({});
    auto replace = [&](std::string_view from, std::string_view to) { json.replace(json.find(from), from.size(), to); };
    // line_word covers 0 to 7, line_char 6 to 13, ctx_word 12 to 15 and ctx_wide 15 to 18.
    // Neighbours share positions 6, 7, 12, 13 and 15, and position 18 lies beyond the dimension.
    // The element types start at 4, in the middle of the hashed blocks.
    replace(R"("feature_offsets": {"line_word": 0, "line_char": 1, "ctx_word": 2, "ctx_wide": 3, "elem_enc": 4, "attrs": 17})",
            R"("feature_offsets": {"line_word": 0, "line_char": 6, "ctx_word": 12, "ctx_wide": 15, "elem_enc": 4, "attrs": 17})");
    replace(R"("hash_feature_counts": {"line_word": 1, "line_char": 1, "ctx_word": 1, "ctx_wide": 1})",
            R"("hash_feature_counts": {"line_word": 8, "line_char": 8, "ctx_word": 4, "ctx_wide": 4})");
    replace(R"("ngram_ranges": {})", R"("ngram_ranges": {"line_word": [1, 2], "line_char": [2, 4], "ctx_word": [1, 1], "ctx_wide": [1, 2]})");
    resources.pipelineJSON = json;
    resources.idf = std::string(48, '\0');
    std::vector<float> idf(24);
    for (int i = 0; i < 24; ++i) {
        // The bit patterns rise with i, so no two buckets share an IDF value and a mixed-up bucket
        // shows. i = 0 gives 0x3C00 (1.0), i = 1 adds 18 and gives 1 + 18/1024, and i = 23 gives
        // 0x5750, still a finite half.
        const auto half = static_cast<std::uint16_t>(0x3C00 + 13 * i * i + 5 * i);
        // Stores the low byte first, the order in which the classifier reads the values; the
        // decoded float goes into `idf` for the expected side.
        resources.idf[2 * i] = static_cast<char>(half & 0xFF);
        resources.idf[2 * i + 1] = static_cast<char>(half >> 8);
        idf[static_cast<std::size_t>(i)] = static_cast<float>(outside::coding::halfToDouble(half));
    }
    auto classifier = makeClassifier(resources);
    ASSERT_TRUE(classifier);
    namespace hashing = KRTPasswordChangeClassifierHashing;
    // The IDF table holds the blocks one after the other: 0 to 7, 8 to 15, 16 to 19 and 20 to 23.
    // The spans are views, so `idf` must not be resized after this.
    const std::span<const float> lineWord(idf.data(), 8), lineChar(idf.data() + 8, 8), ctxWord(idf.data() + 16, 4), ctxWide(idf.data() + 20, 4);

    // Besides plain lines these hold umlauts, a double space, a U+2028 line separator inside a
    // text, an arrow and a byte that is not valid UTF-8, so that splitting and lower-casing are
    // compared on awkward text as well.
    const Strings lines = {"'Your account'", "'Über Konto ändern'", "user uid=1 'Sign in now sign in' value=x",
                           "textbox uid=2 'E-Mail  Adresse\xE2\x80\xA8neu' has_value", "button uid=3 'Continue \xE2\x86\x92 weiter'",
                           "\tnav uid=4 'Passwort \xC3\x84NDERN \xFF kaputt'", "'An explanation of the password rules below'", "link uid=5 'Help'"};
    for (std::size_t at = 0; at < lines.size(); ++at) {
        SCOPED_TRACE(lines[at]);
        KRTPasswordChangeClassifierLineFeatures features(lines[at], static_cast<int>(at), lines, {"has_value"});
        // The calls add into one map, and their order must stay that of the blocks: float addition
        // gives different last bits in another order, and the comparison below is exact.
        hashing::SparseInput sparse;
        hashing::hashFeatures(hashing::wordNgrams(features.lineText, 1, 2), 8, 7, lineWord, 0, sparse);
        hashing::hashFeatures(hashing::charWordBoundaryNgrams(features.lineText, 2, 4), 8, 7, lineChar, 6, sparse);
        hashing::hashFeatures(hashing::wordNgrams(features.contextText, 1, 1), 4, 7, ctxWord, 12, sparse);
        if (!features.contextWideText.empty()) hashing::hashFeatures(hashing::wordNgrams(features.contextWideText, 1, 2), 4, 7, ctxWide, 15, sparse);
        // The last listing of a type is its entry.
        const auto& types = elementTypeClasses();
        // Runs to the end without a break, so a later listing replaces an earlier one.
        std::optional<std::size_t> type;
        for (std::size_t t = 0; t < types.size(); ++t)
            if (types[t].first == features.elementType) type = t;
        // Assigns instead of adding: a type at index 2 lands on position 6 and wipes out what
        // line_word and line_char had summed there.
        if (type) sparse[4 + static_cast<std::int64_t>(*type)] = 1.0f;
        // An attribute of 0 writes nothing, so position 17 then keeps what bucket 2 of ctx_wide
        // left there (15 + 2).
        if (features.attributes.at(0) != 0) sparse[17] = static_cast<float>(features.attributes[0]);
        std::vector<float> expected(18, 0.0f);
        // Bucket 3 of ctx_wide falls on position 18 and is dropped here, as the classifier must
        // drop it.
        for (const auto& [position, value] : sparse)
            if (position < 18) expected[static_cast<std::size_t>(position)] = value;
        auto input = classifier->modelInput(features);
        EXPECT_EQ(std::vector<float>(input.values().begin(), input.values().end()), expected);
    }
}

TEST(ClassifierEntries, NodesAreTiedToTheFirstLineTheyOccurOn) {
    const Strings lines = {"root", "plain uid=7a", "\t'x'", "submit uid=9 uid=3", "user uid=7", "", "plain uid=7"};
    EXPECT_EQ(KRTPasswordChangeClassifier::nodeLines(lines),
              (std::vector<std::pair<std::string, int>>{{"7a", 1}, {"9", 3}, {"3", 3}, {"7", 4}}));
    // A carriage return and a line feed count as two breaks, which leaves an empty line between a
    // and b. The vertical tab, U+2028 and U+0085 break lines too, and an empty text is one empty
    // line.
    EXPECT_EQ(KRTPasswordChangeClassifier::lines("a\r\nb\vc\u2028d\u0085e"), (Strings{"a", "", "b", "c", "d", "e"}));
    EXPECT_EQ(KRTPasswordChangeClassifier::lines(""), Strings{""});

    auto classifier = makeClassifier();
    ASSERT_TRUE(classifier);
    const auto text = join(lines);
    // Node 7 stands on a "user" line first and on a "plain" line later; the first one decides. An
    // unknown identifier and an element type without predictions both give nothing.
    EXPECT_EQ(classifier->classification("7", text), Label::usernameOrEmail);
    EXPECT_EQ(classifier->classification("7a", text), Label::other);
    EXPECT_EQ(classifier->classification("3", text), Label::submitOrAdvance);
    EXPECT_EQ(classifier->classification("8", text), std::nullopt);
    EXPECT_EQ(classifier->classification("7", "image uid=7"), std::nullopt);
}

// Covers the synchronous click list: which labels a hint admits, the threshold, the ranking and
// the excluded nodes.
TEST(ClassifierEntries, ClickNodesNeedTheirBestF1ThresholdAndAClickLabel) {
    struct Case {
        Hint hint;
        double threshold;
        std::vector<std::string> expected;
    };
    // Nodes 1 and 4 carry "value=" and so reach 0.5, while 2 and 3 reach 1.0. Node 5 has no click
    // label, and 6 and 7 get no prediction because of their role and type.
    const Strings lines = {"form", "\tsendcode uid=1 value=x 'Text me'", "\tsubmit uid=2 'Go'", "\tnav uid=3 'Security'",
                           "\tsubmit uid=4 value=x 'Next'", "\tuser uid=5", "\tsubmit uid=6 role=dialog 'X'", "\timage uid=7"};
    // A confidence equal to the threshold is enough: at 0.5 nodes 1 and 4 stay, a hair above it
    // they go. They follow node 2 in line order, being tied. In the last case even a threshold of
    // 0.0 does not let the submit nodes in, since the hint picks the labels first.
    const Case cases[] = {
        {Hint::enteringOneTimeCode, 0.5, {"2", "1", "4"}},
        {Hint::enteringOneTimeCode, 0.5000000001, {"2"}},
        {Hint::signingIn, 0.5, {"2", "1", "4"}},
        {Hint::navigatingToChangePassword, 0.5, {"3"}},
        {Hint::finishedWithoutNewPassword, 0.0, {"3"}},
    };
    for (const auto& c : cases) {
        Resources resources;
        resources.bestF1Thresholds = {{"send_one_time_code", c.threshold}, {"submit_or_advance", c.threshold}, {"password_change_navigation", c.threshold}};
        auto classifier = makeClassifier(resources);
        ASSERT_TRUE(classifier);
        EXPECT_EQ(uids(classifier->clickNodes(join(lines), c.hint, {})), c.expected) << static_cast<int>(c.hint) << " " << c.threshold;
    }
    auto classifier = makeClassifier(Resources{.bestF1Thresholds = {{"submit_or_advance", 0.1}}});
    auto nodes = classifier->clickNodes(join(lines), Hint::changingPassword, {"4"});
    ASSERT_EQ(uids(nodes), Strings{"2"}) << "a click label without a threshold is never kept";
    // The stored text has lost its leading tab, while the line index still counts from the first
    // line of the page.
    EXPECT_EQ(nodes[0], (Node{"2", "submit uid=2 'Go'", Label::submitOrAdvance, 1.0, 2}));
    EXPECT_TRUE(classifier->clickNodes(join(lines), Hint::changingPassword, {"1", "2", "3", "4", "5", "6", "7"}).empty());
}

class ClassifyElementTextTest : public ::testing::Test {
protected:
    // Runs one asynchronous classification to its end and returns the answer. Besides the result
    // it checks that the completion runs on the main queue, runs once, and does not run before the
    // call returns.
    std::optional<Prediction> classify(const KRTPasswordChangeClassifier& classifier, const Strings& lines, Hint hint,
                                       std::set<std::string> excluding = {}, KRTPasswordChangeClassifier::ShouldSkipNode skip = nullptr) {
        // The outer optional tells whether the completion ran, the inner one is the answer itself;
        // a single optional could not tell "no prediction" from "not answered".
        std::optional<std::optional<Prediction>> answer;
        classifier.classifyElementText(join(lines), hint, std::move(excluding), std::move(skip), [&](std::optional<Prediction> p) {
            EXPECT_TRUE(outside::dispatch::Queue::main()->isCurrent());
            EXPECT_FALSE(answer) << "answered twice";
            answer = std::move(p);
        });
        EXPECT_FALSE(answer) << "answers from the queue, not at once";
        // The completion refers to locals of this function, so the queues are drained before it
        // returns.
        scheduler_.runUntilIdle();
        EXPECT_TRUE(answer) << "never answered";
        return answer ? *answer : std::nullopt;
    }

    // Declared before the classifier, so the test clock is in place when the classifier is made
    // and outlives it.
    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<const KRTPasswordChangeClassifier> classifier_ = makeClassifier(Resources{.defaultThresholds = {{"submit_or_advance", 0.5}, {"other", 0.0}}});
};

// Walks through the ways to an empty answer: no identifiers, the only node excluded, only the
// label "other", and fields without a click node. "other" has a threshold of 0.0 in this fixture,
// so it is the label that is refused, not the confidence.
TEST_F(ClassifyElementTextTest, PagesWithoutUsableNodesAnswerNothing) {
    ASSERT_TRUE(classifier_);
    EXPECT_EQ(classify(*classifier_, {"heading 'Welcome'", "'No elements'"}, Hint::signingIn), std::nullopt);
    EXPECT_EQ(classify(*classifier_, {"submit uid=1 'Go'"}, Hint::signingIn, {"1"}), std::nullopt);
    EXPECT_EQ(classify(*classifier_, {"plain uid=1 'Privacy'"}, Hint::signingIn), std::nullopt) << "other never passes";
    // AutoFill nodes without any click node answer nothing, even with decline nodes.
    EXPECT_EQ(classify(*classifier_, {"user uid=1", "skip uid=2 'Not now'"}, Hint::signingIn), std::nullopt);
}

// Each case gives the three node lists expected for a page and a hint, plus the labels of the
// fields, since a hint can change a label after the prediction.
TEST_F(ClassifyElementTextTest, ThresholdsAndHintsDecideWhatComesBack) {
    Resources resources;
    // The "value=" nodes of the first case reach 0.5: that meets the submit threshold exactly and
    // misses the one for current_password by a hair, so node 3 stays and node 2 goes.
    resources.defaultThresholds = {{"submit_or_advance", 0.5}, {"current_password", 0.5000001}};
    auto classifier = makeClassifier(resources);
    ASSERT_TRUE(classifier);
    struct Case {
        Strings lines;
        Hint hint;
        std::vector<std::string> autoFill, click, decline;
        std::vector<Label> autoFillLabels;
    };
    const Case cases[] = {
        // At the threshold a node passes; just below it, it is skipped. A label without a threshold passes.
        {{"user uid=1", "curpw uid=2 value=x", "submit uid=3 value=x 'Go'"}, Hint::signingIn, {"1"}, {"3"}, {}, {Label::usernameOrEmail}},
        // Signing in, a new-password field is a current password; a code sender is no relevant label.
        {{"newpw uid=1", "sendcode uid=2 'Text me'", "submit uid=3 'Go'"}, Hint::signingIn, {"1"}, {"3"}, {}, {Label::currentPassword}},
        // Changing the password, navigation after a new-password field submits; before it, it is dropped.
        {{"nav uid=1 'Security'", "newpw uid=2", "nav uid=3 'Save'"}, Hint::changingPassword, {"2"}, {"3"}, {}, {Label::newPassword}},
        // No AutoFill group while navigating; a lone decline button is both click and decline node.
        {{"user uid=1", "skip uid=2 'Not now'"}, Hint::navigatingToChangePassword, {}, {"2"}, {"2"}, {}},
        {{"skip uid=1 'Skip'", "nav uid=2 'Security'", "skip uid=3 'Later'"}, Hint::navigatingToChangePassword, {}, {"2"}, {"1", "3"}, {}},
    };
    for (const auto& c : cases) {
        auto prediction = classify(*classifier, c.lines, c.hint);
        ASSERT_TRUE(prediction) << c.lines[0];
        EXPECT_EQ(prediction->hint, c.hint);
        EXPECT_EQ(uids(prediction->autoFillNodes), c.autoFill) << c.lines[0];
        EXPECT_EQ(uids(prediction->clickNodes), c.click) << c.lines[0];
        EXPECT_EQ(uids(prediction->declineOrSkipNodes), c.decline) << c.lines[0];
        // The labels are compared apart from the identifiers because a "newpw" line comes back as
        // a current password when signing in; the identifier alone would not show that.
        std::vector<Label> labels;
        for (const auto& node : prediction->autoFillNodes) labels.push_back(node.classification);
        EXPECT_EQ(labels, c.autoFillLabels) << c.lines[0];
    }
}

TEST_F(ClassifyElementTextTest, SubmitNodesAboveTheTopmostFieldAreDropped) {
    ASSERT_TRUE(classifier_);
    // Fields on lines 5 and 7, submits on lines 3 and 9: only the one below the fields remains.
    Strings lines(10, "'text'");
    lines[3] = "submit uid=s3 'Back'";
    lines[5] = "user uid=f5";
    lines[7] = "curpw uid=f7";
    lines[9] = "submit uid=s9 'Sign in'";
    auto signingIn = classify(*classifier_, lines, Hint::signingIn);
    ASSERT_TRUE(signingIn);
    EXPECT_EQ(uids(signingIn->autoFillNodes), (Strings{"f5", "f7"}));
    EXPECT_EQ(uids(signingIn->clickNodes), (Strings{"s9"}));
    // Checks the whole node once, including its line index 9, which must refer to the full page
    // and not to the filtered nodes.
    EXPECT_EQ(signingIn->clickNodes[0], (Node{"s9", "submit uid=s9 'Sign in'", Label::submitOrAdvance, 1.0, 9}));

    // A code sender above the fields stays; the more confident click comes first.
    lines[3] = "sendcode uid=c3 value=x 'Text me'";
    lines[4] = "submit uid=s4 'Back'";
    lines[5] = "otc uid=o5";
    lines[7] = "otc uid=o7";
    auto entering = classify(*classifier_, lines, Hint::enteringOneTimeCode);
    ASSERT_TRUE(entering);
    EXPECT_EQ(uids(entering->autoFillNodes), (Strings{"o5", "o7"}));
    EXPECT_EQ(uids(entering->clickNodes), (Strings{"s9", "c3"}));
    EXPECT_EQ(entering->clickNodes[1].confidence, 0.5);
}

// The sort must be stable: nodes 2 and 3 share 1.0 and nodes 1 and 4 share 0.5, and within each
// pair the page order remains. The page has no field, so position drops no submit.
TEST_F(ClassifyElementTextTest, EqualConfidencesKeepTheirOrder) {
    ASSERT_TRUE(classifier_);
    auto prediction = classify(*classifier_, {"submit uid=1 value=x 'A'", "submit uid=2 'B'", "submit uid=3 'C'", "submit uid=4 value=x 'D'"},
                               Hint::changingPassword);
    ASSERT_TRUE(prediction);
    EXPECT_EQ(uids(prediction->clickNodes), (Strings{"2", "3", "1", "4"}));
}

// Uses the overload with a resolver, which is asked whether a node can be found. A node answered
// with false is dropped from its group.
TEST_F(ClassifyElementTextTest, NodesTheResolverCannotFindAreDropped) {
    ASSERT_TRUE(classifier_);
    const Strings lines = {"user uid=u1", "curpw uid=u2", "submit uid=s1 'Go'", "submit uid=s2 'Back'", "skip uid=d1 'Later'"};
    // Each case lists the nodes the resolver finds, the nodes it must be asked about and the
    // groups that remain. In the third case d1 passes the skip filter, is asked about and not
    // found, so the decline list ends up empty.
    const struct {
        bool withSkipFilter;
        std::set<std::string> resolved, asked;
        Strings autoFill, click, decline;
    } cases[] = {
        {false, {"u1", "u2", "s1", "s2", "d1"}, {"u1", "u2", "s1", "s2", "d1"}, {"u1", "u2"}, {"s1", "s2"}, {"d1"}},
        {false, {"u2", "s2"}, {"u1", "u2", "s1", "s2", "d1"}, {"u2"}, {"s2"}, {}},
        // The skip filter drops u1 and s2; the resolver is not asked about them.
        {true, {"u2", "s1"}, {"u2", "s1", "d1"}, {"u2"}, {"s1"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.withSkipFilter);
        std::set<std::string> asked;
        KRTPasswordChangeClassifier::ShouldSkipNode skip;
        if (c.withSkipFilter)
            skip = [](const Node& node, std::function<void(bool)> reply) { reply(node.uid == "u1" || node.uid == "s2"); };
        // Outlives the scheduler run below, since both callbacks refer to locals of this loop
        // body.
        std::optional<std::optional<Prediction>> answer;
        classifier_->classifyElementText(
            join(lines), Hint::signingIn, {}, skip,
            [&](const Node& node, std::function<void(bool)> found) {
                EXPECT_TRUE(outside::dispatch::Queue::main()->isCurrent());
                asked.insert(node.uid);
                // Replies later and from another queue, so the classifier cannot count on an
                // immediate answer. The lookup result is copied into the task and does not depend
                // on `node` still existing.
                outside::dispatch::Queue::global()->async([found, yes = c.resolved.contains(node.uid)] { found(yes); });
            },
            [&](std::optional<Prediction> p) { answer = std::move(p); });
        // Stops as soon as the answer is there; the bound of one minute makes a lost reply fail
        // the test instead of leaving it waiting.
        ASSERT_TRUE(scheduler_.runUntil([&] { return answer.has_value(); }, std::chrono::minutes(1)));
        ASSERT_TRUE(*answer);
        // A set, so this checks which nodes were asked about, not the order or how often.
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(uids((*answer)->autoFillNodes), c.autoFill);
        EXPECT_EQ(uids((*answer)->clickNodes), c.click);
        EXPECT_EQ(uids((*answer)->declineOrSkipNodes), c.decline);
    }
}

// Holds the filter's replies back to see how many questions are open at a time. Fields, click
// nodes and decline nodes form three groups; within a group the next node is asked about after the
// reply to the one before.
TEST_F(ClassifyElementTextTest, TheCallersFilterRunsOnTheMainQueueThreeGroupsAtOnce) {
    ASSERT_TRUE(classifier_);
    const Strings lines = {"user uid=u1", "curpw uid=u2", "submit uid=s1 'Go'", "submit uid=s2 'Back'", "skip uid=d1 'Later'", "skip uid=d2 'No'"};
    std::vector<std::pair<Node, std::function<void(bool)>>> open;
    std::size_t mostOpen = 0;
    std::optional<std::optional<Prediction>> answer;
    // Stores the question instead of answering it. The node is copied because the reply is given
    // after this callback has returned.
    classifier_->classifyElementText(join(lines), Hint::signingIn, {}, [&](const Node& node, std::function<void(bool)> reply) {
        EXPECT_TRUE(outside::dispatch::Queue::main()->isCurrent());
        open.emplace_back(node, std::move(reply));
        mostOpen = std::max(mostOpen, open.size());
    }, [&](std::optional<Prediction> p) { answer = std::move(p); });
    // Answers come from another queue, in an order of their own; every group waits for its last.
    std::vector<std::string> asked;
    // Each round answers the questions open so far: first u1, s1 and d1, then u2, s2 and d2. The
    // limit of 10 ends the test if an answer never comes.
    for (int round = 0; round < 10 && !answer; ++round) {
        scheduler_.runUntilIdle();
        // The questions are moved out first because the replies bring new ones, which are added to
        // `open`. The clear is needed since a moved-from vector has no guaranteed content.
        auto pending = std::move(open);
        open.clear();
        for (auto& question : pending) {
            asked.push_back(question.first.uid);
            bool skip = question.first.uid == "s1" || question.first.uid == "d1";
            outside::dispatch::Queue::global()->async([reply = question.second, skip] { reply(skip); });
        }
        scheduler_.runUntilIdle();
    }
    ASSERT_TRUE(answer && *answer);
    // Three at once shows that the groups run side by side, and no more than three that a group
    // does not ask about two nodes together.
    EXPECT_EQ(mostOpen, 3u);
    EXPECT_EQ(asked, (Strings{"u1", "s1", "d1", "u2", "s2", "d2"}));
    EXPECT_EQ(uids((*answer)->autoFillNodes), (Strings{"u1", "u2"}));
    EXPECT_EQ(uids((*answer)->clickNodes), (Strings{"s2"}));
    EXPECT_EQ(uids((*answer)->declineOrSkipNodes), (Strings{"d2"}));
}

// The field passes the filter but the only click node does not. The answer is then empty rather
// than a prediction with fields alone, the same rule as for a page that had no click node to begin
// with.
TEST_F(ClassifyElementTextTest, AFilterThatDropsEveryClickNodeLeavesNothing) {
    ASSERT_TRUE(classifier_);
    auto prediction = classify(*classifier_, {"user uid=1", "submit uid=2 'Go'"}, Hint::signingIn, {},
                               [](const Node& node, std::function<void(bool)> reply) { reply(node.classification == Label::submitOrAdvance); });
    EXPECT_EQ(prediction, std::nullopt);
}

}  // namespace
