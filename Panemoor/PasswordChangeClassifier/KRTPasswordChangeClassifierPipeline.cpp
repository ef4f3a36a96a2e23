#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierPipeline.h"

#include <limits>

#include "Outside/Base/Coding.h"

namespace {

// "best_f1_thresholds" -> "bestF1Thresholds"; a key without underscores stays as it is.
std::string camelCased(std::string_view key) {
    std::string out;
    bool first = true, upper = false;
    for (char c : key) {
        if (c == '_') {
            upper = !first;
            continue;
        }
        out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
        first = false;
    }
    return out;
}

outside::Error mismatch(std::string_view key, std::string_view problem) {
    return outside::Error::withDescription(std::string(outside::kCodingErrorDomain), static_cast<std::int64_t>(outside::CodingErrorCode::TypeMismatch),
                                           "Classifier pipeline: the key " + std::string(key) + " " + std::string(problem));
}

class Reader {
public:
    explicit Reader(const outside::Value::Dictionary& file) {
        for (const auto& [key, value] : file) fields_.insert_or_assign(camelCased(key), &value);
    }

    outside::Result<const outside::Value*> field(std::string_view name, std::string_view key) const {
        auto it = fields_.find(name);
        if (it == fields_.end()) return mismatch(key, "is missing");
        return it->second;
    }

    outside::Status read(std::string_view name, std::string_view key, std::int64_t& out) const {
        auto v = field(name, key);
        if (!v) return v.error();
        auto i = (*v)->asInt64();
        if (!i) return mismatch(key, "is not a signed integer");
        out = *i;
        return {};
    }
    outside::Status read(std::string_view name, std::string_view key, std::uint32_t& out) const {
        std::int64_t i = 0;
        if (auto s = read(name, key, i); !s) return s;
        if (i < 0 || i > std::numeric_limits<std::uint32_t>::max()) return mismatch(key, "is not an unsigned 32-bit integer");
        out = static_cast<std::uint32_t>(i);
        return {};
    }
    outside::Status read(std::string_view name, std::string_view key, bool& out) const {
        auto v = field(name, key);
        if (!v) return v.error();
        if (!(*v)->isBool()) return mismatch(key, "is not a Boolean");
        out = *(*v)->asBool();
        return {};
    }
    outside::Status read(std::string_view name, std::string_view key, std::string& out) const {
        auto v = field(name, key);
        if (!v) return v.error();
        const auto* s = (*v)->asString();
        if (!s) return mismatch(key, "is not a string");
        out = *s;
        return {};
    }
    outside::Status read(std::string_view name, std::string_view key, std::vector<std::string>& out) const {
        auto v = field(name, key);
        if (!v) return v.error();
        const auto* a = (*v)->asArray();
        if (!a) return mismatch(key, "is not an array of strings");
        for (const auto& e : *a) {
            const auto* s = e.asString();
            if (!s) return mismatch(key, "is not an array of strings");
            out.push_back(*s);
        }
        return {};
    }
    template <typename T, typename Convert>
    outside::Status readMap(std::string_view name, std::string_view key, std::map<std::string, T, std::less<>>& out, Convert convert) const {
        auto v = field(name, key);
        if (!v) return v.error();
        const auto* d = (*v)->asDictionary();
        if (!d) return mismatch(key, "is not an object");
        for (const auto& [k, e] : *d) {
            auto converted = convert(e);
            if (!converted) return mismatch(key, "holds a value of the wrong type");
            out.emplace(k, std::move(*converted));
        }
        return {};
    }

private:
    std::map<std::string, const outside::Value*, std::less<>> fields_;
};

}  // namespace

outside::Result<KRTPasswordChangeClassifierPipeline> KRTPasswordChangeClassifierPipeline::decodeJSON(std::string_view json) {
    auto decoded = outside::json::decode(json);
    if (!decoded) return decoded.error();
    const auto* file = decoded->asDictionary();
    if (!file)
        return outside::Error::withDescription(std::string(outside::kCodingErrorDomain), static_cast<std::int64_t>(outside::CodingErrorCode::TypeMismatch),
                                               "Classifier pipeline: the file is not an object");
    Reader reader(*file);
    KRTPasswordChangeClassifierPipeline p;
    auto integer = [](const outside::Value& v) { return v.asInt64(); };
    auto number = [](const outside::Value& v) { return v.isNumber() ? v.asDouble() : std::nullopt; };
    auto integers = [](const outside::Value& v) -> std::optional<std::vector<std::int64_t>> {
        const auto* a = v.asArray();
        if (!a) return std::nullopt;
        std::vector<std::int64_t> out;
        for (const auto& e : *a) {
            auto i = e.asInt64();
            if (!i) return std::nullopt;
            out.push_back(*i);
        }
        return out;
    };
    for (auto status : {
             reader.read("version", "version", p.version),
             reader.read("tokenizer", "tokenizer", p.tokenizer),
             reader.read("hashSeed", "hash_seed", p.hashSeed),
             reader.read("alternateSign", "alternate_sign", p.alternateSign),
             reader.read("idfDtype", "idf_dtype", p.idfDtype),
             reader.read("weightPrecision", "weight_precision", p.weightPrecision),
             reader.read("classes", "classes", p.classes),
             reader.read("attributeKeys", "attribute_keys", p.attributeKeys),
             reader.read("elementTypes", "element_types", p.elementTypes),
             reader.readMap("featureOffsets", "feature_offsets", p.featureOffsets, integer),
             reader.read("featureDim", "feature_dim", p.featureDim),
             reader.readMap("hashFeatureCounts", "hash_feature_counts", p.hashFeatureCounts, integer),
             reader.readMap("ngramRanges", "ngram_ranges", p.ngramRanges, integers),
             reader.readMap("defaultThresholds", "default_thresholds", p.defaultThresholds, number),
             reader.readMap("bestF1Thresholds", "best_f1_thresholds", p.bestF1Thresholds, number),
         }) {
        if (!status) return status.error();
    }
    return p;
}
