// Page embeddings for tab clustering: each page's words as a hashed TF-IDF vector, pages
// grouped by nearness of their vectors, and a group named after its strongest words.
//
// The vectors have kEmbeddingDimensions components (each term hashed into four of them), are L2-normalised (so the distance between two
// pages is at most 2) and are the zero vector for a page without a usable word. Pure
// functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace outside::velloway {

inline constexpr std::size_t kEmbeddingDimensions = 1024;

// The words of a text that count: ASCII letters and digits lowered, at least three long, not
// a common word, with a final "s" of a word longer than three dropped (not after another "s").
std::vector<std::string> embeddingTerms(std::string_view text);

struct Embeddings {
    // One row of kEmbeddingDimensions per page, in the order given.
    std::vector<float> vectors;
    // Per page: its terms with their TF-IDF weight, strongest first.
    std::vector<std::vector<std::pair<std::string, float>>> weightedTerms;
    std::size_t count() const { return weightedTerms.size(); }
    const float* row(std::size_t index) const { return vectors.data() + index * kEmbeddingDimensions; }
    bool isZero(std::size_t index) const;
};

// The inverse document frequency is taken over the texts given together.
Embeddings embedTexts(const std::vector<std::string>& texts);

float embeddingDistance(const float* a, const float* b);

// Groups the non-zero rows: each page joins the nearest group whose centre lies within
// `maximumDistance`, else starts one; then every page is placed once more against the
// finished centres. Groups of one page are dropped (noise). Groups come largest first, ties
// by their first page; pages within a group in input order.
std::vector<std::vector<std::size_t>> clusterEmbeddings(const Embeddings& embeddings, double maximumDistance);

// The two terms most members hold (ties: the larger summed weight), capitalised and joined by a space ("Pasta
// Recipe"); a single term when only one is known.
std::string topicNameForCluster(const Embeddings& embeddings, const std::vector<std::size_t>& members);

}  // namespace outside::velloway
