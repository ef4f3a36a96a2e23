#include "Lockwell/Model/VXBulkOperationProgress.h"

#include "Outside/Base/UUID.h"

VXBulkOperationProgress::VXBulkOperationProgress(Operation operation, std::vector<VXAccount> accounts, Completion onCompletion)
    : id_(outside::UUID::random().uuidString()),
      operation_(operation),
      accounts_(std::move(accounts)),
      onCompletion_(std::move(onCompletion)) {}

void VXBulkOperationProgress::appendProcessed(const VXAccount& account) {
    auto list = accountsProcessed.get();
    list.push_back(account);
    accountsProcessed.set(std::move(list));
}

std::string VXBulkOperationProgress::Error::logDescription() const {
    const char* name = kind == Kind::moveAccountsFailed ? "moveAccountsFailed" : "recoverAccountsFailed";
    const std::size_t count = failedAccounts.size();
    return std::string(name) + ": " + std::to_string(count) + (count == 1 ? " account" : " accounts");
}
