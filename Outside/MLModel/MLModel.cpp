/*
 * Turns a model's JSON description into dense tables of weights and biases, then scores feature
 * vectors against them. Loading checks every label, row and number and copies it out of the
 * decoded tree before a Model is constructed, so prediction needs to check only its own input.
 * Prediction adds the weighted inputs to the biases, refuses scores that are not finite, and turns
 * the rest into probabilities. Failures travel back as returned errors, and a loaded model is
 * handed out as const.
 */
#include "Outside/MLModel/MLModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"

namespace outside::mlmodel {

namespace {

constexpr std::string_view kDescriptionFile = "model.json";
constexpr std::string_view kFormat = "linear-softmax";
constexpr std::string_view kInputName = "features";
constexpr std::string_view kLabelName = "classLabel";
constexpr std::string_view kProbabilitiesName = "probabilities";
// A model file is small; anything larger is not one.
constexpr std::size_t kMaxModelBytes = 16u << 20;
// Far above any model a 16 MiB file can hold, far below what would overflow.
constexpr std::size_t kMaxWeights = std::size_t{1} << 26;

Error modelError(MLModelErrorCode code, std::string description) {
    return Error::withDescription(std::string(kMLModelErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

Error invalidModel(const std::filesystem::path& path, std::string_view what) {
    return modelError(MLModelErrorCode::invalidModel, "Compiled model " + path.string() + ": " + std::string(what));
}

// Null covers both a missing key and a value of another kind, so load needs one test for the two
// cases.
const std::string* stringAt(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asString();
}

// A number that was not decoded as an integer counts as absent, so load reports it the same way as
// a missing key.
std::optional<std::int64_t> integerAt(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.isInteger()) return std::nullopt;
    return it->second.asInt64();
}

const Value::Array* arrayAt(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asArray();
}

// The range test must come before the cast, because converting a double beyond float's range is
// undefined. For example 1e300 is finite as a double but far above float's limit of about 3.4e38,
// so it is refused.
std::optional<float> finiteFloat(const Value& value) {
    auto number = value.isNumber() ? value.asDouble() : std::nullopt;
    if (!number || !std::isfinite(*number) || std::fabs(*number) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(*number);
}

}  // namespace

// An empty shape yields one element, the empty product.
Result<MultiArray> MultiArray::zeros(std::vector<std::int64_t> shape) {
    std::int64_t count = 1;
    for (auto d : shape) {
        // Dividing the limit tests the product without computing it, so count cannot overflow.
        // With the limit of 67108864, {8192, 8192} just fits, while {8192, 8193} is refused
        // because 67108864 / 8193 is 8191, below the count of 8192. Testing d > 0 first avoids
        // dividing by zero; a zero dimension makes the count 0, and later negative dimensions are
        // still refused.
        if (d < 0 || (d > 0 && count > static_cast<std::int64_t>(kMaxWeights) / d))
            return modelError(MLModelErrorCode::invalidFeature, "Multi-array shape is negative or too large");
        count *= d;
    }
    return MultiArray(std::move(shape), std::vector<float>(static_cast<std::size_t>(count), 0.0f));
}

Result<MultiArray> MultiArray::withValues(std::vector<std::int64_t> shape, std::vector<float> values) {
    // Going through zeros reuses its shape check, at the price of a temporary array of the same
    // size. The shape now lives in that array, which is why it is moved back out below.
    auto array = zeros(std::move(shape));
    if (!array) return array.error();
    if (array->count() != values.size())
        return modelError(MLModelErrorCode::invalidFeature, "Multi-array values do not fill its shape");
    return MultiArray(std::move(array->shape_), std::move(values));
}

Result<FeatureProvider> FeatureProvider::withDictionary(std::map<std::string, FeatureValue, std::less<>> features) {
    for (const auto& entry : features)
        if (entry.first.empty()) return modelError(MLModelErrorCode::invalidFeature, "A feature has an empty name");
    return FeatureProvider(std::move(features));
}

// The pointer looks into this provider's own map, so it must not outlive the provider.
const FeatureValue* FeatureProvider::featureValue(std::string_view name) const {
    auto it = features_.find(name);
    return it == features_.end() ? nullptr : &it->second;
}

// Names come out in the map's sorted order, not in the order they were added.
std::vector<std::string> FeatureProvider::featureNames() const {
    std::vector<std::string> names;
    for (const auto& entry : features_) names.push_back(entry.first);
    return names;
}

Result<std::shared_ptr<const Model>> Model::load(const std::filesystem::path& path) {
    auto text = readFile(path / kDescriptionFile, kMaxModelBytes);
    if (!text) return text.error();
    auto decoded = json::decode(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (!decoded) return decoded.error();
    const auto* root = decoded->asDictionary();
    if (!root) return invalidModel(path, "the description is not an object");
    const auto* format = stringAt(*root, "format");
    if (!format || *format != kFormat) return invalidModel(path, "not a linear-softmax model");
    auto inputLength = integerAt(*root, "inputLength");
    const auto* labels = arrayAt(*root, "classLabels");
    const auto* rows = arrayAt(*root, "weights");
    const auto* bias = arrayAt(*root, "bias");
    // Refusing an empty label list here keeps the later division by the class count from dividing
    // by zero, and a positive length makes the cast to size_t exact. Empty weights or bias pass
    // this test and fail the size comparison below.
    if (!inputLength || *inputLength <= 0 || !labels || labels->empty() || !rows || !bias)
        return invalidModel(path, "the model lacks its input length, labels, weights or bias");

    ModelDescription description{std::string(kInputName), *inputLength, std::string(kLabelName), std::string(kProbabilitiesName), {}};
    for (const auto& label : *labels) {
        const auto* text = label.asString();
        if (!text) return invalidModel(path, "a class label is not a string");
        // Labels become map keys in prediction, where a second equal label would be dropped and
        // the probabilities would no longer add up to 1.
        if (std::find(description.classLabels.begin(), description.classLabels.end(), *text) != description.classLabels.end())
            return invalidModel(path, "a class label is listed twice");
        description.classLabels.push_back(*text);
    }
    const std::size_t classes = description.classLabels.size();
    const auto inputs = static_cast<std::size_t>(*inputLength);
    // The quotient bounds inputs * classes without multiplying. It has to run before the tables
    // are allocated, since inputLength is only a claim until each row's length is compared with
    // it.
    if (rows->size() != classes || bias->size() != classes || inputs > kMaxWeights / classes)
        return invalidModel(path, "the weights and bias do not match the class labels");

    std::vector<float> weights(inputs * classes);
    std::vector<float> biases(classes);
    for (std::size_t c = 0; c < classes; ++c) {
        const auto* row = (*rows)[c].asArray();
        if (!row || row->size() != inputs) return invalidModel(path, "a weight row does not match the input length");
        for (std::size_t i = 0; i < inputs; ++i) {
            auto w = finiteFloat((*row)[i]);
            if (!w) return invalidModel(path, "a weight is not a finite number");
            // The file lists one row per class; this stores one run per input instead. With 3
            // inputs and 2 classes, rows [2, 0, 0] and [0, 2, 0] become 2, 0, 0, 2, 0, 0, and
            // input 1 for class 1 sits at 1 * 2 + 1 = 3.
            weights[i * classes + c] = *w;
        }
        auto b = finiteFloat((*bias)[c]);
        if (!b) return invalidModel(path, "a bias is not a finite number");
        biases[c] = *b;
    }
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<const Model>(new Model(std::move(description), std::move(weights), std::move(biases)));
}

Result<FeatureProvider> Model::prediction(const FeatureProvider& input) const {
    const auto* value = input.featureValue(description_.inputName);
    if (!value)
        return modelError(MLModelErrorCode::featureMissing, "The input has no feature named " + description_.inputName);
    const auto* array = value->multiArrayValue();
    // Only the element count is compared, not the shape. The scoring loop relies on this equality
    // to stay inside weights_.
    if (!array || static_cast<std::int64_t>(array->count()) != description_.inputCount)
        return modelError(MLModelErrorCode::featureMismatch,
                          "The feature " + description_.inputName + " is not a multi-array of " + std::to_string(description_.inputCount) + " floats");

    const std::size_t classes = biases_.size();
    // Scores start as a copy of the biases and the weighted inputs are added on top.
    std::vector<float> scores(biases_);
    // Input-major weights: a zero input (most of a sparse feature vector) costs one test.
    const auto values = array->values();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float x = values[i];
        // NaN does not compare equal to zero, so it is not skipped and reaches the finiteness test
        // below.
        if (x == 0.0f) continue;
        const float* row = weights_.data() + i * classes;
        for (std::size_t c = 0; c < classes; ++c) scores[c] += x * row[c];
    }
    // Finite inputs whose weighted sum overflows a float are refused here too. Past this point the
    // scores can be ordered and subtracted without meeting NaN.
    for (float score : scores)
        if (!std::isfinite(score)) return modelError(MLModelErrorCode::featureMismatch, "A feature is not a finite number");
    std::vector<float>& activations = scores;

    // Softmax, shifted by the largest logit so that exp never overflows.
    std::size_t best = 0;
    for (std::size_t k = 1; k < activations.size(); ++k)
        if (activations[k] > activations[best]) best = k;
    // The best class gets exp(0) = 1, so the sum is at least 1 and the division is well defined.
    // Scores 2 and 0.5 give 1 and about 0.223, hence probabilities of about 0.818 and 0.182; a
    // class far behind simply underflows to 0.
    const double top = activations[best];
    std::vector<double> exps(activations.size());
    double sum = 0;
    for (std::size_t k = 0; k < activations.size(); ++k) sum += (exps[k] = std::exp(activations[k] - top));
    FeatureValue::Dictionary probabilities;
    for (std::size_t k = 0; k < activations.size(); ++k) probabilities.emplace(description_.classLabels[k], exps[k] / sum);

    std::map<std::string, FeatureValue, std::less<>> features;
    features.emplace(description_.predictedLabelName, FeatureValue::string(description_.classLabels[best]));
    features.emplace(description_.probabilitiesName, FeatureValue::dictionary(std::move(probabilities)));
    // Dereferenced without a test because withDictionary fails only on an empty name, and load
    // sets both names from non-empty constants.
    return *FeatureProvider::withDictionary(std::move(features));
}

}  // namespace outside::mlmodel
