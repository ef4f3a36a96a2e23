// Counts a page's translation errors by kind ("<domain>:<code>") and tells its delegate, once
// per page and kind, when a kind reaches its threshold: 15 for text the page would not take
// back, else 5 (1 with the low-threshold default on). Used on the context's work queue.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Outside/Base/Error.h"

class KRTTranslationErrorController;

class KRTTranslationErrorControllerDelegate {
public:
    virtual ~KRTTranslationErrorControllerDelegate() = default;
    virtual void errorControllerDidReachThresholdForError(KRTTranslationErrorController&, const outside::Error&) {}
};

class KRTTranslationErrorController {
public:
    void addError(const outside::Error& error);
    // Forgets every count and reported kind (a new page).
    void invalidate();
    std::weak_ptr<KRTTranslationErrorControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KRTTranslationErrorControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    // The threshold fixed for a kind whatever the defaults say: 15 for items the web engine
    // failed to replace in the page; none for every other error.
    static std::optional<std::size_t> overriddenThresholdForError(const outside::Error& error);

private:
    std::map<std::string, std::size_t> errorCounter_;
    std::set<std::string> errorKeysReachingThreshold_;
    std::weak_ptr<KRTTranslationErrorControllerDelegate> delegate_;
};
