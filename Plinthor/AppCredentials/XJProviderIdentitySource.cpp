#include "Plinthor/AppCredentials/XJProviderIdentitySource.h"

#include "Plinthor/IdentityStore/XJBrokerwellProxy.h"

namespace {

class BrokerwellSource final : public XJProviderIdentitySource {
public:
    BrokerwellSource() : proxy_(XJBrokerwellProxy::make()) {}
    void fetchPasswordCredentialIdentitiesMatchingDomains(std::vector<std::string> d, FetchCompletion c) override {
        proxy_->fetchPasswordCredentialIdentitiesMatchingDomains(std::move(d), std::move(c));
    }
    void fetchAllCredentialIdentitiesMatchingDomains(std::vector<std::string> d, FetchCompletion c) override {
        proxy_->fetchAllCredentialIdentitiesMatchingDomains(std::move(d), std::move(c));
    }
    void fetchPasskeyCredentialIdentitiesMatchingDomains(std::vector<std::string> d, FetchCompletion c) override {
        proxy_->fetchPasskeyCredentialIdentitiesMatchingDomains(std::move(d), std::move(c));
    }
    void fetchAllPaskeyCredentialIdentitiesWithCompletion(FetchCompletion c) override {
        proxy_->fetchAllPaskeyCredentialIdentitiesWithCompletion(std::move(c));
    }
    void fetchOneTimeCodeCredentialIdentitiesMatchingDomains(std::vector<std::string> d, FetchCompletion c) override {
        proxy_->fetchOneTimeCodeCredentialIdentitiesMatchingDomains(std::move(d), std::move(c));
    }
    void invalidate() override { proxy_->invalidate(); }

private:
    std::shared_ptr<XJBrokerwellProxy> proxy_;
};

}  // namespace

std::shared_ptr<XJProviderIdentitySource> XJProviderIdentitySource::makeBrokerwellSource() {
    return std::make_shared<BrokerwellSource>();
}
