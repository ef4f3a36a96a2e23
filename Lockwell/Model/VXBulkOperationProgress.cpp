#include "Lockwell/Model/VXBulkOperationProgress.h"

#include <cstdint>

#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/LocalizedFormat.h"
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

void VXBulkOperationProgress::appendProcessed(const std::vector<VXAccount>& accounts) {
    if (accounts.empty()) return;
    auto list = accountsProcessed.get();
    list.insert(list.end(), accounts.begin(), accounts.end());
    accountsProcessed.set(std::move(list));
}

void VXBulkOperationProgress::cancel() {
    if (!canCancel() || isComplete.get() || isCancelled.get()) return;
    isCancelled.set(true);
}

void VXBulkOperationProgress::appendMovedBack(const VXAccount& account, bool ok) {
    auto& list = ok ? accountsMovedBack : accountsNotMovedBack;
    auto accounts = list.get();
    accounts.push_back(account);
    list.set(std::move(accounts));
}

void VXBulkOperationProgress::appendMovedBack(const std::vector<VXAccount>& movedBack, const std::vector<VXAccount>& notMovedBack) {
    for (auto [list, added] : {std::pair{&accountsMovedBack, &movedBack}, std::pair{&accountsNotMovedBack, &notMovedBack}}) {
        if (added->empty()) continue;
        auto accounts = list->get();
        accounts.insert(accounts.end(), added->begin(), added->end());
        list->set(std::move(accounts));
    }
}

std::string VXBulkOperationProgress::cancellationOutcomeText() const {
    if (!isCancelled.get() || !isComplete.get()) return {};
    const auto stayed = static_cast<std::uint64_t>(accountsNotMovedBack.get().size());
    if (stayed == 0) return VXLocalizedString("Moving was cancelled. No accounts were moved.");
    return VXLocalizedPluralString("Moving was cancelled. %lu accounts could not be moved back.", "%#@numberOfAccounts@",
                                   {{"numberOfAccounts", stayed, "Moving was cancelled. %lu account could not be moved back.",
                                     "Moving was cancelled. %lu accounts could not be moved back."}});
}

std::string VXBulkOperationProgress::Error::logDescription() const {
    const char* name = kind == Kind::moveAccountsFailed ? "moveAccountsFailed"
                       : kind == Kind::recoverAccountsFailed ? "recoverAccountsFailed"
                                                             : "moveCancelled";
    const std::size_t count = failedAccounts.size();
    return std::string(name) + ": " + std::to_string(count) + (count == 1 ? " account" : " accounts");
}

namespace {

std::size_t numberBeingHandled(std::size_t processed, std::size_t total) { return processed < total ? processed + 1 : total; }

}  // namespace

std::size_t VXBulkOperationProgress::currentAccountNumber() const {
    return numberBeingHandled(accountsProcessed.get().size(), accounts_.size());
}

std::string VXBulkOperationProgress::title() const {
    if (isCancelled.get()) return VXLocalizedString("Cancelling…");
    return title(operation_);
}

std::string VXBulkOperationProgress::title(Operation operation) {
    switch (operation) {
    case Operation::delete_:
        return VXLocalizedString("Deleting…");
    case Operation::move:
        return VXLocalizedString("Moving…");
    case Operation::recoverFromRecentlyDeleted:
        return VXLocalizedString("Recovering…");
    }
    return {};
}

std::string VXBulkOperationProgress::progressText() const { return progressText(accountsProcessed.get().size(), accounts_.size()); }

std::string VXBulkOperationProgress::progressText(std::size_t processed, std::size_t total) {
    const auto current = static_cast<std::uint64_t>(numberBeingHandled(processed, total));
    const std::initializer_list<outside::Value> numbers{outside::Value(current), outside::Value(static_cast<std::uint64_t>(total))};
    auto filled = outside::formatLocalized(VXLocalizedString("%lu of %lu"), numbers);
    // A translation that does not fit the numbers shows the English form rather than nothing.
    if (!filled.ok()) filled = outside::formatLocalized("%lu of %lu", numbers);
    return filled.ok() ? std::move(filled).value() : std::string();
}
