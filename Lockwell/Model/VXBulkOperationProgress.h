// One bulk operation over accounts (delete, move, recover) as the interface follows it: the
// accounts asked for, those processed so far, whether it is complete, and a completion called
// once at the end. Observable; written on the main queue only. A run goes on to its end.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Dispatch/Observable.h"

class VXBulkOperationProgress {
public:
    enum class Operation { delete_, move, recoverFromRecentlyDeleted };
    struct Error {
        enum class Kind { moveAccountsFailed, recoverAccountsFailed };
        Kind kind;
        std::vector<VXAccount> failedAccounts;
        // For logs: the kind and how many accounts failed, never which
        // ("recoverAccountsFailed: 2 accounts").
        std::string logDescription() const;
        friend bool operator==(const Error&, const Error&) = default;
    };
    using Completion = std::function<void(const std::optional<Error>&)>;

    VXBulkOperationProgress(Operation operation, std::vector<VXAccount> accounts, Completion onCompletion);

    const std::string& id() const { return id_; }
    Operation operation() const { return operation_; }
    const std::vector<VXAccount>& accounts() const { return accounts_; }
    const Completion& onCompletion() const { return onCompletion_; }

    outside::Observable<bool> isComplete{false};
    outside::Observable<std::vector<VXAccount>> accountsProcessed;

    void appendProcessed(const VXAccount& account);

    // The one-based number of the account being handled: one past those processed while some
    // remain, the number of accounts once all are (so 0 for a run over none).
    std::size_t currentAccountNumber() const;
    // "Deleting…", "Moving…" or "Recovering…", localised.
    std::string title() const;
    static std::string title(Operation operation);
    // "<current> of <number of accounts>" through the locale's number formatting ("3 of 10").
    std::string progressText() const;
    static std::string progressText(std::size_t processed, std::size_t total);

private:
    std::string id_;
    Operation operation_;
    std::vector<VXAccount> accounts_;
    Completion onCompletion_;
};

using VXBulkOperationProgressPtr = std::shared_ptr<VXBulkOperationProgress>;
