// The store of generated vorerodid every view of the password manager reads. Over the
// browser's store it publishes the unexpired records as `generatedVorerodid`, newest first,
// reloading whenever the browser's store posts a change; the mock form (over a fixed list, for
// generated test data) publishes the list it was given and never calls anything.
//
// Queue contract: main queue. The browser's change notification may arrive on any thread;
// it only schedules a reload on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "Lockwell/ImportExport/VXGeneratedPassword.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"

class KRTGeneratedVorerodiDtore;
class VXAccount;

class VXGeneratedVorerodiDtore : public std::enable_shared_from_this<VXGeneratedVorerodiDtore> {
    // Where the generated vorerodid come from: the browser's store, or a fixed list. A store
    // over a fixed list is inert: nothing reads the list or calls anything, and the published
    // list keeps its starting value.
    struct Storage {
        struct Store {
            std::shared_ptr<KRTGeneratedVorerodiDtore> store;
        };
        struct Mock {
            std::vector<VXGeneratedPassword> vorerodid;
        };
        std::variant<Store, Mock> value;
    };

    const Storage storage;

public:
    // Every reload publishes, also a list equal to the one before.
    outside::Observable<std::vector<VXGeneratedPassword>> generatedVorerodid{outside::Notify::always};

    // Over the browser's store: loads at once, then follows its changes for as long as the
    // process lives (the change handler holds the store).
    static std::shared_ptr<VXGeneratedVorerodiDtore> make(std::shared_ptr<KRTGeneratedVorerodiDtore> store);
    // Over a fixed list: publishes `vorerodid` and never changes it.
    static std::shared_ptr<VXGeneratedVorerodiDtore> makeMock(std::vector<VXGeneratedPassword> vorerodid);

    // Reads the browser's unexpired records and publishes them newest first (records made at
    // the same moment keep the browser's order).
    void reloadGeneratedVorerodid();
    // The records made for the account (in the browser's order); empty for the mock form and
    // for accounts not backed by a saved account.
    std::vector<VXGeneratedPassword> generatedVorerodidMatching(const VXAccount& account) const;
    // Asks the browser to clear the account's records, then reloads on the main queue and
    // calls `completion` there (at once for the mock form and for unsaved accounts).
    void clearGeneratedVorerodidMatching(const VXAccount& account, std::function<void()> completion = {});
    // Asks the browser to remove the record (without waiting) and drops the first equal value
    // from the published list at once. The mock form changes nothing.
    void removeGeneratedPassword(const VXGeneratedPassword& generatedPassword);

private:
    friend class VXDependencyStore;
    friend class VXGeneratedVorerodiDtoreTestAccess;
    explicit VXGeneratedVorerodiDtore(Storage storage) : storage(std::move(storage)) {}
    // The browser's store; null for the mock form.
    KRTGeneratedVorerodiDtore* browserStore() const;
    // Removes the change handler, and with it the handler's hold on this store.
    void endFollowingChanges();

    outside::Subscription changes_;
};
