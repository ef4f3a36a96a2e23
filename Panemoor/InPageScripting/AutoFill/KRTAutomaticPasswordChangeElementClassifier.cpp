/*
 * Reads a linear model from a JSON file and uses it to give a list of numbers a probability for
 * each class and one winning label. The make and load functions narrow down to
 * makeWithContentsOfURL, which has the model file parsed and checked in full before a classifier
 * is built around it. A prediction then passes its features to the shared model and picks the
 * label from the scores that come back. The checks at load time are what let the scoring loops
 * index weights, bias and labels without tests of their own. Asynchronous forms queue the
 * synchronous ones, so both give the same results and errors.
 */
#include "Panemoor/InPageScripting/AutoFill/KRTAutomaticPasswordChangeElementClassifier.h"

#include <algorithm>
#include <cmath>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"

using outside::Value;

namespace {

const outside::log::Handle& elementClassifierLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "AutomaticPasswordChange");
    return handle;
}

// The codes used here tell the stage that failed: 1 for model contents that do not fit, 2 for
// features that cannot be scored, 3 for a model folder not found in the resources.
outside::Error elementClassifierError(std::int64_t code, std::string description) {
    return outside::Error::withDescription(std::string(KRTElementClassifierErrorDomain), code, std::move(description));
}

// A model file is small; anything larger is not one.
constexpr std::size_t kElementClassifierMaxModelBytes = 16u << 20;

// Gives nothing for an absent value, a value that is no array, or an array with even one entry
// that is not a finite number, so a list is taken whole or not at all. An empty array is a valid,
// empty list; the callers' size checks deal with it.
std::optional<std::vector<double>> elementClassifierNumbers(const Value* value) {
    if (!value || !value->asArray()) return std::nullopt;
    std::vector<double> numbers;
    for (const Value& v : *value->asArray()) {
        auto n = v.asDouble();
        if (!n || !std::isfinite(*n)) return std::nullopt;
        numbers.push_back(*n);
    }
    return numbers;
}

}  // namespace

// Read and decode errors are handed on as they came; whatever is wrong with the contents
// afterwards has code 1. The model is filled in step by step but leaves only as a pointer to
// const, so no half-checked model gets out.
outside::Result<std::shared_ptr<const KRTElementClassifierModel>> KRTElementClassifierModel::load(const std::filesystem::path& folder) {
    auto bytes = outside::readFile(folder / "model.json", kElementClassifierMaxModelBytes);
    if (!bytes) return bytes.error();
    auto root = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!root) return root.error();
    const Value* format = root->find("format");
    if (!format || !format->asString() || *format->asString() != "linear-softmax")
        return elementClassifierError(1, "The model is not a linear-softmax model");
    auto model = std::make_shared<KRTElementClassifierModel>();
    const Value* length = root->find("inputLength");
    const Value* labels = root->find("classLabels");
    const Value* weights = root->find("weights");
    auto bias = elementClassifierNumbers(root->find("bias"));
    // The length is tested while still signed, since -1 cast to size_t would become a huge count.
    // At least one label is required because probabilities takes the largest score and the
    // prediction reads a best label, and neither exists for an empty list.
    if (!length || !length->asInt64() || *length->asInt64() <= 0 || !labels || !labels->asArray() || labels->asArray()->empty() || !weights ||
        !weights->asArray() || !bias)
        return elementClassifierError(1, "The model lacks its input length, labels, weights or bias");
    model->inputLength_ = static_cast<std::size_t>(*length->asInt64());
    for (const Value& label : *labels->asArray()) {
        if (!label.asString()) return elementClassifierError(1, "A class label is not a string");
        model->labels_.push_back(*label.asString());
    }
    for (const Value& row : *weights->asArray()) {
        auto numbers = elementClassifierNumbers(&row);
        // Scoring reads inputLength_ numbers from each row without a bounds check, so with an
        // input length of 3 a row of 2 or 4 numbers is refused here.
        if (!numbers || numbers->size() != model->inputLength_) return elementClassifierError(1, "A weight row does not match the input length");
        model->weights_.push_back(std::move(*numbers));
    }
    // Row c, bias c and label c belong together, so the three lists must be equally long; two
    // labels need two rows and two biases.
    if (model->weights_.size() != model->labels_.size() || bias->size() != model->labels_.size())
        return elementClassifierError(1, "The weights and bias do not match the class labels");
    model->bias_ = std::move(*bias);
    return std::shared_ptr<const KRTElementClassifierModel>(std::move(model));
}

// With weights [0.5, -1, 2] and [0, 0, 0], bias [0.1, 0] and features [2, 1, 0.5], the scores are
// 0.1 + 1 - 1 + 1 = 1.1 and 0. Shifted by 1.1 they become 0 and -1.1, their exponentials 1 and
// about 0.333, and the probabilities about 0.75 and 0.25. The results are in the order of the
// labels.
outside::Result<std::vector<double>> KRTElementClassifierModel::probabilities(const std::vector<double>& features) const {
    if (features.size() != inputLength_)
        return elementClassifierError(2, "The model takes " + std::to_string(inputLength_) + " features, not " + std::to_string(features.size()));
    std::vector<double> scores(labels_.size());
    for (std::size_t c = 0; c < labels_.size(); ++c) {
        double score = bias_[c];
        for (std::size_t i = 0; i < inputLength_; ++i) score += weights_[c][i] * features[i];
        // The weights and bias were checked as finite on loading, so this stops infinite or NaN
        // features and sums that overflow. One such score would otherwise spoil the shared sum and
        // with it the probability of every class.
        if (!std::isfinite(score)) return elementClassifierError(2, "A feature is not a finite number");
        scores[c] = score;
    }
    // Softmax, shifted by the largest score so that no exponent overflows.
    const double top = *std::max_element(scores.begin(), scores.end());
    // The largest score contributes exp(0) = 1, so the sum is at least 1 and the division below
    // cannot be by zero. Scores far below the top may round to a probability of 0.
    double sum = 0;
    for (auto& s : scores) sum += (s = std::exp(s - top));
    for (auto& s : scores) s /= sum;
    return scores;
}

std::optional<Value> KRTAutomaticPasswordChangeElementClassifierInput::featureValueForName(std::string_view name) const {
    if (name != "features") return std::nullopt;
    Value::Array numbers;
    for (double f : features) numbers.emplace_back(f);
    return Value(std::move(numbers));
}

// The label comes back as a string and the probabilities as a dictionary keyed by label; any other
// name gives nothing.
std::optional<Value> KRTAutomaticPasswordChangeElementClassifierOutput::featureValueForName(std::string_view name) const {
    if (name == "classLabel") return Value(classLabel);
    if (name != "probabilities") return std::nullopt;
    Value::Dictionary byLabel;
    for (const auto& [label, p] : probabilities) byLabel[label] = p;
    return Value(std::move(byLabel));
}

// A bundle that is not found and a bundle without the resource both end in the same log line and
// an empty result.
std::optional<std::filesystem::path> KRTAutomaticPasswordChangeElementClassifier::URLOfModelInThisBundle() {
    auto bundle = outside::Bundle::named("Panemoor");
    std::optional<std::filesystem::path> path;
    if (bundle) path = bundle->pathForResource("KRTAutomaticPasswordChangeElementClassifier", "mlmodelc");
    if (!path) elementClassifierLog().error("Could not load KRTAutomaticPasswordChangeElementClassifier.mlmodelc in the bundle resource");
    return path;
}

// Drops the error that makeWithConfiguration gives and leaves a null pointer, so callers must test
// the result before using it.
KRTAutomaticPasswordChangeElementClassifier::Pointer KRTAutomaticPasswordChangeElementClassifier::make() {
    auto classifier = makeWithConfiguration({});
    return classifier ? *classifier : nullptr;
}

outside::Result<KRTAutomaticPasswordChangeElementClassifier::Pointer> KRTAutomaticPasswordChangeElementClassifier::makeWithConfiguration(
    const Configuration& configuration) {
    auto path = URLOfModelInThisBundle();
    if (!path) return elementClassifierError(3, "The model is not in the library's resources");
    return makeWithContentsOfURL(*path, configuration);
}

outside::Result<KRTAutomaticPasswordChangeElementClassifier::Pointer> KRTAutomaticPasswordChangeElementClassifier::makeWithContentsOfURL(
    const std::filesystem::path& folder, const Configuration&) {
    auto model = KRTElementClassifierModel::load(folder);
    if (!model) return model.error();
    return makeWithModel(*model);
}

// Refusing a null model here matters because predictions dereference model_ without a test. The
// public constructor makes no such check.
KRTAutomaticPasswordChangeElementClassifier::Pointer KRTAutomaticPasswordChangeElementClassifier::makeWithModel(
    std::shared_ptr<const KRTElementClassifierModel> model) {
    if (!model) return nullptr;
    return std::make_shared<KRTAutomaticPasswordChangeElementClassifier>(std::move(model));
}

void KRTAutomaticPasswordChangeElementClassifier::load(std::function<void(outside::Result<Pointer>)> completion) {
    load(Configuration{}, std::move(completion));
}

// The configuration is copied and the completion moved into the block, because the caller's own
// objects may be gone by the time it runs.
void KRTAutomaticPasswordChangeElementClassifier::load(const Configuration& configuration, std::function<void(outside::Result<Pointer>)> completion) {
    outside::dispatch::Queue::global()->async(
        [configuration, completion = std::move(completion)] { completion(makeWithConfiguration(configuration)); });
}

void KRTAutomaticPasswordChangeElementClassifier::loadContentsOfURL(const std::filesystem::path& folder,
                                                                    std::function<void(outside::Result<Pointer>)> completion) {
    loadContentsOfURL(folder, Configuration{}, std::move(completion));
}

void KRTAutomaticPasswordChangeElementClassifier::loadContentsOfURL(const std::filesystem::path& folder, const Configuration& configuration,
                                                                    std::function<void(outside::Result<Pointer>)> completion) {
    // The folder path arrives by reference, so the block keeps a copy of it for the later read.
    outside::dispatch::Queue::global()->async(
        [folder, configuration, completion = std::move(completion)] { completion(makeWithContentsOfURL(folder, configuration)); });
}

outside::Result<KRTAutomaticPasswordChangeElementClassifier::Output> KRTAutomaticPasswordChangeElementClassifier::predictionFromFeatures(
    const Input& input, const PredictionOptions&) const {
    auto probabilities = model_->probabilities(input.features);
    if (!probabilities) return probabilities.error();
    Output output;
    const auto& labels = model_->classLabels();
    std::size_t best = 0;
    for (std::size_t c = 0; c < labels.size(); ++c) {
        // Results are keyed by label, so a label listed twice in the model keeps the probability
        // of its last position.
        output.probabilities[labels[c]] = (*probabilities)[c];
        // The comparison is strict, so on a tie the class listed first wins: 0.4, 0.4 and 0.2 give
        // the first label.
        if ((*probabilities)[c] > (*probabilities)[best]) best = c;
    }
    output.classLabel = labels[best];
    return output;
}

void KRTAutomaticPasswordChangeElementClassifier::predictionFromFeatures(const Input& input,
                                                                         std::function<void(outside::Result<Output>)> completion) const {
    predictionFromFeatures(input, PredictionOptions{}, std::move(completion));
}

void KRTAutomaticPasswordChangeElementClassifier::predictionFromFeatures(const Input& input, const PredictionOptions& options,
                                                                         std::function<void(outside::Result<Output>)> completion) const {
    // The block holds the shared model instead of this object, so the classifier may be destroyed
    // while a prediction is waiting. A temporary classifier around the same model then does the
    // work.
    outside::dispatch::Queue::global()->async([model = model_, input, options, completion = std::move(completion)] {
        completion(KRTAutomaticPasswordChangeElementClassifier(model).predictionFromFeatures(input, options));
    });
}

outside::Result<std::vector<KRTAutomaticPasswordChangeElementClassifier::Output>> KRTAutomaticPasswordChangeElementClassifier::predictionsFromInputs(
    const std::vector<Input>& inputs, const PredictionOptions& options) const {
    std::vector<Output> outputs;
    for (const auto& input : inputs) {
        auto output = predictionFromFeatures(input, options);
        // Outputs already computed are discarded with the first error; an empty list of inputs
        // succeeds with an empty list.
        if (!output) return output.error();
        outputs.push_back(std::move(*output));
    }
    return outputs;
}
