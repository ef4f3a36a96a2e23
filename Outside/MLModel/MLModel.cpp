#include "Outside/MLModel/MLModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"

namespace outside::mlmodel {

namespace {

constexpr std::string_view kDescriptionFile = "model.json";
constexpr std::string_view kFormat = "lumora.dense-classifier";
constexpr std::int64_t kFormatVersion = 1;
constexpr std::size_t kMaxDescriptionBytes = 1u << 20;
// 64 M weights (256 MiB): far above any model the browser ships, far below what would overflow.
constexpr std::int64_t kMaxWeights = std::int64_t{1} << 26;

Error modelError(MLModelErrorCode code, std::string description) {
    return Error::withDescription(std::string(kMLModelErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

Error invalidModel(const std::filesystem::path& path, std::string_view what) {
    return modelError(MLModelErrorCode::invalidModel, "Compiled model " + path.string() + ": " + std::string(what));
}

const std::string* stringAt(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asString();
}

std::optional<std::int64_t> integerAt(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.isInteger()) return std::nullopt;
    return it->second.asInt64();
}

const Value::Dictionary* dictionaryAt(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asDictionary();
}

const Value::Array* arrayAt(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asArray();
}

float littleEndianFloat(const std::uint8_t* p) {
    std::uint32_t bits = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    return std::bit_cast<float>(bits);
}

}  // namespace

Result<MultiArray> MultiArray::zeros(std::vector<std::int64_t> shape) {
    std::int64_t count = 1;
    for (auto d : shape) {
        if (d < 0 || (d > 0 && count > kMaxWeights / d))
            return modelError(MLModelErrorCode::invalidFeature, "Multi-array shape is negative or too large");
        count *= d;
    }
    return MultiArray(std::move(shape), std::vector<float>(static_cast<std::size_t>(count), 0.0f));
}

Result<MultiArray> MultiArray::withValues(std::vector<std::int64_t> shape, std::vector<float> values) {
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

const FeatureValue* FeatureProvider::featureValue(std::string_view name) const {
    auto it = features_.find(name);
    return it == features_.end() ? nullptr : &it->second;
}

std::vector<std::string> FeatureProvider::featureNames() const {
    std::vector<std::string> names;
    for (const auto& entry : features_) names.push_back(entry.first);
    return names;
}

Result<std::shared_ptr<const Model>> Model::load(const std::filesystem::path& path) {
    auto text = readFile(path / kDescriptionFile, kMaxDescriptionBytes);
    if (!text) return text.error();
    auto decoded = json::decode(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (!decoded) return decoded.error();
    const auto* root = decoded->asDictionary();
    if (!root) return invalidModel(path, "the description is not an object");
    const auto* format = stringAt(*root, "format");
    if (!format || *format != kFormat || integerAt(*root, "version") != kFormatVersion)
        return invalidModel(path, "not a dense classifier of format version 1");

    ModelDescription description;
    const auto* input = dictionaryAt(*root, "input");
    const auto* outputs = dictionaryAt(*root, "outputs");
    const auto* classes = arrayAt(*root, "classes");
    const auto* layerList = arrayAt(*root, "layers");
    const auto* weightsName = stringAt(*root, "weights");
    if (!input || !outputs || !classes || !layerList || !weightsName)
        return invalidModel(path, "the description lacks input, outputs, classes, layers or weights");
    const auto* inputName = stringAt(*input, "name");
    auto inputCount = integerAt(*input, "count");
    const auto* labelName = stringAt(*outputs, "label");
    const auto* probabilitiesName = stringAt(*outputs, "probabilities");
    if (!inputName || inputName->empty() || !inputCount || *inputCount < 0 || !labelName || labelName->empty() ||
        !probabilitiesName || probabilitiesName->empty() || *labelName == *probabilitiesName)
        return invalidModel(path, "the input or output names are missing");
    description.inputName = *inputName;
    description.inputCount = *inputCount;
    description.predictedLabelName = *labelName;
    description.probabilitiesName = *probabilitiesName;
    for (const auto& c : *classes) {
        const auto* label = c.asString();
        if (!label) return invalidModel(path, "a class label is not a string");
        if (std::find(description.classLabels.begin(), description.classLabels.end(), *label) != description.classLabels.end())
            return invalidModel(path, "a class label is listed twice");
        description.classLabels.push_back(*label);
    }
    if (description.classLabels.empty()) return invalidModel(path, "there are no classes");
    // The weights file must be a plain name inside the model's directory.
    if (weightsName->empty() || weightsName->find('/') != std::string::npos || *weightsName == "." || *weightsName == "..")
        return invalidModel(path, "the weights file name is not a plain name");

    std::vector<Layer> layers;
    std::int64_t expectedInputs = description.inputCount;
    std::int64_t totalFloats = 0;
    for (const auto& entry : *layerList) {
        const auto* layer = entry.asDictionary();
        if (!layer) return invalidModel(path, "a layer is not an object");
        auto inputs = integerAt(*layer, "inputs");
        auto outputs = integerAt(*layer, "outputs");
        if (!inputs || !outputs || *inputs != expectedInputs || *outputs < 1 || *outputs > kMaxWeights ||
            (*inputs > 0 && *outputs > kMaxWeights / *inputs))
            return invalidModel(path, "the layers do not join up");
        totalFloats += *inputs * *outputs + *outputs;
        if (totalFloats > kMaxWeights) return invalidModel(path, "the model is too large");
        layers.push_back(Layer{*inputs, *outputs, {}, {}});
        expectedInputs = *outputs;
    }
    if (layers.empty() || expectedInputs != static_cast<std::int64_t>(description.classLabels.size()))
        return invalidModel(path, "the last layer does not answer one output per class");

    auto weights = readFile(path / *weightsName, static_cast<std::size_t>(totalFloats) * 4);
    if (!weights) return weights.error();
    if (weights->size() != static_cast<std::size_t>(totalFloats) * 4) return invalidModel(path, "the weights file does not fit the layers");
    const std::uint8_t* p = weights->data();
    for (auto& layer : layers) {
        layer.weights.resize(static_cast<std::size_t>(layer.inputs * layer.outputs));
        for (auto& w : layer.weights) w = littleEndianFloat(p), p += 4;
        layer.biases.resize(static_cast<std::size_t>(layer.outputs));
        for (auto& b : layer.biases) b = littleEndianFloat(p), p += 4;
        auto finite = [](float f) { return std::isfinite(f); };
        if (!std::all_of(layer.weights.begin(), layer.weights.end(), finite) || !std::all_of(layer.biases.begin(), layer.biases.end(), finite))
            return invalidModel(path, "a weight is not a finite number");
    }
    return std::shared_ptr<const Model>(new Model(std::move(description), std::move(layers)));
}

Result<FeatureProvider> Model::prediction(const FeatureProvider& input) const {
    const auto* value = input.featureValue(description_.inputName);
    if (!value)
        return modelError(MLModelErrorCode::featureMissing, "The input has no feature named " + description_.inputName);
    const auto* array = value->multiArrayValue();
    if (!array || static_cast<std::int64_t>(array->count()) != description_.inputCount)
        return modelError(MLModelErrorCode::featureMismatch,
                          "The feature " + description_.inputName + " is not a multi-array of " + std::to_string(description_.inputCount) + " floats");

    std::vector<float> activations(array->values().begin(), array->values().end());
    std::vector<float> next;
    for (std::size_t l = 0; l < layers_.size(); ++l) {
        const auto& layer = layers_[l];
        next.assign(layer.biases.begin(), layer.biases.end());
        const auto outputs = static_cast<std::size_t>(layer.outputs);
        // Input-major weights: a zero input (most of a sparse feature vector) costs one test.
        for (std::size_t i = 0; i < activations.size(); ++i) {
            float x = activations[i];
            if (x == 0.0f) continue;
            const float* row = layer.weights.data() + i * outputs;
            for (std::size_t o = 0; o < outputs; ++o) next[o] += x * row[o];
        }
        if (l + 1 < layers_.size())
            for (auto& v : next) v = std::max(v, 0.0f);
        activations.swap(next);
    }

    // Softmax, shifted by the largest logit so that exp never overflows.
    std::size_t best = 0;
    for (std::size_t k = 1; k < activations.size(); ++k)
        if (activations[k] > activations[best]) best = k;
    float top = activations[best];
    float sum = 0;
    for (auto& v : activations) sum += (v = std::exp(v - top));
    FeatureValue::Dictionary probabilities;
    for (std::size_t k = 0; k < activations.size(); ++k)
        probabilities.emplace(description_.classLabels[k], static_cast<double>(activations[k] / sum));

    std::map<std::string, FeatureValue, std::less<>> features;
    features.emplace(description_.predictedLabelName, FeatureValue::string(description_.classLabels[best]));
    features.emplace(description_.probabilitiesName, FeatureValue::dictionary(std::move(probabilities)));
    return *FeatureProvider::withDictionary(std::move(features));
}

}  // namespace outside::mlmodel
