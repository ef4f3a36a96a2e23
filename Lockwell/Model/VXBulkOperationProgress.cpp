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
