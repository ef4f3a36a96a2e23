// One bulk operation over accounts (delete, move, recover) as the interface follows it: the
// accounts asked for, those processed so far, whether it is complete, and a completion called
// once at the end. Observable; written on the main queue only.
//
// A move can be cancelled while it runs. The store then stops and moves every account it has
// already moved back where it was, so a cancelled move is all or nothing: the run ends with
// `moveCancelled`, whose failed accounts are those that could not be moved back (normally none).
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
        enum class Kind { moveAccountsFailed, recoverAccountsFailed, moveCancelled };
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
    void appendProcessed(const std::vector<VXAccount>& accounts);

    // Only a move can be cancelled; a cancel of any other run, or after the end, does nothing.
    bool canCancel() const { return operation_ == Operation::move; }
    void cancel();
    outside::Observable<bool> isCancelled{false};
    // After a cancel: the moved accounts taken back so far, and those the store could not take
    // back (they stay in the destination).
    outside::Observable<std::vector<VXAccount>> accountsMovedBack;
    outside::Observable<std::vector<VXAccount>> accountsNotMovedBack;
    // How many accounts the store has to take back, set when it starts doing so.
    outside::Observable<std::size_t> accountsToMoveBack{0};
    void appendMovedBack(const VXAccount& account, bool ok);
    void appendMovedBack(const std::vector<VXAccount>& movedBack, const std::vector<VXAccount>& notMovedBack);
    // What a cancelled run did, once it has ended: "No accounts were moved." or how many accounts
    // stayed moved; empty while the run goes on or when it was not cancelled.
    std::string cancellationOutcomeText() const;

    // The one-based number of the account being handled: one past those processed while some
    // remain, the number of accounts once all are (so 0 for a run over none).
    std::size_t currentAccountNumber() const;
    // "Deleting…", "Moving…" or "Recovering…", localised; "Cancelling…" once a move is cancelled.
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
