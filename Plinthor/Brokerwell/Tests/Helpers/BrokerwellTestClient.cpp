// A client of the identity service for the two-process tests. The same program is built under
// several names, each with its own entitlement manifest, and the test's application registry
// says which app each name is. Prints one line per answer:
//   save|replace|remove <service> <user>   "ok" or "error <code>"
//   fetch <domain>...                       "<user> <service> <provider bundle>" per identity, sorted
//   state                                   "enabled=<0|1> incremental=<0|1>"
#include <algorithm>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "Plinthor/IdentityStore/XJBrokerwellProxy.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/XJPasswordCredentialIdentity.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string command = argv[1];
    auto proxy = XJBrokerwellProxy::make();
    using Write = std::pair<bool, std::optional<outside::Error>>;
    auto printWrite = [](const Write& w) {
        if (w.first) std::printf("ok\n");
        else std::printf("error %lld\n", static_cast<long long>(w.second ? w.second->code : -1));
    };
    if ((command == "save" || command == "replace" || command == "remove") && argc == 4) {
        auto identity = std::make_shared<XJPasswordCredentialIdentity>(argv[2], XJCredentialServiceIdentifierTypeDomain,
                                                                       std::nullopt, "record", argv[3], 0);
        std::promise<Write> done;
        auto completion = [&](bool ok, std::optional<outside::Error> e) { done.set_value(Write{ok, std::move(e)}); };
        if (command == "save") proxy->saveCredentialIdentities({identity}, completion);
        if (command == "replace") proxy->replaceCredentialIdentitiesWithIdentities({identity}, completion);
        if (command == "remove") proxy->removeCredentialIdentities({identity}, completion);
        printWrite(done.get_future().get());
    } else if (command == "fetch" && argc >= 3) {
        std::promise<XJBrokerwellProxy::IdentityList> done;
        proxy->fetchPasswordCredentialIdentitiesMatchingDomains(std::vector<std::string>(argv + 2, argv + argc),
                                                                [&](XJBrokerwellProxy::IdentityList l) { done.set_value(std::move(l)); });
        std::vector<std::string> lines;
        for (const auto& identity : done.get_future().get()) {
            auto owner = identity->externalProviderBundleID();
            lines.push_back(identity->user() + " " + identity->serviceIdentifier() + " " + owner.value_or("-"));
        }
        std::sort(lines.begin(), lines.end());
        for (const auto& line : lines) std::printf("%s\n", line.c_str());
    } else if (command == "state") {
        std::promise<std::shared_ptr<XJCredentialProviderExtensionState>> done;
        proxy->getCredentialProviderExtensionStateWithCompletion([&](auto s) { done.set_value(std::move(s)); });
        auto state = done.get_future().get();
        std::printf("enabled=%d incremental=%d\n", state->isEnabled() ? 1 : 0, state->supportsIncrementalUpdates() ? 1 : 0);
    } else {
        return 2;
    }
    proxy->invalidate();
    return 0;
}
