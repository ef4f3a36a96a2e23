// The page context manager that tab clustering and resume browsing share, and the tunable
// configuration of page contexts.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Velloway/PageContext/KRTPageContext.h"

namespace outside {
class Defaults;
}

class KRTPageContextManager;

class KRTPageContextManagerDelegate {
public:
    virtual ~KRTPageContextManagerDelegate() = default;
    // The pages whose contexts go into an internal problem report; none by default.
    virtual std::vector<std::shared_ptr<KRTPageContext>> contextManagerPreparePagesForTapToSnagboard(KRTPageContextManager& manager,
                                                                                                   const std::optional<std::string>& profileIdentifier) {
        (void)manager;
        (void)profileIdentifier;
        return {};
    }
};

class KRTPageContextManager {
public:
    // Receives the pages of a problem report once they are gathered.
    using ReportHandler = std::function<void(std::vector<std::shared_ptr<KRTPageContext>>)>;

    // The one manager of resume browsing; never null.
    static std::shared_ptr<KRTPageContextManager> resumeBrowsingManager();
    KRTPageContextManager() = default;

    void setDelegate(std::weak_ptr<KRTPageContextManagerDelegate> delegate);
    std::shared_ptr<KRTPageContextManagerDelegate> delegate() const;
    // The profile a report is gathered for (none: the delegate decides).
    void setProfileIdentifier(std::optional<std::string> profileIdentifier);
    void setReportHandler(ReportHandler handler);

    // Starts an internal problem report: asks the delegate for its pages and hands them to the
    // report handler (nothing without a handler or delegate).
    void tapToSnagboard();

    // The page contexts of the tabs its cluster manager clusters, in tab order (set with the
    // manager's tabs).
    void setPageContexts(std::vector<std::shared_ptr<KRTPageContext>> contexts);
    std::vector<std::shared_ptr<KRTPageContext>> pageContexts() const;
    // Those page contexts as comma-separated text: a header line "url,title,topic,embeddingExemption",
    // then one line a page (its URL, title, topic name or nothing, and exemption text).
    std::string pageContextsAsCSV() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<KRTPageContext>> pageContexts_;
    std::weak_ptr<KRTPageContextManagerDelegate> delegate_;
    std::optional<std::string> profileIdentifier_;
    ReportHandler reportHandler_;
};

// One field of comma-separated text: quoted, with its quotes doubled, when it holds a comma, a
// quote or a line break.
std::string KRTCSVField(const std::string& text);

// How page contexts are made and grouped: the longest text taken from a page for its
// embedding, and the distance within which pages form a group (tunable, saved).
class KRTPageContextConfiguration {
public:
    std::size_t maxContextLengthForEmbedding = 2000;

    // Saved under this key of the standard defaults.
    static constexpr const char* kMaximumDistanceKey = "KRTPageContextConfigurationMaximumDistance";
    static constexpr double kDefaultMaximumDistance = 1.3;

    // The process's configuration, read from the standard defaults at first use.
    static KRTPageContextConfiguration& defaultConfiguration();

    explicit KRTPageContextConfiguration(double maximumDistance = kDefaultMaximumDistance) : maximumDistance_(maximumDistance) {}
    double maximumDistance() const;
    void setMaximumDistance(double distance);
    void saveToUserDefaults();
    void saveToUserDefaults(outside::Defaults& defaults);

private:
    mutable std::mutex mutex_;
    double maximumDistance_;
};
