#include "Panemoor/SiteMetadata/Favicons/KRTFaviconRequestsController.h"

#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconRequest.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"

KRTFaviconRequestsController::KRTFaviconRequestsController(std::shared_ptr<KRTSiteMetadataManager> manager)
    : manager_(std::move(manager)) {}

// A registration under way on another thread completes before the controller ends.
KRTFaviconRequestsController::~KRTFaviconRequestsController() { std::lock_guard lock(mutex_); }

KRTSiteMetadataRequestPriority KRTFaviconRequestsController::priority() const {
    std::lock_guard lock(mutex_);
    return priority_;
}
void KRTFaviconRequestsController::setPriority(KRTSiteMetadataRequestPriority priority) {
    std::lock_guard lock(mutex_);
    priority_ = priority;
}
outside::imaging::Size KRTFaviconRequestsController::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}
void KRTFaviconRequestsController::setSize(outside::imaging::Size size) {
    std::lock_guard lock(mutex_);
    size_ = size;
}

namespace {

std::shared_ptr<const KRTSiteMetadataRequest> faviconControllerPageRequest(const std::string& urlString, bool returnDefault,
                                                                           outside::imaging::Size iconSize, bool typed) {
    auto url = typed ? lumora_URLWithUserTypedString(urlString) : outside::URL::parse(urlString);
    return std::make_shared<KRTFaviconRequest>(std::move(url), iconSize, returnDefault ? 1 : 0, typed);
}

}  // namespace

void KRTFaviconRequestsController::registerRequestForURLString(const std::string& urlString, const std::string& token,
                                                               Completion completion) {
    registerRequestForURLString(urlString, token, true, size(), false, std::move(completion));
}

void KRTFaviconRequestsController::registerRequestForURLString(const std::string& urlString, const std::string& token,
                                                               bool returnDefaultIconIfNoneAvailable, outside::imaging::Size iconSize,
                                                               bool isURLTypedByUser, Completion completion) {
    issueRequest(faviconControllerPageRequest(urlString, returnDefaultIconIfNoneAvailable, iconSize, isURLTypedByUser), false, token,
                 std::move(completion));
}

void KRTFaviconRequestsController::registerOneTimeRequestForURLString(const std::string& urlString, const std::string& token,
                                                                      Completion completion) {
    registerOneTimeRequestForURLString(urlString, token, true, size(), false, std::move(completion));
}

void KRTFaviconRequestsController::registerOneTimeRequestForURLString(const std::string& urlString, const std::string& token,
                                                                      bool returnDefaultIconIfNoneAvailable,
                                                                      outside::imaging::Size iconSize, bool isURLTypedByUser,
                                                                      Completion completion) {
    issueRequest(faviconControllerPageRequest(urlString, returnDefaultIconIfNoneAvailable, iconSize, isURLTypedByUser), true, token,
                 std::move(completion));
}

void KRTFaviconRequestsController::registerRequestForDomain(const std::string& domain, const std::string& token, Completion completion) {
    issueRequest(KRTFaviconRequest::withDomain(domain, size(), 1), false, token, std::move(completion));
}

void KRTFaviconRequestsController::registerOneTimeRequestForDomain(const std::string& domain, const std::string& token,
                                                                   Completion completion) {
    issueRequest(KRTFaviconRequest::withDomain(domain, size(), 1), true, token, std::move(completion));
}

void KRTFaviconRequestsController::issueRequest(const std::shared_ptr<const KRTSiteMetadataRequest>& request, bool isOneTime,
                                                const std::string& token, Completion completion) {
    struct Registration {
        std::weak_ptr<_KRTSiteMetadataToken> slot;
        bool registered = false;
    };
    auto registration = std::make_shared<Registration>();
    std::weak_ptr<KRTFaviconRequestsController> weakSelf = weak_from_this();
    auto handler = [weakSelf, registration, isOneTime, token, completion](KRTSiteMetadataResponsePtr response) {
        auto self = weakSelf.lock();
        if (!self) return;
        auto favicon = std::dynamic_pointer_cast<const KRTFaviconResponse>(response);
        auto call = [&] {
            if (completion)
                completion(favicon ? favicon->favicon() : nullptr, !favicon || favicon->faviconType() == KRTFaviconResponse::faviconTypeNone);
        };
        bool deliver = false;
        {
            std::lock_guard lock(self->mutex_);
            if (!registration->registered) {
                deliver = true;
            } else if (auto requestToken = registration->slot.lock()) {
                auto found = self->tokenToRequestToken_.find(token);
                if (found != self->tokenToRequestToken_.end() && found->second == requestToken) {
                    deliver = true;
                    // A replaced registration never reaches the caller again.
                    if (isOneTime) self->tokenToRequestToken_.erase(found);
                }
            }
        }
        if (deliver) call();
    };
    std::lock_guard lock(mutex_);
    // The token's earlier registration (none when there is none) is cancelled first.
    KRTSiteMetadataRequestToken earlier;
    if (auto found = tokenToRequestToken_.find(token); found != tokenToRequestToken_.end()) {
        earlier = found->second;
        tokenToRequestToken_.erase(found);
    }
    manager_->cancelRequestWithToken(earlier);
    auto requestToken = isOneTime ? manager_->registerOneTimeRequest(request, priority_, handler)
                                  : manager_->registerRequest(request, priority_, handler);
    registration->registered = true;
    if (requestToken) {
        registration->slot = requestToken;
        tokenToRequestToken_[token] = requestToken;
    }
}

void KRTFaviconRequestsController::cancelAllRegistrationsWithCompletionHandler(std::function<void()> completionHandler) {
    std::vector<KRTSiteMetadataRequestToken> tokens;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [token, requestToken] : tokenToRequestToken_) tokens.push_back(requestToken);
        tokenToRequestToken_.clear();
    }
    manager_->cancelRequestsWithTokens(tokens, completionHandler ? completionHandler : [] {});
}
