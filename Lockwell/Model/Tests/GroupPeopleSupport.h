// One person of a record server fixture as the groups tests make them: the account's address
// "<account>@example.org" set on the server, the member key in a Vaultring of its own under
// "<fixture home>/<account>", over the given container. Null when either cannot be made.
#pragma once

#include <memory>
#include <string>

#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/SealedRecords/SharedGroups.h"
#include "Outside/Vaultring/Vaultring.h"

namespace outside::lockwell::testing {

inline std::shared_ptr<sealedrecords::SharedGroups> personOnServer(nimbra::testing::InProcessFixture& fx, const std::string& account,
                                                                   std::shared_ptr<QSContainer> container) {
    const std::string address = account + "@example.org";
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

}  // namespace outside::lockwell::testing
