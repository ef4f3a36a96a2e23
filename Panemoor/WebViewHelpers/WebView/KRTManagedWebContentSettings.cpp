#include "Panemoor/WebViewHelpers/WebView/KRTManagedWebContentSettings.h"

#include <algorithm>
#include <chrono>

#include "Outside/Base/NotificationCenter.h"

using namespace outside;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string withoutLeadingWWW(std::string host) { return host.starts_with("www.") ? host.substr(4) : host; }

// Lower-cased entries, one per distinct entry.
std::vector<std::string> distinct(const std::vector<std::optional<std::string>>& entries) {
    std::set<std::string> unique;
    for (const auto& e : entries)
        if (e) unique.insert(lower(*e));
    return {unique.begin(), unique.end()};
}

}  // namespace

const std::shared_ptr<KRTManagedWebContentSettings>& KRTManagedWebContentSettings::sharedInstance() {
    // This system keeps no managed usage restrictions: no store, no filter.
    static const auto shared = make(nullptr, nullptr);
    return shared;
}

std::shared_ptr<KRTManagedWebContentSettings> KRTManagedWebContentSettings::make(std::shared_ptr<KRTManagedSettingsStore> store,
                                                                              std::shared_ptr<KRTWebContentFilterProvider> filterProvider) {
    std::shared_ptr<KRTManagedWebContentSettings> settings(new KRTManagedWebContentSettings(std::move(store), std::move(filterProvider)));
    settings->refreshFromStore();
    settings->subscribeToStoreChanges();
    return settings;
}

KRTManagedWebContentSettings::KRTManagedWebContentSettings(std::shared_ptr<KRTManagedSettingsStore> store,
                                                           std::shared_ptr<KRTWebContentFilterProvider> filterProvider)
    : managedSettingsStore_(std::move(store)),
      evaluationQueue_(dispatch::Queue::makeSerial("com.zantic.lumora.urlEvaluation")),
      filterProvider_(std::move(filterProvider)) {}

void KRTManagedWebContentSettings::subscribeToStoreChanges() {
    if (!managedSettingsStore_) return;
    std::weak_ptr<KRTManagedWebContentSettings> weak = weak_from_this();
    subscription_.emplace(managedSettingsStore_->subscribe([weak] {
        if (auto self = weak.lock()) {
            self->refreshFromStore();
            self->postDidChange();
        }
    }));
}

void KRTManagedWebContentSettings::refreshFromStore() {
    urlBlockingCache_.removeAllObjects();
    evaluationQueue_->sync([this] { resetEvaluationState(); });
    auto setting = managedSettingsStore_ ? managedSettingsStore_->blockedByFilter() : std::nullopt;
    std::vector<std::string> blocked, allowed;
    std::optional<std::int64_t> policy;
    if (setting) {
        policy = setting->policy;
        if (policy == 1 || policy == 2 || policy == 4) blocked = distinct(setting->neverAllowed);
        if (policy == 2 || policy == 4) allowed = distinct(setting->automaticallyAllowed);
        if (policy == 3) allowed = distinct(setting->onlyAllowed);
    }
    std::lock_guard lock(mutex_);
    // A setting that went away takes its policy along: restrictions that were removed must not
    // keep blocking with empty lists.
    webContentFilterPolicy_ = policy;
    blockedRules_ = makeRules(blocked);
    allowedRules_ = makeRules(allowed);
    blockedURLList_ = std::move(blocked);
    allowedURLList_ = std::move(allowed);
    contentRestrictionsEnabled_ = webContentFilterPolicy_ && *webContentFilterPolicy_ != 0;
}

void KRTManagedWebContentSettings::resetEvaluationState() {
    evaluationPendingURLs_.clear();
    evaluationCompletedURLs_.clear();
    anyURLBlocked_ = false;
    batchProcessing_ = false;
    if (evaluationTimer_) evaluationTimer_->cancel();
    evaluationTimer_.reset();
    evaluationDispatchGroup_.reset();
}

bool KRTManagedWebContentSettings::isWebContentRestrictionsEnabled() const {
    std::lock_guard lock(mutex_);
    return contentRestrictionsEnabled_;
}

std::vector<std::string> KRTManagedWebContentSettings::getAllowedDomains() const {
    std::lock_guard lock(mutex_);
    return allowedURLList_;
}

std::vector<std::string> KRTManagedWebContentSettings::getBlockedDomains() const {
    std::lock_guard lock(mutex_);
    return blockedURLList_;
}

KRTManagedWebContentSettings::Rules KRTManagedWebContentSettings::makeRules(const std::vector<std::string>& entries) {
    Rules rules;
    for (const auto& raw : entries) {
        std::string entry = lower(raw);
        if (entry.starts_with("*.")) {
            rules.wildcardDomains.push_back(withoutLeadingWWW(entry.substr(2)));
        } else if (entry.find("://") != std::string::npos) {
            auto url = URL::parse(entry);
            if (!url || !url->host() || url->host()->empty()) rules.urlPrefixes.insert(entry);
            else if (url->path().empty() || url->path() == "/") rules.exactDomains.insert(withoutLeadingWWW(lower(*url->host())));
            else rules.urlPrefixes.insert(entry);
        } else if (entry.find('/') != std::string::npos) {
            rules.urlPrefixes.insert("https://" + entry);
        } else {
            rules.exactDomains.insert(withoutLeadingWWW(entry));
        }
    }
    return rules;
}

bool KRTManagedWebContentSettings::urlMatchesRules(const std::string& url, const std::string& host, const Rules& rules) {
    for (const auto& prefix : rules.urlPrefixes) {
        if (url == prefix) return true;
        if (url.size() > prefix.size() && url.starts_with(prefix)) {
            char next = url[prefix.size()];
            if (next == '/' || next == '?' || next == '#') return true;
        }
    }
    if (rules.exactDomains.count(host)) return true;
    std::vector<std::string> pieces;
    for (std::size_t start = 0; start <= host.size();) {
        auto dot = host.find('.', start);
        std::string piece = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    for (std::size_t from = 1; from < pieces.size(); ++from) {
        std::string suffix = pieces[from];
        for (std::size_t i = from + 1; i < pieces.size(); ++i) suffix += "." + pieces[i];
        if (rules.exactDomains.count(suffix)) return true;
    }
    for (const auto& wildcard : rules.wildcardDomains)
        if (host == wildcard || host.ends_with("." + wildcard)) return true;
    return false;
}

bool KRTManagedWebContentSettings::verdictForPolicy(std::int64_t policy, bool matchesAllowed, bool matchesBlocked) {
    switch (policy) {
    case 1: return matchesBlocked;
    case 2:
    case 4: return !matchesAllowed && matchesBlocked;
    case 3: return !matchesAllowed;
    default: return false;
    }
}

bool KRTManagedWebContentSettings::isURLBlocked(const URL& url) {
    if (!url.host() || url.host()->empty()) return false;
    std::string host = withoutLeadingWWW(lower(*url.host()));
    std::string key = lower(url.absoluteString());
    if (auto cached = urlBlockingCache_.objectForKey(key)) return *cached;
    bool verdict = false, evaluate = false;
    {
        std::lock_guard lock(mutex_);
        if (webContentFilterPolicy_) {
            bool matchesAllowed = urlMatchesRules(key, host, allowedRules_);
            bool matchesBlocked = urlMatchesRules(key, host, blockedRules_);
            verdict = verdictForPolicy(*webContentFilterPolicy_, matchesAllowed, matchesBlocked);
            evaluate = (*webContentFilterPolicy_ == 2 || *webContentFilterPolicy_ == 4) && !matchesAllowed && !matchesBlocked;
        }
    }
    urlBlockingCache_.setObject(verdict, key);
    if (evaluate) {
        std::weak_ptr<KRTManagedWebContentSettings> weak = weak_from_this();
        evaluationQueue_->async([weak, key] {
            if (auto self = weak.lock()) self->requestAutomaticEvaluation(key);
        });
    }
    return verdict;
}

void KRTManagedWebContentSettings::requestAutomaticEvaluation(const std::string& given) {
    const std::string url = lower(given);
    if (evaluationPendingURLs_.count(url) || !URL::parse(url)) return;
    if (!filter_ && filterProvider_) filter_ = filterProvider_->makeFilter();
    // No filter to ask on this system: nothing more decides the URL.
    if (!filter_) return;
    evaluationPendingURLs_.insert(url);
    std::weak_ptr<KRTManagedWebContentSettings> weak = weak_from_this();
    if (!evaluationTimer_) {
        evaluationTimer_ = dispatch::Timer::make(evaluationQueue_, std::chrono::seconds(2), false, [weak] {
            if (auto self = weak.lock()) self->finishEvaluationBatch();
        });
        evaluationDispatchGroup_ = dispatch::Group::make();
        anyURLBlocked_ = false;
    }
    auto group = evaluationDispatchGroup_;
    group->enter();
    auto queue = evaluationQueue_;
    filter_->evaluateURL(url, [weak, queue, url, group](bool block) {
        queue->async([weak, url, block] {
            if (auto self = weak.lock()) self->recordEvaluationResult(url, block);
        });
        group->leave();
    });
}

void KRTManagedWebContentSettings::recordEvaluationResult(const std::string& url, bool block) {
    if (!evaluationPendingURLs_.count(url)) return;
    evaluationCompletedURLs_.insert(url);
    if (block && !urlBlockingCache_.objectForKey(url).value_or(false)) {
        urlBlockingCache_.setObject(true, url);
        anyURLBlocked_ = true;
    }
    if (evaluationDispatchGroup_ && evaluationPendingURLs_.size() == evaluationCompletedURLs_.size()) finishEvaluationBatch();
}

std::optional<bool> KRTURLBlockingCache::objectForKey(const std::string& url) {
    std::lock_guard lock(mutex_);
    if (blockedURLs_.count(url)) return true;
    auto it = allowedURLPositions_.find(url);
    if (it == allowedURLPositions_.end()) return std::nullopt;
    allowedURLs_.splice(allowedURLs_.begin(), allowedURLs_, it->second);
    return false;
}

void KRTURLBlockingCache::setObject(bool verdict, const std::string& url) {
    std::lock_guard lock(mutex_);
    if (verdict) {
        if (auto it = allowedURLPositions_.find(url); it != allowedURLPositions_.end()) {
            allowedURLs_.erase(it->second);
            allowedURLPositions_.erase(it);
        }
        blockedURLs_.insert(url);
        return;
    }
    blockedURLs_.erase(url);
    if (auto it = allowedURLPositions_.find(url); it != allowedURLPositions_.end()) {
        allowedURLs_.splice(allowedURLs_.begin(), allowedURLs_, it->second);
        return;
    }
    allowedURLs_.push_front(url);
    allowedURLPositions_[url] = allowedURLs_.begin();
    // Only verdicts that allow are forgotten: forgetting a blocked one would let its URL load
    // until it was worked out again.
    if (allowedURLs_.size() > kMaximumRememberedVerdicts) {
        allowedURLPositions_.erase(allowedURLs_.back());
        allowedURLs_.pop_back();
    }
}

void KRTURLBlockingCache::removeAllObjects() {
    std::lock_guard lock(mutex_);
    blockedURLs_.clear();
    allowedURLs_.clear();
    allowedURLPositions_.clear();
}

void KRTManagedWebContentSettings::finishEvaluationBatch() {
    if (std::exchange(batchProcessing_, true)) return;
    if (anyURLBlocked_) {
        postDidChange();
        anyURLBlocked_ = false;
    }
    if (evaluationTimer_) evaluationTimer_->cancel();
    evaluationTimer_.reset();
    if (evaluationPendingURLs_.size() == evaluationCompletedURLs_.size()) {
        evaluationDispatchGroup_.reset();
        evaluationPendingURLs_.clear();
        evaluationCompletedURLs_.clear();
    }
    batchProcessing_ = false;
}

void KRTManagedWebContentSettings::postDidChange() {
    dispatch::Queue::main()->async([] { NotificationCenter::defaultCenter().post(KRTManagedWebContentSettingsDidChangeNotification); });
}
