/*
 * Keeps a page's title, summary and derived data behind one mutex, and computes the feature text
 * and the embedding away from the caller. Both computations run on the global queue, store their
 * result under the lock, and then report on the main queue. Replacing the title and summary drops
 * the feature text made from the old ones.
 */
#include "Outside/Velloway/PageContext/KRTPageContext.h"

#include "Outside/Dispatch/Queue.h"

namespace {

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string pageContextTruncatedUTF8(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte to go. While it is a continuation byte the cut lies inside a
    // sequence, so it moves back to the lead byte and drops that too: "aé" is three bytes, and a
    // limit of 2 leaves "a".
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace

// The object belongs to a shared_ptr from the start, which the shared_from_this() calls of the
// asynchronous methods need.
std::shared_ptr<KRTPageContext> KRTPageContext::make(std::int64_t role, outside::URL url, std::string title,
                                                     std::optional<std::string> summary, std::optional<std::string> profileIdentifier) {
    return std::shared_ptr<KRTPageContext>(
        new KRTPageContext(role, std::move(url), std::move(title), std::move(summary), std::move(profileIdentifier)));
}

KRTPageContext::KRTPageContext(std::int64_t role, outside::URL url, std::string title, std::optional<std::string> summary,
                               std::optional<std::string> profileIdentifier)
    : role_(role), url_(std::move(url)), profileIdentifier_(std::move(profileIdentifier)), title_(std::move(title)), summary_(std::move(summary)) {}

// Returns a copy, since a reference would outlive the lock and could be read while commitWithTitle
// replaces the string.
std::string KRTPageContext::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

std::optional<std::string> KRTPageContext::summary() const {
    std::lock_guard lock(mutex_);
    return summary_;
}

std::optional<std::string> KRTPageContext::featureText() const {
    std::lock_guard lock(mutex_);
    return featureText_;
}

void KRTPageContext::commitWithTitle(std::string title, std::optional<std::string> summary) {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
    summary_ = std::move(summary);
    featureText_.reset();
}

void KRTPageContext::computeFeatureTextWithCompletionHandler(std::function<void(std::string)> completion) {
    // The block holds self, so the context lives until the work is done even if its last other
    // owner lets go.
    auto self = shared_from_this();
    outside::dispatch::Queue::global()->async([self, completion = std::move(completion)] {
        std::string text;
        {
            // One lock covers reading the title and summary and storing the result, so
            // commitWithTitle cannot come in between and have its reset undone by a text made from
            // the old values.
            std::lock_guard lock(self->mutex_);
            text = self->title_;
            // The newline goes only between two non-empty parts; a summary without a title stands
            // alone.
            if (self->summary_ && !self->summary_->empty()) text += (text.empty() ? "" : "\n") + *self->summary_;
            text = pageContextTruncatedUTF8(std::move(text), kMaximumFeatureTextBytes);
            self->featureText_ = text;
        }
        // Queued after the lock is released and the text is stored, so the completion can call the
        // getters of this object.
        if (completion) outside::dispatch::Queue::main()->async([completion, text] { completion(text); });
    });
}

std::optional<KRTEmbedding> KRTPageContext::embedding() const {
    std::lock_guard lock(mutex_);
    return embedding_;
}

void KRTPageContext::commitEmbeddingWithCompletionHandler(std::function<void(KRTCommitEmbeddingResult)> completion) {
    auto self = shared_from_this();
    outside::dispatch::Queue::global()->async([self, completion = std::move(completion)] {
        std::string text;
        {
            // The lock covers only the copying of the text. The embedding is computed without it,
            // so other threads can use the getters meanwhile.
            std::lock_guard lock(self->mutex_);
            text = self->title_;
            if (self->summary_) text += "\n" + *self->summary_;
        }
        auto embedding = KRTEmbedding::ofText(text);
        const auto result = embedding ? KRTCommitEmbeddingResult::success : KRTCommitEmbeddingResult::noEmbeddableText;
        // Without embeddable text the embedding and the flag stay as they were.
        if (embedding) {
            std::lock_guard lock(self->mutex_);
            self->embedding_ = std::move(embedding);
            self->hasEmbedding_ = true;
        }
        if (completion) outside::dispatch::Queue::main()->async([completion, result] { completion(result); });
    });
}

std::string KRTStringFromCommitEmbeddingResult(KRTCommitEmbeddingResult result) {
    switch (result) {
    case KRTCommitEmbeddingResult::success: return "success";
    case KRTCommitEmbeddingResult::noEmbeddableText: return "no embeddable text";
    }
    // Reached only by a value outside the named results, which is shown by its number.
    return "commit result " + std::to_string(static_cast<std::int64_t>(result));
}

// Defines a getter and a setter that each hold the lock for that one call, so two setters in a row
// are not one atomic change. The type must contain no comma outside parentheses, or the
// preprocessor would take it for two arguments.
#define KRT_PAGE_CONTEXT_FIELD(Type, getter, setter, member) \
    Type KRTPageContext::getter() const {                   \
        std::lock_guard lock(mutex_);                       \
        return member;                                      \
    }                                                       \
    void KRTPageContext::setter(Type value) {               \
        std::lock_guard lock(mutex_);                       \
        member = std::move(value);                          \
    }

KRT_PAGE_CONTEXT_FIELD(std::optional<std::string>, topicTitle, setTopicTitle, topicTitle_)
KRT_PAGE_CONTEXT_FIELD(std::optional<outside::UUID>, topicID, setTopicID, topicID_)
KRT_PAGE_CONTEXT_FIELD(std::int64_t, embeddingExemption, setEmbeddingExemption, embeddingExemption_)
KRT_PAGE_CONTEXT_FIELD(bool, hasEmbedding, setHasEmbedding, hasEmbedding_)
KRT_PAGE_CONTEXT_FIELD(std::optional<std::string>, pageLanguage, setPageLanguage, pageLanguage_)
KRT_PAGE_CONTEXT_FIELD(bool, wasClusteredNonSemantically, setWasClusteredNonSemantically, wasClusteredNonSemantically_)
KRT_PAGE_CONTEXT_FIELD(std::int64_t, attachMode, setAttachMode, attachMode_)
KRT_PAGE_CONTEXT_FIELD(std::optional<std::string>, test_safetyViolationInformation, setSafetyViolationInformation, safetyViolationInformation_)

#undef KRT_PAGE_CONTEXT_FIELD

std::string KRTStringFromEmbeddingExemption(std::int64_t exemption) {
    // The exemption is a plain integer, so values outside 0 to 3 can arrive; 7 gives "exemption
    // 7".
    switch (exemption) {
    case 0: return "none";
    case 1: return "too short";
    case 2: return "private page";
    case 3: return "not a web page";
    default: return "exemption " + std::to_string(exemption);
    }
}
