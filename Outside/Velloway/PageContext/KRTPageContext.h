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
};
