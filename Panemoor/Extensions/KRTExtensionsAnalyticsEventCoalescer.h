// Reports the first script injection and the first toolbar-button use of each extension
// within a period (a day unless set otherwise), so analytics counts extensions in use rather
// than every event. Periods run from the start of the timer, not from the first event.
//
// The report operations may be called from any thread; the delegate is called on the
// caller's thread, outside the lock. The reset timer fires on the queue that configured it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace outside::dispatch {
class Timer;
}
class KRTExtensionsAnalyticsEventCoalescer;

class KRTExtensionsAnalyticsEventCoalescerDelegate {
public:
    virtual ~KRTExtensionsAnalyticsEventCoalescerDelegate() = default;
    virtual void extensionAnalyticsEventCoalescerDidInjectScriptForExtensionWithIdentifier(KRTExtensionsAnalyticsEventCoalescer&,
                                                                                          const std::string&) {}
    virtual void extensionAnalyticsEventCoalescerDidInvokeToolbarButtonForExtensionWithIdentifier(KRTExtensionsAnalyticsEventCoalescer&,
                                                                                                 const std::string&) {}
    virtual void extensionAnalyticsEventCoalescerDidResetCachedExtensions(KRTExtensionsAnalyticsEventCoalescer&) {}
};

class KRTExtensionsAnalyticsEventCoalescer : public KRTExtensionsAnalyticsEventCoalescerDelegate,
                                             public std::enable_shared_from_this<KRTExtensionsAnalyticsEventCoalescer> {
public:
    static constexpr double kDefaultResetInterval = 86400;

    // Its own delegate, which reports each first event to the shared analytics logger.
    static std::shared_ptr<KRTExtensionsAnalyticsEventCoalescer> make();
    ~KRTExtensionsAnalyticsEventCoalescer() override;

    // True when this is the extension's first such event in the period (and it was reported).
    bool didInjectScriptForExtensionWithIdentifier(const std::optional<std::string>& identifier);
    bool didInvokeToolbarButtonForExtensionWithIdentifier(const std::optional<std::string>& identifier);

    double resetInterval() const { return resetInterval_; }
    // Starts a new period of `seconds` from now.
    void setResetInterval(double seconds);

    std::shared_ptr<KRTExtensionsAnalyticsEventCoalescerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KRTExtensionsAnalyticsEventCoalescerDelegate> delegate) { delegate_ = std::move(delegate); }

    void extensionAnalyticsEventCoalescerDidInjectScriptForExtensionWithIdentifier(KRTExtensionsAnalyticsEventCoalescer&,
                                                                                  const std::string& identifier) override;
    void extensionAnalyticsEventCoalescerDidInvokeToolbarButtonForExtensionWithIdentifier(KRTExtensionsAnalyticsEventCoalescer&,
                                                                                         const std::string& identifier) override;

    KRTExtensionsAnalyticsEventCoalescer() = default;

private:
    bool _insertFirst(std::set<std::string>& set, const std::string& identifier);
    void _configureResetTimer();
    void _reset();

    std::set<std::string> injectedScriptExtensions_;
    std::set<std::string> buttonInvokedExtensions_;
    std::mutex lock_;
    std::shared_ptr<outside::dispatch::Timer> resetTimer_;
    std::weak_ptr<KRTExtensionsAnalyticsEventCoalescerDelegate> delegate_;
    double resetInterval_ = kDefaultResetInterval;
};
