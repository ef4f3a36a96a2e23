// A page's meaning as a vector: the hashed TF-IDF vector of the tab clustering engine
// (Outside/Velloway/TabClustering/KRTTextEmbedding.h) made from one text, and the mean of
// several. Values; any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

class KRTEmbedding {
public:
    // The embedding of one text; none when the text has no word that counts.
    static std::optional<KRTEmbedding> ofText(std::string_view text);
    // The component-wise mean of `embeddings`; none for an empty list.
    static std::optional<KRTEmbedding> mean(const std::vector<KRTEmbedding>& embeddings);

    explicit KRTEmbedding(std::vector<float> values) : values_(std::move(values)) {}

    // The Euclidean distance; smaller is closer. Embeddings of different sizes are as far
    // apart as two unit vectors can be (2).
    double distanceTo(const KRTEmbedding& other) const;
    const std::vector<float>& values() const { return values_; }

private:
    std::vector<float> values_;
};
