/*
 * Makes a vector from text with the tab clustering embedder, averages vectors, and measures how
 * far apart two of them are.
 */
#include "Outside/Velloway/PageContext/KRTEmbedding.h"

#include <cmath>
#include <string>

#include "Outside/Velloway/TabClustering/KRTTextEmbedding.h"

std::optional<KRTEmbedding> KRTEmbedding::ofText(std::string_view text) {
    const auto embeddings = outside::velloway::embedTexts({std::string(text)});
    if (embeddings.isZero(0)) return std::nullopt;
    // Copies the row, because the batch that owns it ends with this call.
    return KRTEmbedding(std::vector<float>(embeddings.row(0), embeddings.row(0) + outside::velloway::kEmbeddingDimensions));
}

std::optional<KRTEmbedding> KRTEmbedding::mean(const std::vector<KRTEmbedding>& embeddings) {
    if (embeddings.empty()) return std::nullopt;
    // The first embedding sets the size of the result. The mean is not scaled back to unit length:
    // (1, 0) and (0, 1) give (0.5, 0.5).
    std::vector<float> sum(embeddings.front().values_.size(), 0.0f);
    for (const auto& embedding : embeddings)
        for (std::size_t d = 0; d < sum.size() && d < embedding.values_.size(); ++d) sum[d] += embedding.values_[d];
    for (auto& component : sum) component /= static_cast<float>(embeddings.size());
    return KRTEmbedding(std::move(sum));
}

double KRTEmbedding::distanceTo(const KRTEmbedding& other) const {
    if (values_.size() != other.values_.size()) return 2.0;
    double sum = 0;
    for (std::size_t d = 0; d < values_.size(); ++d) {
        const double difference = double(values_[d]) - double(other.values_[d]);
        sum += difference * difference;
    }
    return std::sqrt(sum);
}
