// The shipped classifier against the pages held apart from its training
// (Training/element-lines.json, written by Training/train.py): it must beat the majority class by
// a clear margin, and predict what the training script's copy of the model predicts, which shows
// that the features here are the features it was trained on.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifier.h"

namespace {

// A file that cannot be read or decoded gives an empty value instead of failing here; the tests
// look for their page list in it and stop when it is not there.
outside::Value elementLines() {
    auto bytes = outside::readFile(std::filesystem::path(LUMORA_SOURCE_DIR) / "Panemoor/PasswordChangeClassifier/Training/element-lines.json", 1u << 24);
    if (!bytes) return {};
    auto data = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return data ? *data : outside::Value();
}

// Makes two comparisons in one walk over the pages: label and probability against the training
// script's recorded answers, and label against the truth for the accuracy.
TEST(ClassifierAccuracy, TheShippedModelBeatsTheMajorityClassOnHeldApartPages) {
    auto classifier = KRTPasswordChangeClassifier::shared();
    ASSERT_TRUE(classifier) << "the Panemoor bundle holds the classifier's resources";
    // A second call must hand out the same instance, not an equal copy.
    EXPECT_EQ(KRTPasswordChangeClassifier::shared(), classifier);

    auto data = elementLines();
    const auto* pages = data.find("heldout") ? data.find("heldout")->asArray() : nullptr;
    ASSERT_TRUE(pages && !pages->empty());

    // Counts truth labels of predicted nodes only, so accuracy and baseline are shares of the same
    // number of nodes.
    std::map<std::string, int> truthCounts;
    int nodes = 0, correct = 0;
    for (const auto& page : *pages) {
        const auto& name = *page.find("page")->asString();
        auto lines = KRTPasswordChangeClassifier::lines(*page.find("elementText")->asString());
        const auto& labels = *page.find("labels")->asDictionary();
        const auto& expected = *page.find("predicted")->asDictionary();
        for (const auto& [uid, line] : KRTPasswordChangeClassifier::nodeLines(lines)) {
            auto prediction = classifier->predictLabel(line, lines);
            auto script = expected.find(uid);
            // Checked in both directions: a node left without a prediction here must also be
            // absent from the script's answers. Past this point a prediction implies that `script`
            // can be dereferenced.
            ASSERT_EQ(prediction.has_value(), script != expected.end()) << name << " node " << uid;
            if (!prediction) continue;
            EXPECT_EQ(rawValue(prediction->first), *script->second.find("label")->asString()) << name << " node " << uid;
            // The label must match exactly, while the probability may differ by 0.001.
            EXPECT_NEAR(prediction->second, *script->second.find("probability")->asDouble(), 1e-3) << name << " node " << uid;
            const auto& truth = *labels.at(uid).asString();
            ++truthCounts[truth];
            ++nodes;
            if (rawValue(prediction->first) == truth) ++correct;
        }
    }
    // Keeps the two divisions below from dividing by zero.
    ASSERT_GT(nodes, 0);
    // The baseline is the score of answering the commonest label throughout. If 30 of 100 nodes
    // carry it, the baseline is 0.30 and the accuracy must reach 0.70.
    int majority = 0;
    for (const auto& [label, count] : truthCounts) majority = std::max(majority, count);
    const double accuracy = double(correct) / nodes, baseline = double(majority) / nodes;
    std::printf("held-apart accuracy %.3f over %d nodes; majority-class baseline %.3f\n", accuracy, nodes, baseline);
    EXPECT_GE(accuracy, baseline + 0.4);
}

// The classifier is shared without locks: threads predicting at once answer as one thread does.
TEST(ClassifierAccuracy, ThreadsPredictingAtOnceAgreeWithOneThread) {
    auto classifier = KRTPasswordChangeClassifier::shared();
    ASSERT_TRUE(classifier);
    auto data = elementLines();
    ASSERT_TRUE(data.find("train"));
    std::vector<std::vector<std::string>> pages;
    for (const auto& page : *data.find("train")->asArray()) pages.push_back(KRTPasswordChangeClassifier::lines(*page.find("elementText")->asString()));
    using Answers = std::vector<std::optional<std::pair<KRTPasswordChangeClassifierLabel, double>>>;
    // Reads the pages and the classifier and writes to its own local list, so threads may run it
    // together. Answers follow page and node order, which lets whole lists be compared.
    auto predictAll = [&] {
        Answers answers;
        for (const auto& lines : pages)
            for (const auto& [uid, line] : KRTPasswordChangeClassifier::nodeLines(lines)) answers.push_back(classifier->predictLabel(line, lines));
        return answers;
    };
    const Answers alone = predictAll();
    // Sized before the threads start: each thread writes to its own element, and the vector does
    // not grow while they hold references.
    std::vector<Answers> together(4);
    std::vector<std::thread> threads;
    for (auto& answers : together) threads.emplace_back([&answers, &predictAll] { answers = predictAll(); });
    // The answers may be read only after the joins; the threads also refer to locals of this test.
    for (auto& thread : threads) thread.join();
    // Compares the doubles exactly, so even a last-bit difference between threads fails.
    for (const auto& answers : together) EXPECT_EQ(answers, alone);
}

}  // namespace
