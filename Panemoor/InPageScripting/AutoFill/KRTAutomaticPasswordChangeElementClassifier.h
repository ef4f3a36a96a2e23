// The model that classifies page elements for automatic password changes: one feature
// "features" (a list of numbers) in, the winning "classLabel" and the "probabilities" of every
// class out.
//
// This system has no machine-learning runtime, so the model is a format of our own that the
// wrapper evaluates itself: a folder "<name>.mlmodelc" holding "model.json", a linear
// classifier whose class scores are the weights times the features plus the bias, made into
// probabilities by softmax:
//   {"format": "linear-softmax", "inputLength": 3, "classLabels": ["button", "other"],
//    "weights": [[0.5, -1, 2], [0, 0, 0]], "bias": [0.1, 0]}
// The library's resources hold the folder "KRTAutomaticPasswordChangeElementClassifier.mlmodelc"
// once a trained model exists; without it the classifier cannot be made.
//
// Thread-safety: a loaded model is immutable and may be used from any thread; asynchronous
// loads and predictions run on a global queue and complete there.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

inline constexpr std::string_view KRTElementClassifierErrorDomain = "com.zantic.Panemoor.ElementClassifier";

// A loaded model file.
class KRTElementClassifierModel {
public:
    // Reads "<folder>/model.json"; a missing file, a format other than "linear-softmax" or
    // sizes that do not agree fail with an error saying which.
    static outside::Result<std::shared_ptr<const KRTElementClassifierModel>> load(const std::filesystem::path& folder);
    std::size_t inputLength() const { return inputLength_; }
    const std::vector<std::string>& classLabels() const { return labels_; }
    // The probability of each class; features of another length fail.
    outside::Result<std::vector<double>> probabilities(const std::vector<double>& features) const;

private:
    std::size_t inputLength_ = 0;
    std::vector<std::string> labels_;
    std::vector<std::vector<double>> weights_;
    std::vector<double> bias_;
};

class KRTAutomaticPasswordChangeElementClassifierInput {
public:
    explicit KRTAutomaticPasswordChangeElementClassifierInput(std::vector<double> features) : features(std::move(features)) {}
    std::vector<std::string> featureNames() const { return {"features"}; }
    // The features as an array of numbers for "features"; nothing for any other name.
    std::optional<outside::Value> featureValueForName(std::string_view name) const;
    std::vector<double> features;
};

class KRTAutomaticPasswordChangeElementClassifierOutput {
public:
    std::vector<std::string> featureNames() const { return {"classLabel", "probabilities"}; }
    std::optional<outside::Value> featureValueForName(std::string_view name) const;
    std::map<std::string, double> probabilities;
    std::string classLabel;
};

// How a model is loaded, and how a prediction is made. The evaluator here runs on the processor
// in double precision and has nothing to choose, so both are empty for now; every way of making
// a classifier or asking it takes them, so callers need not change once there is something to
// choose.
struct KRTElementClassifierConfiguration {};
struct KRTElementClassifierPredictionOptions {};

class KRTAutomaticPasswordChangeElementClassifier {
public:
    using Input = KRTAutomaticPasswordChangeElementClassifierInput;
    using Output = KRTAutomaticPasswordChangeElementClassifierOutput;
    using Pointer = std::shared_ptr<KRTAutomaticPasswordChangeElementClassifier>;
    using Configuration = KRTElementClassifierConfiguration;
    using PredictionOptions = KRTElementClassifierPredictionOptions;

    // The model folder in the library's resources; none (logged) when it is missing.
    static std::optional<std::filesystem::path> URLOfModelInThisBundle();
    // The model of the library's resources; none when it is missing or cannot be read.
    static Pointer make();
    // The same, saying why when there is none.
    static outside::Result<Pointer> makeWithConfiguration(const Configuration& configuration);
    static outside::Result<Pointer> makeWithContentsOfURL(const std::filesystem::path& folder, const Configuration& configuration = {});
    // None for no model.
    static Pointer makeWithModel(std::shared_ptr<const KRTElementClassifierModel> model);
    // The same, read on a global queue; the completion runs there.
    static void load(std::function<void(outside::Result<Pointer>)> completion);
    static void load(const Configuration& configuration, std::function<void(outside::Result<Pointer>)> completion);
    static void loadContentsOfURL(const std::filesystem::path& folder, std::function<void(outside::Result<Pointer>)> completion);
    static void loadContentsOfURL(const std::filesystem::path& folder, const Configuration& configuration,
                                  std::function<void(outside::Result<Pointer>)> completion);

    outside::Result<Output> predictionFromFeatures(const Input& input, const PredictionOptions& options = {}) const;
    // On a global queue; the completion runs there.
    void predictionFromFeatures(const Input& input, std::function<void(outside::Result<Output>)> completion) const;
    void predictionFromFeatures(const Input& input, const PredictionOptions& options, std::function<void(outside::Result<Output>)> completion) const;
    outside::Result<Output> predictionFromFeatures_(const std::vector<double>& features) const { return predictionFromFeatures(Input(features)); }
    // One output per input, in order; the first failure fails the batch.
    outside::Result<std::vector<Output>> predictionsFromInputs(const std::vector<Input>& inputs, const PredictionOptions& options = {}) const;
    const std::shared_ptr<const KRTElementClassifierModel>& model() const { return model_; }

    explicit KRTAutomaticPasswordChangeElementClassifier(std::shared_ptr<const KRTElementClassifierModel> model) : model_(std::move(model)) {}

private:
    std::shared_ptr<const KRTElementClassifierModel> model_;
};
