// The machine-learning model runtime: a compiled model loaded from its directory, named feature
// values (32-bit float multi-arrays, strings, maps from string to number), feature providers
// that hold them by name, and prediction from one provider to another.
//
// The compiled model is a directory holding "model.json", a linear classifier of our own format
// (DESIGN.md beside this file): class scores are the weights times the input plus the bias, made
// into probabilities by softmax. It reads one multi-array input, "features", and answers the most
// probable class as "classLabel" and every class's probability as "probabilities". Loading checks
// the whole file, so a loaded model never reads out of bounds; a model that does not hold
// together is refused with an error, never half loaded.
//
// Every value is immutable once made. A loaded model may predict from any number of threads at
// the same time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Outside/Base/Result.h"

namespace outside::mlmodel {

inline constexpr std::string_view kMLModelErrorDomain = "com.zantic.outside.MLModelError";
enum class MLModelErrorCode : std::int64_t {
    // The compiled model's directory, description or weights are missing or do not fit.
    invalidModel = 1,
    // A feature the model needs is not in the input.
    featureMissing = 2,
    // A feature has the wrong kind or shape.
    featureMismatch = 3,
    // A feature provider cannot be made from what it was given.
    invalidFeature = 4,
};

// A dense array of 32-bit floats with a shape; the element count is the product of the shape.
class MultiArray {
public:
    // All zeros. Fails with invalidFeature for a negative dimension.
    static Result<MultiArray> zeros(std::vector<std::int64_t> shape);
    // Fails with invalidFeature when `values` does not hold exactly the shape's element count.
    static Result<MultiArray> withValues(std::vector<std::int64_t> shape, std::vector<float> values);

    const std::vector<std::int64_t>& shape() const { return shape_; }
    std::size_t count() const { return values_.size(); }
    std::span<const float> values() const { return values_; }
    std::span<float> mutableValues() { return values_; }

private:
    MultiArray(std::vector<std::int64_t> shape, std::vector<float> values) : shape_(std::move(shape)), values_(std::move(values)) {}
    std::vector<std::int64_t> shape_;
    std::vector<float> values_;
};

class FeatureValue {
public:
    enum class Type { multiArray, string, dictionary };
    using Dictionary = std::map<std::string, double, std::less<>>;

    static FeatureValue multiArray(MultiArray array) { return FeatureValue(std::move(array)); }
    static FeatureValue string(std::string text) { return FeatureValue(std::move(text)); }
    static FeatureValue dictionary(Dictionary entries) { return FeatureValue(std::move(entries)); }

    Type type() const { return static_cast<Type>(storage_.index()); }
    const MultiArray* multiArrayValue() const { return std::get_if<MultiArray>(&storage_); }
    const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
    const Dictionary* dictionaryValue() const { return std::get_if<Dictionary>(&storage_); }

private:
    template <typename T>
    explicit FeatureValue(T value) : storage_(std::move(value)) {}
    std::variant<MultiArray, std::string, Dictionary> storage_;
};

// Named feature values, as a model reads its input and answers its output.
class FeatureProvider {
public:
    // Fails with invalidFeature for an empty name.
    static Result<FeatureProvider> withDictionary(std::map<std::string, FeatureValue, std::less<>> features);

    // Null when there is no feature of that name.
    const FeatureValue* featureValue(std::string_view name) const;
    std::vector<std::string> featureNames() const;

private:
    explicit FeatureProvider(std::map<std::string, FeatureValue, std::less<>> features) : features_(std::move(features)) {}
    std::map<std::string, FeatureValue, std::less<>> features_;
};

// What a model reads and answers.
struct ModelDescription {
    std::string inputName;
    // The input multi-array holds exactly this many floats (its shape is [1, inputCount]).
    std::int64_t inputCount = 0;
    std::string predictedLabelName;
    std::string probabilitiesName;
    // In the order of the weight rows.
    std::vector<std::string> classLabels;
};

class Model {
public:
    // Reads "model.json" of the compiled model directory at `path` (see DESIGN.md). Fails with
    // invalidModel naming what is wrong, with the file error when it cannot be read, or with the
    // JSON reader's error.
    static Result<std::shared_ptr<const Model>> load(const std::filesystem::path& path);

    const ModelDescription& modelDescription() const { return description_; }

    // The input feature must be a multi-array of inputCount floats; the answer holds the
    // predicted label (a string) and the probabilities (a map from class label to number).
    // A class that wins a tie is the earlier one. Fails with featureMissing or featureMismatch.
    Result<FeatureProvider> prediction(const FeatureProvider& input) const;

private:
    Model(ModelDescription description, std::vector<float> weights, std::vector<float> biases)
        : description_(std::move(description)), weights_(std::move(weights)), biases_(std::move(biases)) {}
    ModelDescription description_;
    // Input-major: weights_[i * classes + c] joins input i to class c; one bias per class.
    std::vector<float> weights_;
    std::vector<float> biases_;
};

}  // namespace outside::mlmodel
