// What the model-driven features know about one page: its role (what the caller uses it for),
// URL, title, summary and profile, and the feature text computed from them once committed.
//
// Thread-safe. The feature text is computed off the calling thread; its completion runs on
// the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"
#include "Outside/Velloway/PageContext/KRTEmbedding.h"

// How committing a page's embedding ended: 0 success, 1 the page has no word to embed.
enum class KRTCommitEmbeddingResult : std::int64_t { success = 0, noEmbeddableText = 1 };

class KRTPageContext : public std::enable_shared_from_this<KRTPageContext> {
public:
    // The longest feature text, in bytes (cut at a character boundary).
    static constexpr std::size_t kMaximumFeatureTextBytes = 2000;

    static std::shared_ptr<KRTPageContext> make(std::int64_t role, outside::URL url, std::string title,
                                                std::optional<std::string> summary, std::optional<std::string> profileIdentifier);

    std::int64_t role() const { return role_; }
    const outside::URL& url() const { return url_; }
    const std::optional<std::string>& profileIdentifier() const { return profileIdentifier_; }
    std::string title() const;
    std::optional<std::string> summary() const;
    // None until computed.
    std::optional<std::string> featureText() const;

    // Replaces title and summary; a feature text computed before is dropped.
    void commitWithTitle(std::string title, std::optional<std::string> summary);
    // The title, then the summary when there is one, on lines of their own.
    void computeFeatureTextWithCompletionHandler(std::function<void(std::string)> completion);

    // What the tab clustering knows of the page. The topic is the name of the cluster the
    // page fell into; the exemption (0: none) says why the page has no embedding.
    const outside::URL& pageURL() const { return url_; }
    std::optional<std::string> topicTitle() const;
    void setTopicTitle(std::optional<std::string> title);
    std::optional<outside::UUID> topicID() const;
    void setTopicID(std::optional<outside::UUID> identifier);
    std::int64_t embeddingExemption() const;
    void setEmbeddingExemption(std::int64_t exemption);
    bool hasEmbedding() const;
    void setHasEmbedding(bool hasEmbedding);
    // The page's embedding once committed (none before, and none after a failed commit).
    std::optional<KRTEmbedding> embedding() const;
    // Embeds the title and summary (KRTEmbedding::ofText) off the calling thread; on success
    // the embedding is kept and hasEmbedding is true. The completion runs once, on the main
    // queue.
    void commitEmbeddingWithCompletionHandler(std::function<void(KRTCommitEmbeddingResult)> completion);
    // The page's language as the browser detected it (a language tag); none when undetected.
    std::optional<std::string> pageLanguage() const;
    void setPageLanguage(std::optional<std::string> language);
    // Whether the last clustering placed the page without comparing its meaning (it had no
    // embedding, so only its site could speak for it).
    bool wasClusteredNonSemantically() const;
    void setWasClusteredNonSemantically(bool nonSemantically);
    // How the page joined its cluster: 0 by the engine, 1 kept by the engine, 2 dragged there
    // by the person, 3 dragged there and then reviewed.
    std::int64_t attachMode() const;
    void setAttachMode(std::int64_t mode);
    // Set when a safety check flagged the page; only its presence is read.
    std::optional<std::string> test_safetyViolationInformation() const;
    void setSafetyViolationInformation(std::optional<std::string> information);

private:
    KRTPageContext(std::int64_t role, outside::URL url, std::string title, std::optional<std::string> summary,
                   std::optional<std::string> profileIdentifier);

    const std::int64_t role_;
    const outside::URL url_;
    const std::optional<std::string> profileIdentifier_;
    mutable std::mutex mutex_;
    std::string title_;
    std::optional<std::string> summary_;
    std::optional<std::string> featureText_;
    std::optional<std::string> topicTitle_;
    std::optional<outside::UUID> topicID_;
    std::int64_t embeddingExemption_ = 0;
    bool hasEmbedding_ = false;
    std::optional<KRTEmbedding> embedding_;
    std::optional<std::string> pageLanguage_;
    bool wasClusteredNonSemantically_ = false;
    std::int64_t attachMode_ = 0;
    std::optional<std::string> safetyViolationInformation_;
};

// The text of an embedding exemption: "none", "too short", "private page", "not a web page",
// or "exemption <n>" for any other value.
std::string KRTStringFromEmbeddingExemption(std::int64_t exemption);
// "success", "no embeddable text", or "commit result <n>" for any other value.
std::string KRTStringFromCommitEmbeddingResult(KRTCommitEmbeddingResult result);
