// What saving a password credential would do: the store action, the site it would be saved
// for, the protection spaces it would cover and the saved account it would update. Reached as
// `HZPasswordCredential::SaveAction`.
//
// A plain value; any thread. The saved account is shared, never changed through it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Marrowin/SavedAccounts/ProtectionSpace.h"

class KRTSavedAccount;
// The foundation library's store action kind (Plinthor/AppCredentials/XJLumoraCredentialStore.h
// names its cases). Declared here by its fixed underlying type, so this header needs no more of
// that library; callers that set or test a case include the store's header.
enum XJLumoraCredentialStoreAction : std::int64_t;

struct HZPasswordCredentialSaveAction {
    XJLumoraCredentialStoreAction action = static_cast<XJLumoraCredentialStoreAction>(0);  // none
    std::optional<std::string> bestDomain;
    std::optional<std::vector<outside::marrowin::ProtectionSpace>> protectionSpaces;
    std::shared_ptr<const KRTSavedAccount> existingAccount;

    // Absent and empty protection spaces differ; accounts compare by their own equality.
    friend bool operator==(const HZPasswordCredentialSaveAction& a, const HZPasswordCredentialSaveAction& b);
};
