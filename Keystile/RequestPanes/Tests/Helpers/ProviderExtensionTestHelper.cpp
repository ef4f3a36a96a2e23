// A provider extension for the tests: started by the host for one request, it answers a
// password request with the credential "ann"/"from-the-extension", or (LUMORA_TEST_PROVIDER
// "silent") never answers. It runs until it is asked to exit.
#include <cstdlib>
#include <cstring>

#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/RequestPanes/HZCredentialProviderExtensionContext.h"
#include "Outside/Dispatch/Queue.h"

namespace {

struct Provider : HZCredentialProviderViewController {
    bool silent = false;
    void provideCredentialWithoutUserInteractionForRequest(const std::shared_ptr<const HZCredentialRequest>&) override {
        if (silent) return;
        extensionContext()->completeRequestWithSelectedCredential(std::make_shared<HZPasswordCredential>("ann", "from-the-extension"),
                                                                  [](bool) {});
    }
};

}  // namespace

int main() {
    auto provider = std::make_shared<Provider>();
    const char* mode = std::getenv("LUMORA_TEST_PROVIDER");
    provider->silent = mode && std::strcmp(mode, "silent") == 0;
    auto context = HZCredentialProviderExtensionContext::makeForThisProcess(provider);
    if (!context) return 2;
    return outside::dispatch::runMain(true);
}
