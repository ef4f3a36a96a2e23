// A classifier over a hand-made model: each element type (the first word of a line) is one
// label with probability 1, and a line carrying "value=" ties it with a spare class, which
// halves that probability. The hashed blocks have one bucket each with IDF 0, so only the
// element type and that one attribute reach the model. Written as resources of a bundle in a
// temporary directory, so loading runs as it does for the shipped resources.
#pragma once

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Outside/Base/Bundle.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifier.h"

namespace classifier_test {

// Element type -> the class its lines are given.
inline const std::vector<std::pair<std::string, std::string>>& elementTypeClasses() {
    static const std::vector<std::pair<std::string, std::string>> types = {
        {"user", "username_or_email"}, {"curpw", "current_password"}, {"newpw", "new_password"},    {"otc", "one_time_code"},
        {"submit", "submit_or_advance"}, {"sendcode", "send_one_time_code"}, {"nav", "password_change_navigation"},
        {"skip", "decline_or_skip"},   {"alt", "alternate_auth"},     {"forgot", "forgot_password"}, {"reset", "email_reset_link"},
        {"plain", "other"},            {"mystery", "mystery_class"},
    };
    return types;
}

struct Resources {
    std::map<std::string, double> defaultThresholds;
    std::map<std::string, double> bestF1Thresholds;
    bool writePipeline = true, writeModel = true, writeIDF = true;
    // Replaces the pipeline JSON when not empty.
    std::string pipelineJSON;
    // Bytes of the IDF table (four one-bucket blocks: 8 bytes).
    std::string idf = std::string(8, '\0');
};

inline std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

inline std::string thresholdsJSON(const std::map<std::string, double>& thresholds) {
    std::string json = "{";
    for (const auto& [label, value] : thresholds) json += (json.size() > 1 ? ", \"" : "\"") + label + "\": " + number(value);
    return json + "}";
}

inline std::string fixturePipelineJSON(const Resources& resources) {
    std::string types;
    for (const auto& [type, cls] : elementTypeClasses()) types += (types.empty() ? "\"" : ", \"") + type + "\"";
    return R"({"version": 1, "tokenizer": "element-lines", "hash_seed": 7, "alternate_sign": false, "idf_dtype": "float16",
      "weight_precision": "float32", "classes": [], "attribute_keys": ["has_value"], "element_types": [)" + types + R"(],
      "feature_offsets": {"line_word": 0, "line_char": 1, "ctx_word": 2, "ctx_wide": 3, "elem_enc": 4, "attrs": 17},
      "feature_dim": 18, "hash_feature_counts": {"line_word": 1, "line_char": 1, "ctx_word": 1, "ctx_wide": 1},
      "ngram_ranges": {}, "default_thresholds": )" + thresholdsJSON(resources.defaultThresholds) +
           R"(, "best_f1_thresholds": )" + thresholdsJSON(resources.bestF1Thresholds) + "}";
}

inline std::string fixtureModelJSON() {
    std::vector<std::string> classes = {"alternate_auth", "current_password", "decline_or_skip", "email_reset_link", "forgot_password",
                                        "new_password", "one_time_code", "other", "password_change_navigation", "send_one_time_code",
                                        "submit_or_advance", "username_or_email", "mystery_class", "zz_partner"};
    std::string labels, rows, bias;
    for (const auto& cls : classes) {
        std::vector<int> row(18, 0);
        for (std::size_t t = 0; t < elementTypeClasses().size(); ++t)
            if (elementTypeClasses()[t].second == cls) row[4 + t] = 50;
        if (cls == "zz_partner") row[17] = 50;
        std::string r;
        for (int w : row) r += (r.empty() ? "" : ", ") + std::to_string(w);
        labels += (labels.empty() ? "\"" : ", \"") + cls + "\"";
        rows += (rows.empty() ? "[" : ", [") + r + "]";
        bias += bias.empty() ? "0" : ", 0";
    }
    return R"({"format": "linear-softmax", "inputLength": 18, "classLabels": [)" + labels + R"(], "weights": [)" + rows + R"(], "bias": [)" + bias + "]}";
}

// The bundle of the resources in `directory`.
inline outside::Bundle writeBundle(const outside::testing::TemporaryDirectory& directory, const Resources& resources) {
    auto folder = directory / "Resources";
    std::filesystem::create_directories(folder);
    if (resources.writePipeline)
        std::ofstream(folder / "KRTAutomaticPasswordChangeClassifierPipeline.json")
            << (resources.pipelineJSON.empty() ? fixturePipelineJSON(resources) : resources.pipelineJSON);
    if (resources.writeModel) {
        std::filesystem::create_directories(folder / "KRTAutomaticPasswordChangeElementClassifier.mlmodelc");
        std::ofstream(folder / "KRTAutomaticPasswordChangeElementClassifier.mlmodelc" / "model.json") << fixtureModelJSON();
    }
    if (resources.writeIDF) std::ofstream(folder / "KRTAutomaticPasswordChangeClassifierIDF.bin", std::ofstream::binary) << resources.idf;
    return *outside::Bundle::atPath(directory.path());
}

inline std::shared_ptr<const KRTPasswordChangeClassifier> makeClassifier(const Resources& resources = {}) {
    outside::testing::TemporaryDirectory directory;
    auto loaded = KRTPasswordChangeClassifier::load(writeBundle(directory, resources));
    return loaded ? *loaded : nullptr;
}

}  // namespace classifier_test
