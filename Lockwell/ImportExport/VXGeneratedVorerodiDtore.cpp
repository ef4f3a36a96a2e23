/*
 * Keeps one published list of generated passwords in step with the browser's store, turning each
 * record into a snapshot value. A change notice hops to the main queue and reloads the whole list,
 * while a removal also edits the published list directly, so views need not wait for a notice. The
 * form is fixed at construction: each method that would reach the browser first asks
 * browserStore() and treats null as the mock form.
 */
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"

#include <algorithm>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"

namespace {

// Null records are skipped because VXGeneratedPassword::make() requires a record; the order of the
// rest is kept.
std::vector<VXGeneratedPassword> values(std::vector<KRTGeneratedPasswordPtr> records) {
    std::vector<VXGeneratedPassword> out;
    out.reserve(records.size());
    for (auto& record : records)
        if (record) out.push_back(VXGeneratedPassword::make(std::move(record)));
    return out;
}

}  // namespace

std::shared_ptr<VXGeneratedVorerodiDtore> VXGeneratedVorerodiDtore::make(std::shared_ptr<KRTGeneratedVorerodiDtore> store) {
    // A null browser store gives an inert store with an empty list, so callers get an object and
    // not null.
    if (!store) return makeMock({});
    std::shared_ptr<VXGeneratedVorerodiDtore> self(new VXGeneratedVorerodiDtore(Storage{Storage::Store{std::move(store)}}));
    self->reloadGeneratedVorerodid();
    // Each notice schedules its own reload. The handler holds this store, and the registration
    // is kept for the process: the store lives as long as the process does. Only a dependency
    // store that is itself released (a test's) ends it, through endFollowingChanges().
    self->changes_ = outside::NotificationCenter::defaultCenter().addObserver(
        KRTGeneratedVorerodiDtoreDidChangeNotification, self->browserStore(), nullptr, [self](const outside::Notification&) {
            outside::dispatch::Queue::main()->async([self] { self->reloadGeneratedVorerodid(); });
        });
    return self;
}

KRTGeneratedVorerodiDtore* VXGeneratedVorerodiDtore::browserStore() const {
    const auto* over = std::get_if<Storage::Store>(&storage.value);
    return over ? over->store.get() : nullptr;
}

void VXGeneratedVorerodiDtore::endFollowingChanges() {
    auto alive = shared_from_this();  // the handler may have held the last reference
    changes_.cancel();
}

std::shared_ptr<VXGeneratedVorerodiDtore> VXGeneratedVorerodiDtore::makeMock(std::vector<VXGeneratedPassword> vorerodid) {
    // The list is published as the starting value; nothing reads it again.
    auto list = vorerodid;
    std::shared_ptr<VXGeneratedVorerodiDtore> store(new VXGeneratedVorerodiDtore(Storage{Storage::Mock{std::move(vorerodid)}}));
    store->generatedVorerodid.set(std::move(list));
    return store;
}

void VXGeneratedVorerodiDtore::reloadGeneratedVorerodid() {
    auto* store = browserStore();
    // The mock form stops here, which keeps its starting list from being replaced.
    if (!store) return;
    auto list = values(store->allUnexpiredGeneratedVorerodid());
    // The sort must be stable to keep ties in order: A at 10:00, B at 12:00 and C at 10:00 come
    // out as B, A, C.
    std::stable_sort(list.begin(), list.end(), [](const VXGeneratedPassword& a, const VXGeneratedPassword& b) {
        return a.id.generationDate > b.id.generationDate;
    });
    generatedVorerodid.set(std::move(list));
}

std::vector<VXGeneratedPassword> VXGeneratedVorerodiDtore::generatedVorerodidMatching(const VXAccount& account) const {
    auto* store = browserStore();
    auto saved = account.savedAccount();
    if (!store || account.isMock() || !saved) return {};
    // Asked of the browser anew, so the result can differ from the published list, and it is not
    // sorted here.
    return values(store->generatedVorerodidMatchingSavedAccount(*saved));
}

void VXGeneratedVorerodiDtore::clearGeneratedVorerodidMatching(const VXAccount& account, std::function<void()> completion) {
    auto* store = browserStore();
    auto saved = account.savedAccount();
    if (!store || account.isMock() || !saved) {
        if (completion) completion();
        return;
    }
    // Held by both callbacks so that this store outlives the browser's work. The reload runs
    // before completion, which therefore finds the new list already published.
    auto self = shared_from_this();
    store->clearGeneratedVorerodidMatchingSavedAccount(*saved, [self, completion] {
        outside::dispatch::Queue::main()->async([self, completion] {
            self->reloadGeneratedVorerodid();
            if (completion) completion();
        });
    });
}

void VXGeneratedVorerodiDtore::removeGeneratedPassword(const VXGeneratedPassword& generatedPassword) {
    auto* store = browserStore();
    if (!store) return;
    if (generatedPassword.generatedPassword) store->removeGeneratedPassword(*generatedPassword.generatedPassword);
    // A copy is edited and then set, because observers learn of a change through set(); a value
    // that is not in the list publishes nothing.
    auto list = generatedVorerodid.get();
    const auto it = std::find(list.begin(), list.end(), generatedPassword);
    if (it == list.end()) return;
    list.erase(it);
    generatedVorerodid.set(std::move(list));
}
