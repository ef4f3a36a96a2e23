/*
 * Keeps one manager's page contexts, delegate, profile and report handler behind a single mutex,
 * and the tunable grouping distance in a configuration with a mutex of its own. Getters hand out
 * copies, so callers work on snapshots while setters replace the state. A problem report and the
 * CSV text both start from such a snapshot and do the rest unlocked. The distance lives in memory
 * and reaches the defaults only through saveToUserDefaults.
 */
#include "Outside/Velloway/TabClustering/KRTPageContextManager.h"

#include "Outside/Base/Defaults.h"

std::shared_ptr<KRTPageContextManager> KRTPageContextManager::resumeBrowsingManager() {
    static const auto manager = std::make_shared<KRTPageContextManager>();
    return manager;
}

void KRTPageContextManager::setDelegate(std::weak_ptr<KRTPageContextManagerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// Null once the delegate is gone: the manager holds it weakly and does not keep it alive.
std::shared_ptr<KRTPageContextManagerDelegate> KRTPageContextManager::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void KRTPageContextManager::setProfileIdentifier(std::optional<std::string> profileIdentifier) {
    std::lock_guard lock(mutex_);
    profileIdentifier_ = std::move(profileIdentifier);
}

void KRTPageContextManager::setReportHandler(ReportHandler handler) {
    std::lock_guard lock(mutex_);
    reportHandler_ = std::move(handler);
}

void KRTPageContextManager::tapToSnagboard() {
    std::shared_ptr<KRTPageContextManagerDelegate> delegate;
    std::optional<std::string> profile;
    ReportHandler handler;
    {
        // Copied under the lock, called after it: the delegate receives this manager and may call
        // its getters, which would deadlock on the non-recursive mutex.
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
        profile = profileIdentifier_;
        handler = reportHandler_;
    }
    if (!delegate || !handler) return;
    handler(delegate->contextManagerPreparePagesForTapToSnagboard(*this, profile));
}

void KRTPageContextManager::setPageContexts(std::vector<std::shared_ptr<KRTPageContext>> contexts) {
    std::lock_guard lock(mutex_);
    pageContexts_ = std::move(contexts);
}

std::vector<std::shared_ptr<KRTPageContext>> KRTPageContextManager::pageContexts() const {
    std::lock_guard lock(mutex_);
    return pageContexts_;
}

std::string KRTPageContextManager::pageContextsAsCSV() const {
    std::string out = "url,title,topic,embeddingExemption\n";
    for (const auto& context : pageContexts()) {
        out += KRTCSVField(context->url().absoluteString()) + "," + KRTCSVField(context->title()) + "," + KRTCSVField(context->topicTitle().value_or("")) +
               "," + KRTCSVField(KRTStringFromEmbeddingExemption(context->embeddingExemption())) + "\n";
    }
    return out;
}

std::string KRTCSVField(const std::string& text) {
    // Plain text passes through unchanged; a"b,c comes out as "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

KRTPageContextConfiguration& KRTPageContextConfiguration::defaultConfiguration() {
    // Never deleted, so the reference stays valid even while other statics are destroyed at exit.
    // The initialiser runs once; a missing or non-numeric saved value leaves 1.3 in place.
    static KRTPageContextConfiguration* configuration = [] {
        auto* made = new KRTPageContextConfiguration();
        if (auto saved = outside::Defaults::standard()->objectForKey(kMaximumDistanceKey); saved && saved->isNumber()) {
            made->setMaximumDistance(saved->asDouble().value_or(kDefaultMaximumDistance));
        }
        return made;
    }();
    return *configuration;
}

double KRTPageContextConfiguration::maximumDistance() const {
    std::lock_guard lock(mutex_);
    return maximumDistance_;
}

void KRTPageContextConfiguration::setMaximumDistance(double distance) {
    std::lock_guard lock(mutex_);
    maximumDistance_ = distance;
}

void KRTPageContextConfiguration::saveToUserDefaults() { saveToUserDefaults(*outside::Defaults::standard()); }

void KRTPageContextConfiguration::saveToUserDefaults(outside::Defaults& defaults) { defaults.setDouble(maximumDistance(), kMaximumDistanceKey); }
