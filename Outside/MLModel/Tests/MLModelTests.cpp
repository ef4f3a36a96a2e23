// The model runtime over small linear models written here.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "Outside/MLModel/MLModel.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace mlmodel = outside::mlmodel;

namespace {

class MLModelTest : public ::testing::Test {
protected:
    // The counter gives each call a new folder, so one test can load many models without one
    // overwriting another. The stream is a temporary that closes at the end of its statement, so
    // the text is on disk before load opens it.
    std::filesystem::path write(const std::string& json) {
        auto folder = directory_ / ("m" + std::to_string(++count_) + ".mlmodelc");
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "model.json") << json;
        return folder;
    }

    static mlmodel::FeatureProvider input(std::vector<float> values, std::string name = "features") {
        // Taken before the values are moved away. Reading the size inside the withValues call
        // would depend on the order in which arguments are evaluated.
        auto count = static_cast<std::int64_t>(values.size());
        std::map<std::string, mlmodel::FeatureValue, std::less<>> features;
        // The count comes from the values themselves, so the shape fits and the result can be
        // dereferenced directly.
        features.emplace(std::move(name), mlmodel::FeatureValue::multiArray(*mlmodel::MultiArray::withValues({1, count}, std::move(values))));
        return *mlmodel::FeatureProvider::withDictionary(std::move(features));
    }

    outside::testing::TemporaryDirectory directory_;
    int count_ = 0;
};

TEST_F(MLModelTest, PredictsTheMostProbableClassAndEveryProbability) {
    // With these weights submit scores 2 * x0 and other scores 2 * x1 + 0.5; the third input has
    // no influence on either.
    auto model = mlmodel::Model::load(
        write(R"({"format": "linear-softmax", "inputLength": 3, "classLabels": ["submit", "other"], "weights": [[2, 0, 0], [0, 2, 0]], "bias": [0, 0.5]})"));
    ASSERT_TRUE(model.ok()) << model.error().debugDescription();
    const auto& description = (*model)->modelDescription();
    EXPECT_EQ(description.inputName, "features");
    EXPECT_EQ(description.inputCount, 3);
    EXPECT_EQ(description.classLabels, (std::vector<std::string>{"submit", "other"}));

    // The field submit is the expected probability of that class, which for two classes is 1 / (1
    // + exp(other - submit)). Features {1, 0, 0} score 2 against 0.5, giving 1 / (1 + exp(-1.5)),
    // about 0.818; {0, 1, 0} score 0 against 2.5, giving about 0.076.
    struct Case {
        std::vector<float> features;
        std::string label;
        double submit;
    };
    const Case cases[] = {
        {{1, 0, 0}, "submit", 1 / (1 + std::exp(-1.5))},
        {{0, 1, 0}, "other", 1 / (1 + std::exp(2.5))},
        {{0, 0, 7}, "other", 1 / (1 + std::exp(0.5))},
        {{1000, 0, 0}, "submit", 1.0},  // huge scores do not overflow
        {{0.25f, 0, 0}, "other", 0.5},  // a tie goes to the earlier class
    };
    for (const auto& c : cases) {
        auto output = (*model)->prediction(input(c.features));
        ASSERT_TRUE(output.ok()) << c.label;
        // Stops the test before the checks below dereference a null value.
        ASSERT_TRUE(output->featureValue("classLabel") && output->featureValue("classLabel")->stringValue());
        const auto* probabilities = output->featureValue("probabilities")->dictionaryValue();
        ASSERT_TRUE(probabilities);
        EXPECT_NEAR(probabilities->at("submit"), c.submit, 1e-6) << c.features[0];
        EXPECT_NEAR(probabilities->at("submit") + probabilities->at("other"), 1, 1e-12);
        // At exactly 0.5 the probabilities do not single out a class, so the label is left to the
        // separate check after the loop.
        if (c.submit != 0.5) EXPECT_EQ(*output->featureValue("classLabel")->stringValue(), c.label) << c.features[0];
    }
    // 0.25 * 2 equals the bias of 0.5 exactly in binary floating point, so this is a true tie and
    // not a near one.
    auto tie = (*model)->prediction(input({0.25f, 0, 0}));
    EXPECT_EQ(*tie->featureValue("classLabel")->stringValue(), "submit");
}

TEST_F(MLModelTest, AnInputOfAnotherNameKindOrLengthIsRefused) {
    auto model = mlmodel::Model::load(write(R"({"format": "linear-softmax", "inputLength": 2, "classLabels": ["a"], "weights": [[1, 1]], "bias": [0]})"));
    ASSERT_TRUE(model.ok());
    // Zero can stand for success because the model's error codes start at 1.
    auto code = [](const outside::Result<mlmodel::FeatureProvider>& r) { return r.ok() ? 0 : r.error().code; };
    // The length is right here, so only the name can cause the refusal; the lookup by name comes
    // before any look at the value.
    EXPECT_EQ(code((*model)->prediction(input({1, 2}, "other"))), static_cast<std::int64_t>(mlmodel::MLModelErrorCode::featureMissing));
    EXPECT_EQ(code((*model)->prediction(input({1, 2, 3}))), static_cast<std::int64_t>(mlmodel::MLModelErrorCode::featureMismatch));
    std::map<std::string, mlmodel::FeatureValue, std::less<>> text;
    text.emplace("features", mlmodel::FeatureValue::string("1 2"));
    EXPECT_EQ(code((*model)->prediction(*mlmodel::FeatureProvider::withDictionary(std::move(text)))),
              static_cast<std::int64_t>(mlmodel::MLModelErrorCode::featureMismatch));
    // Each value fits a float, whose limit is about 3.4e38, but weights of 1 add them up to 6e38,
    // which becomes infinity. The refusal therefore comes from the test on the scores, not from
    // the one on length.
    EXPECT_EQ(code((*model)->prediction(input({3e38f, 3e38f}))), static_cast<std::int64_t>(mlmodel::MLModelErrorCode::featureMismatch));
}

TEST_F(MLModelTest, ModelsThatDoNotHoldTogetherAreRefused) {
    const char* broken[] = {
        R"({"format": "tree", "inputLength": 1, "classLabels": ["a"], "weights": [[1]], "bias": [0]})",
        R"({"format": "linear-softmax", "inputLength": 2, "classLabels": ["a"], "weights": [[1]], "bias": [0]})",
        R"({"format": "linear-softmax", "inputLength": 1, "classLabels": ["a", "b"], "weights": [[1]], "bias": [0]})",
        R"({"format": "linear-softmax", "inputLength": 1, "classLabels": ["a", "a"], "weights": [[1], [1]], "bias": [0, 0]})",
        R"({"format": "linear-softmax", "inputLength": 1, "classLabels": ["a"], "weights": [["x"]], "bias": [0]})",
        R"({"format": "linear-softmax", "inputLength": 1, "classLabels": ["a"], "weights": [[1e300]], "bias": [0]})",
        R"({"format": "linear-softmax", "inputLength": 1, "classLabels": ["a"], "weights": [[1]], "bias": []})",
        R"({"format": "linear-softmax", "inputLength": 0, "classLabels": [], "weights": [], "bias": []})",
        R"({"format": "linear-softmax", "inputLength": 1, "classLabels": [3], "weights": [[1]], "bias": [0]})",
        R"([1, 2])",
    };
    // Every entry is well-formed JSON, so decoding succeeds and the refusal has to come from
    // load's own checks, which all answer with invalidModel. The weight 1e300 shows this well: it
    // is a valid JSON number and a finite double, yet too large for a float.
    for (const char* json : broken) {
        auto model = mlmodel::Model::load(write(json));
        ASSERT_FALSE(model.ok()) << json;
        EXPECT_TRUE(model.error().is(mlmodel::kMLModelErrorDomain, static_cast<std::int64_t>(mlmodel::MLModelErrorCode::invalidModel))) << json;
    }
    // These two fail earlier, in decoding and in reading the file, and load passes those errors on
    // unchanged. That is why only the failure is expected, not the invalidModel code.
    EXPECT_FALSE(mlmodel::Model::load(write("not json")).ok());
    EXPECT_FALSE(mlmodel::Model::load(directory_ / "missing.mlmodelc").ok());
}

TEST(MultiArray, ValuesMustFillTheShape) {
    auto zeros = mlmodel::MultiArray::zeros({1, 4});
    ASSERT_TRUE(zeros.ok());
    EXPECT_EQ(zeros->count(), 4u);
    // A zero dimension is a legal shape with no elements; only a negative one is refused.
    EXPECT_EQ(mlmodel::MultiArray::zeros({1, 0})->count(), 0u);
    EXPECT_FALSE(mlmodel::MultiArray::zeros({1, -1}).ok());
    EXPECT_FALSE(mlmodel::MultiArray::withValues({1, 3}, {1, 2}).ok());
    EXPECT_FALSE(mlmodel::FeatureProvider::withDictionary({{"", mlmodel::FeatureValue::string("x")}}).ok());
}

}  // namespace
