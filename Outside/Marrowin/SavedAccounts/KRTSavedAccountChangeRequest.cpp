#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"

KRTSavedAccountChangeRequest::KRTSavedAccountChangeRequest(const KRTSavedAccountChangeRequest& other)
    : user(other.user),
      password(other.password),
      notesEntry(other.notesEntry),
      customTitle(other.customTitle),
      totpGenerator(other.totpGenerator),
      removesTOTPGenerators(other.removesTOTPGenerators),
      sites(other.sites),
      additionalSites(other.additionalSites),
      originalContributorParticipantID(other.originalContributorParticipantID),
      savedAccount_(other.savedAccount()) {}

KRTSavedAccountPtr KRTSavedAccountChangeRequest::savedAccount() const {
    std::lock_guard lock(mutex_);
    return savedAccount_;
}

void KRTSavedAccountChangeRequest::setSavedAccount(KRTSavedAccountPtr account) {
    std::lock_guard lock(mutex_);
    savedAccount_ = std::move(account);
}

bool KRTSavedAccountChangeRequest::hasChanges() const {
    auto account = savedAccount();
    if (!account) return false;
    auto differs = [](const std::optional<std::string>& wanted, const std::optional<std::string>& current) {
        return wanted && *wanted != current.value_or("");
    };
    if (differs(user, account->user()) || differs(password, account->password()) ||
        differs(notesEntry, account->notesEntry()) || differs(customTitle, account->customTitle())) {
        return true;
    }
    const auto& current = account->totpGenerators();
    if (totpGenerator && (current.size() != 1 || !(current.front() == *totpGenerator))) return true;
    if (!totpGenerator && removesTOTPGenerators && !current.empty()) return true;
    if (sites && *sites != account->sites()) return true;
    if (additionalSites && *additionalSites != account->additionalSites()) return true;
    if (originalContributorParticipantID &&
        *originalContributorParticipantID != account->originalContributorParticipantID().value_or("")) {
        return true;
    }
    return false;
}

std::string KRTSavedAccountChangeRequest::description() const {
    auto account = savedAccount();
    std::string out = "<KRTSavedAccountChangeRequest account=" + (account ? account->uniqueIdentifier() : std::string("none"));
    std::string fields;
    auto add = [&](bool present, const char* name) {
        if (!present) return;
        fields += fields.empty() ? "" : ",";
        fields += name;
    };
    add(user.has_value(), "user");
    add(password.has_value(), "password");
    add(notesEntry.has_value(), "notes");
    add(customTitle.has_value(), "customTitle");
    add(totpGenerator.has_value() || removesTOTPGenerators, "totpGenerator");
    add(sites.has_value(), "sites");
    add(additionalSites.has_value(), "additionalSites");
    add(originalContributorParticipantID.has_value(), "contributor");
    return out + " changes=" + (fields.empty() ? "none" : fields) + ">";
}
