// A relay e-mail address (Maskmail) record of the user's cloud account for one website: the
// site, whether an address exists or could be made, and the address when there is one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class KRTMaskmailRecordState : std::int64_t {
    Exists = 0,                // the record carries the address
    CanCreate = 1,             // none yet; the account may create one
    CannotCreate = 2,          // none, and none can be made (also the vendor's own mail domain)
    NoPrimaryAccount = 3,
};

struct KRTMaskmailRecord {
    std::string domain;
    KRTMaskmailRecordState state = KRTMaskmailRecordState::NoPrimaryAccount;
    std::optional<std::string> privateEmailAddress;
};

// The state as the logs tell it.
inline const char* KRTMaskmailRecordStateStringForRecordState(KRTMaskmailRecordState state) {
    switch (state) {
    case KRTMaskmailRecordState::Exists: return "exists";
    case KRTMaskmailRecordState::CanCreate: return "can create";
    case KRTMaskmailRecordState::CannotCreate: return "cannot create";
    case KRTMaskmailRecordState::NoPrimaryAccount: return "no primary account";
    }
    return "unknown";
}
