/*
 * Holds the state of one run and derives its texts from two counts: the accounts processed so far
 * and the accounts given at the start. The run's owner drives it by appending accounts; appending
 * the last one neither sets isComplete nor calls the completion.
 */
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
    // Changes a copy and sets it back, so the change goes through the observable. Duplicates are
    // not looked for: an account appended twice counts twice.
    auto list = accountsProcessed.get();
    list.push_back(account);
    accountsProcessed.set(std::move(list));
}

std::string VXBulkOperationProgress::Error::logDescription() const {
    const char* name = kind == Kind::moveAccountsFailed ? "moveAccountsFailed" : "recoverAccountsFailed";
    const std::size_t count = failedAccounts.size();
    return std::string(name) + ": " + std::to_string(count) + (count == 1 ? " account" : " accounts");
}

namespace {

// Capped at the total: of 3 accounts, 0 processed gives 1, 2 gives 3, and 3 still gives 3; a total
// of 0 gives 0.
std::size_t numberBeingHandled(std::size_t processed, std::size_t total) { return processed < total ? processed + 1 : total; }

}  // namespace

std::size_t VXBulkOperationProgress::currentAccountNumber() const {
    return numberBeingHandled(accountsProcessed.get().size(), accounts_.size());
}

std::string VXBulkOperationProgress::title() const { return title(operation_); }

std::string VXBulkOperationProgress::title(Operation operation) {
    switch (operation) {
    case Operation::delete_:
        return VXLocalizedString("Deleting…");
    case Operation::move:
        return VXLocalizedString("Moving…");
    case Operation::recoverFromRecentlyDeleted:
        return VXLocalizedString("Recovering…");
    }
    // Reached only by a value that is no enumerator, as each named one returns above.
    return {};
}

std::string VXBulkOperationProgress::progressText() const { return progressText(accountsProcessed.get().size(), accounts_.size()); }

std::string VXBulkOperationProgress::progressText(std::size_t processed, std::size_t total) {
    const auto current = static_cast<std::uint64_t>(numberBeingHandled(processed, total));
    const std::initializer_list<outside::Value> numbers{outside::Value(current), outside::Value(static_cast<std::uint64_t>(total))};
    auto filled = outside::formatLocalized(VXLocalizedString("%lu of %lu"), numbers);
    // A translation that does not fit the numbers shows the English form rather than nothing.
    if (!filled.ok()) filled = outside::formatLocalized("%lu of %lu", numbers);
    // Empty only when the English form failed too.
    return filled.ok() ? std::move(filled).value() : std::string();
}
