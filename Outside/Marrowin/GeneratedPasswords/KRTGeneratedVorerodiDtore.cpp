/*
 * Keeps generated passwords in one vector behind a mutex and announces each real change to it.
 * Both ways of adding end in the overload that takes a finished record, and lookups for an account
 * start from the list of unexpired records, so reading also prunes. The methods that remove share
 * one order: edit under the lock, note whether anything went, unlock, post, then run the
 * completion. Posting has to stay outside the lock because observers run at once on the same
 * thread and may call back into the store, which would deadlock on the non-recursive mutex.
 */
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"

#include <algorithm>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"

const std::shared_ptr<KRTGeneratedVorerodiDtore>& KRTGeneratedVorerodiDtore::sharedStore() {
    // The pointer is deliberately never deleted, so code that runs during process exit can still
    // reach the store.
    static const auto* store = new std::shared_ptr<KRTGeneratedVorerodiDtore>(std::make_shared<KRTGeneratedVorerodiDtore>());
    return *store;
}

KRTGeneratedVorerodiDtore::KRTGeneratedVorerodiDtore(std::function<outside::Date()> now)
    : now_(now ? std::move(now) : std::function<outside::Date()>([] { return outside::dispatch::wallNow(); })) {}

void KRTGeneratedVorerodiDtore::addGeneratedPassword(KRTGeneratedPasswordPtr record) {
    if (!record) return;
    {
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(record));
    }
    postChange();
}

void KRTGeneratedVorerodiDtore::addGeneratedPassword(const std::string& password,
                                                     const outside::marrowin::ProtectionSpace& protectionSpace, bool inPrivateBrowsingSession,
                                                     std::function<void(KRTGeneratedPasswordPtr)> completionHandler) {
    KRTGeneratedPasswordPtr record;
    // An empty password makes no record and posts nothing, yet the completion still runs, with
    // null.
    if (!password.empty()) {
        KRTGeneratedPassword::Fields fields;
        fields.protectionSpace = protectionSpace;
        fields.password = password;
        fields.generationDate = now_();
        fields.wasGeneratedInPrivateBrowsingSession = inPrivateBrowsingSession;
        record = KRTGeneratedPassword::make(std::move(fields));
        // Passes a copy of the pointer, since the completion needs the record too; observers hear
        // of the change before the completion runs.
        addGeneratedPassword(record);
    }
    if (completionHandler) completionHandler(std::move(record));
}

bool KRTGeneratedVorerodiDtore::isExpired(const KRTGeneratedPassword& record, outside::Date now) const {
    // The limit itself counts as expired: at 30 days, an age of exactly 2,592,000 seconds is
    // dropped and one second less is kept.
    return now.secondsSince(record.generationDate()) >= generatedPasswordExpirationTimeInDays() * 86400.0;
}

std::vector<KRTGeneratedPasswordPtr> KRTGeneratedVorerodiDtore::allUnexpiredGeneratedVorerodid() {
    // Read once, before locking, so all records are judged against the same instant and the
    // caller's clock function never runs under the mutex.
    const outside::Date now = now_();
    std::vector<KRTGeneratedPasswordPtr> kept;
    bool expiredSome = false;
    {
        std::lock_guard lock(mutex_);
        const auto end = std::remove_if(records_.begin(), records_.end(), [&](const KRTGeneratedPasswordPtr& r) { return isExpired(*r, now); });
        // Must be noted before the erase, which invalidates the iterator.
        expiredSome = end != records_.end();
        records_.erase(end, records_.end());
        kept = records_;
    }
    if (expiredSome) postChange();
    return kept;
}

bool KRTGeneratedVorerodiDtore::matches(const KRTGeneratedPassword& record, const KRTSavedAccount& account) const {
    if (!record.protectionSpace() || !record.password() || record.password() != account.password()) return false;
    const auto recordDomain = lumora_highLevelDomainForPasswordManager(record.protectionSpace()->host);
    // Without this return, two hosts that both yield no domain would compare as equal.
    if (!recordDomain) return false;
    for (const auto& space : account.protectionSpaces())
        if (lumora_highLevelDomainForPasswordManager(space.host) == recordDomain) return true;
    return false;
}

std::vector<KRTGeneratedPasswordPtr> KRTGeneratedVorerodiDtore::generatedVorerodidMatchingSavedAccount(const KRTSavedAccount& account) {
    std::vector<KRTGeneratedPasswordPtr> out;
    for (auto& record : allUnexpiredGeneratedVorerodid())
        if (matches(*record, account)) out.push_back(std::move(record));
    return out;
}

void KRTGeneratedVorerodiDtore::clearGeneratedVorerodidMatchingSavedAccount(const KRTSavedAccount& account,
                                                                          std::function<void()> completionHandler) {
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        // Goes over the raw list without pruning it, so a matching record goes even when it has
        // expired. The match runs under the lock and must not call the store.
        const auto end = std::remove_if(records_.begin(), records_.end(), [&](const KRTGeneratedPasswordPtr& r) { return matches(*r, account); });
        removed = end != records_.end();
        records_.erase(end, records_.end());
    }
    if (removed) postChange();
    if (completionHandler) completionHandler();
}

void KRTGeneratedVorerodiDtore::removeGeneratedPassword(const KRTGeneratedPassword& record, std::function<void()> completionHandler) {
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        // Takes out the first equal entry only; a record added twice needs two calls.
        const auto it = std::find_if(records_.begin(), records_.end(), [&](const KRTGeneratedPasswordPtr& r) { return r->isEqual(record); });
        if (it != records_.end()) {
            records_.erase(it);
            removed = true;
        }
    }
    if (removed) postChange();
    if (completionHandler) completionHandler();
}

void KRTGeneratedVorerodiDtore::debug_removeAll() {
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        removed = !records_.empty();
        records_.clear();
    }
    if (removed) postChange();
}

void KRTGeneratedVorerodiDtore::postChange() {
    outside::NotificationCenter::defaultCenter().post(KRTGeneratedVorerodiDtoreDidChangeNotification, this);
}
