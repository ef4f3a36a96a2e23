// What the tests of groups between people share: one person of a record server fixture, and a
// bounded wait for the saved-account store.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/SealedRecords/SharedGroups.h"
#include "Outside/Vaultring/Vaultring.h"

namespace outside::lockwell::testing {

// The account's address (by default "<account>@example.org") set on the server, the member key
// in a Vaultring of its own under "<fixture home>/<account>", over the given container. Null
// when either cannot be made.
inline std::shared_ptr<sealedrecords::SharedGroups> personOnServer(nimbra::testing::InProcessFixture& fx, const std::string& account,
                                                                   std::shared_ptr<QSContainer> container, std::string address = {}) {
    if (address.empty()) address = account + "@example.org";
    const auto home = fx.home.path() / account;
    if (!fx.server->setAccountEmail(account, address)) return nullptr;
    auto vaultring = vaultring::Vaultring::open({home / "vaultring", true});
    if (!vaultring) return nullptr;
    sealedrecords::SharedGroups::Options options;
    options.container = std::move(container);
    options.handle = address;
    options.keys = std::make_shared<sealedrecords::MemberKeyStore>(*vaultring, vaultring::CallerIdentity::currentProcess());
    options.usedNoncesFile = home / "used-invitations";
    return std::make_shared<sealedrecords::SharedGroups>(std::move(options));
}

// Waits for one of the store's completions, at most a minute.
template <typename T>
std::optional<T> awaitStore(const std::function<void(std::function<void(T)>)>& start) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    start([promise](T value) { promise->set_value(std::move(value)); });
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::nullopt;
    return future.get();
}

}  // namespace outside::lockwell::testing
