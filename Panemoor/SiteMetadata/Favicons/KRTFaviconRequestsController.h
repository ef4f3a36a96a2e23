// Favicon requests for interface code, under tokens the caller chooses: a new request under a
// token replaces (and cancels) the token's earlier one, whose answers then never reach the
// caller. Each answer is handed over as an image and a flag that is true when no icon was found.
// Thread-safe; create with std::make_shared.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Outside/Imaging/Image.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"

class KRTSiteMetadataManager;
class KRTSiteMetadataRequest;

class KRTFaviconRequestsController : public std::enable_shared_from_this<KRTFaviconRequestsController> {
public:
    using Completion = std::function<void(outside::imaging::ImagePtr favicon, bool noIconFound)>;

    explicit KRTFaviconRequestsController(std::shared_ptr<KRTSiteMetadataManager> manager);
    ~KRTFaviconRequestsController();

    void registerRequestForURLString(const std::string& urlString, const std::string& token, Completion completion);
    void registerRequestForURLString(const std::string& urlString, const std::string& token, bool returnDefaultIconIfNoneAvailable,
                                     outside::imaging::Size iconSize, bool isURLTypedByUser, Completion completion);
    void registerOneTimeRequestForURLString(const std::string& urlString, const std::string& token, Completion completion);
    void registerOneTimeRequestForURLString(const std::string& urlString, const std::string& token, bool returnDefaultIconIfNoneAvailable,
                                            outside::imaging::Size iconSize, bool isURLTypedByUser, Completion completion);
    void registerRequestForDomain(const std::string& domain, const std::string& token, Completion completion);
    void registerOneTimeRequestForDomain(const std::string& domain, const std::string& token, Completion completion);
    void cancelAllRegistrationsWithCompletionHandler(std::function<void()> completionHandler);
    void cancelAllRegistrations() { cancelAllRegistrationsWithCompletionHandler(nullptr); }

    const std::shared_ptr<KRTSiteMetadataManager>& manager() const { return manager_; }
    KRTSiteMetadataRequestPriority priority() const;
    void setPriority(KRTSiteMetadataRequestPriority priority);
    outside::imaging::Size size() const;
    void setSize(outside::imaging::Size size);

private:
    void issueRequest(const std::shared_ptr<const KRTSiteMetadataRequest>& request, bool isOneTime, const std::string& token,
                      Completion completion);

    const std::shared_ptr<KRTSiteMetadataManager> manager_;
    // Recursive: the manager may answer from inside the registration that holds it.
    mutable std::recursive_mutex mutex_;
    // Guarded by mutex_: the live registration of each caller token.
    std::map<std::string, KRTSiteMetadataRequestToken> tokenToRequestToken_;
    KRTSiteMetadataRequestPriority priority_ = KRTSiteMetadataRequestPriority::Low;
    outside::imaging::Size size_{16, 16};
};
