#include "Lockwell/Model/VXSignInWithZanticAccount.h"

std::optional<VXSignInWithZanticAccount> VXSignInWithZanticAccount::fromSavedAccount(const KRTSavedAccount& record) {
    const auto& signIn = record.signInWithZanticAccount();
    if (!signIn) return std::nullopt;
    VXSignInWithZanticAccount account;
    account.userID = signIn->userID;
    account.clientID = signIn->clientID;
    account.localizedAppName = signIn->serviceName;
    account.privateEmail = signIn->privateEmail;
    account.creationDate = record.creationDate();
    account.originalContributorParticipantID = record.originalContributorParticipantID();
    account.groupID = record.sharedGroupID();
    return account;
}
