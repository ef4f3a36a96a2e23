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
                                                                              std::shared_ptr<KRTWebContentFilter> filter) {
    std::shared_ptr<KRTManagedWebContentSettings> settings(new KRTManagedWebContentSettings(std::move(store), std::move(filter)));
    settings->refreshFromStore();
    if (settings->store_) {
        std::weak_ptr<KRTManagedWebContentSettings> weak = settings;
        settings->subscription_.emplace(settings->store_->subscribe([weak] {
            if (auto self = weak.lock()) {
                self->refreshFromStore();
                self->postDidChange();
            }
        }));
    }
    return settings;
}

KRTManagedWebContentSettings::KRTManagedWebContentSettings(std::shared_ptr<KRTManagedSettingsStore> store, std::shared_ptr<KRTWebContentFilter> filter)
    : store_(std::move(store)), filter_(std::move(filter)), queue_(dispatch::Queue::makeSerial("com.zantic.lumora.urlEvaluation")) {}

void KRTManagedWebContentSettings::refreshFromStore() {
    auto setting = store_ ? store_->blockedByFilter() : std::nullopt;
    std::vector<std::string> blocked, allowed;
    std::optional<std::int64_t> policy;
    if (setting) {
        policy = setting->policy;
        if (policy == 1 || policy == 2 || policy == 4) blocked = distinct(setting->neverAllowed);
        if (policy == 2 || policy == 4) allowed = distinct(setting->automaticallyAllowed);
        if (policy == 3) allowed = distinct(setting->onlyAllowed);
    }
    {
        std::lock_guard lock(mutex_);
        blockedURLs_.clear();
        allowedURLs_.clear();
        allowedURLPositions_.clear();
        // A setting that went away takes its policy along: restrictions that were removed
        // must not keep blocking with empty lists.
        policy_ = policy;
        blockedRules_ = makeRules(blocked);
        allowedRules_ = makeRules(allowed);
        blocked_ = std::move(blocked);
        allowed_ = std::move(allowed);
    }
    queue_->sync([this] { resetEvaluationState(); });
}

void KRTManagedWebContentSettings::resetEvaluationState() {
    pending_.clear();
    completed_.clear();
    anyURLBlocked_ = false;
    timerRunning_ = false;
    ++batch_;  // a timer of a discarded batch does nothing
}

bool KRTManagedWebContentSettings::isWebContentRestrictionsEnabled() const {
    std::lock_guard lock(mutex_);
    return policy_ && *policy_ != 0;
}

std::vector<std::string> KRTManagedWebContentSettings::getAllowedDomains() const {
    std::lock_guard lock(mutex_);
    return allowed_;
}

std::vector<std::string> KRTManagedWebContentSettings::getBlockedDomains() const {
    std::lock_guard lock(mutex_);
    return blocked_;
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

bool KRTManagedWebContentSettings::isURLBlocked(const URL& url) {
    if (!url.host() || url.host()->empty()) return false;
    std::string host = withoutLeadingWWW(lower(*url.host()));
    std::string key = lower(url.absoluteString());
    bool verdict = false, evaluate = false;
    {
        std::lock_guard lock(mutex_);
        if (auto remembered = rememberedVerdict(key)) return *remembered;
        if (policy_) {
            bool isAllowed = urlMatchesRules(key, host, allowedRules_);
            bool isBlocked = urlMatchesRules(key, host, blockedRules_);
            switch (*policy_) {
            case 1: verdict = isBlocked; break;
            case 2:
            case 4:
                verdict = !isAllowed && isBlocked;
                evaluate = !isAllowed && !isBlocked;
                break;
            case 3: verdict = !isAllowed; break;
            default: verdict = false;
            }
        }
        rememberVerdict(key, verdict);
    }
    if (evaluate) {
        std::weak_ptr<KRTManagedWebContentSettings> weak = weak_from_this();
        queue_->async([weak, key] {
            if (auto self = weak.lock()) self->requestAutomaticEvaluation(key);
        });
    }
    return verdict;
}

void KRTManagedWebContentSettings::requestAutomaticEvaluation(const std::string& url) {
    if (pending_.count(url) || !URL::parse(url) || !filter_) return;
    pending_.insert(url);
    std::weak_ptr<KRTManagedWebContentSettings> weak = weak_from_this();
    if (!timerRunning_) {
        timerRunning_ = true;
        anyURLBlocked_ = false;
        queue_->after(std::chrono::seconds(2), [weak, batch = batch_] {
            auto self = weak.lock();
            if (self && self->batch_ == batch && self->timerRunning_) self->finishEvaluationBatch();
        });
    }
    auto queue = queue_;
    filter_->evaluateURL(url, [weak, queue, url](bool block) {
        queue->async([weak, url, block] {
            if (auto self = weak.lock()) self->recordEvaluationResult(url, block);
        });
    });
}

void KRTManagedWebContentSettings::recordEvaluationResult(const std::string& url, bool block) {
    if (!pending_.count(url)) return;
    completed_.insert(url);
    if (block) {
        std::lock_guard lock(mutex_);
        if (!rememberedVerdict(url).value_or(false)) {
            rememberVerdict(url, true);
            anyURLBlocked_ = true;
        }
    }
    if (pending_.size() == completed_.size()) finishEvaluationBatch();
}

std::optional<bool> KRTManagedWebContentSettings::rememberedVerdict(const std::string& url) {
    if (blockedURLs_.count(url)) return true;
    auto it = allowedURLPositions_.find(url);
    if (it == allowedURLPositions_.end()) return std::nullopt;
    allowedURLs_.splice(allowedURLs_.begin(), allowedURLs_, it->second);
    return false;
}

void KRTManagedWebContentSettings::rememberVerdict(const std::string& url, bool verdict) {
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

void KRTManagedWebContentSettings::finishEvaluationBatch() {
    if (anyURLBlocked_) {
        postDidChange();
        anyURLBlocked_ = false;
    }
    timerRunning_ = false;
    ++batch_;
    if (pending_.size() == completed_.size()) {
        pending_.clear();
        completed_.clear();
    }
}

void KRTManagedWebContentSettings::postDidChange() {
    dispatch::Queue::main()->async([] { NotificationCenter::defaultCenter().post(KRTManagedWebContentSettingsDidChangeNotification); });
}
