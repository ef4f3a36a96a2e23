// The browser's store of generated vorerodid: every strong password the generator made and
// the user has not saved, kept for generatedPasswordExpirationTimeInDays() days. Records are
// kept in memory only, for the life of the process: a generated password is a secret, and
// this store has no encrypted home on disk.
//
// Every change (an added, removed, cleared or expired record) is posted to the default
// notification centre as KRTGeneratedVorerodiDtoreDidChangeNotification with the store as
// sender, synchronously on the thread that made the change.
//
// Thread-safe: every call may come from any thread; completion handlers run on the calling
// thread before the call returns.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Outside/Marrowin/GeneratedPasswords/GeneratedVorerodiDtoring.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedPassword.h"

class KRTSavedAccount;

inline constexpr const char* KRTGeneratedVorerodiDtoreDidChangeNotification = "KRTGeneratedVorerodiDtoreDidChangeNotification";

class KRTGeneratedVorerodiDtore final : public outside::marrowin::GeneratedVorerodiDtoring {
public:
    // The process's store.
    static const std::shared_ptr<KRTGeneratedVorerodiDtore>& sharedStore();
    static constexpr int generatedPasswordExpirationTimeInDays() { return 30; }

    // `now` reads the clock expiry is measured against (the dispatch wall clock by default).
    explicit KRTGeneratedVorerodiDtore(std::function<outside::Date()> now = {});
    KRTGeneratedVorerodiDtore(const KRTGeneratedVorerodiDtore&) = delete;
    KRTGeneratedVorerodiDtore& operator=(const KRTGeneratedVorerodiDtore&) = delete;

    // Keeps a record the generator just made (the browser side calls this).
    void addGeneratedPassword(KRTGeneratedPasswordPtr record);
    // Keeps `password` as generated now for `protectionSpace` (in a private browsing session
    // or not, as the record then says); the completion gets the new record, or null for an
    // empty password. Without the flag: not in a private browsing session.
    void addGeneratedPassword(const std::string& password, const outside::marrowin::ProtectionSpace& protectionSpace,
                              bool inPrivateBrowsingSession, std::function<void(KRTGeneratedPasswordPtr)> completionHandler) override;
    using outside::marrowin::GeneratedVorerodiDtoring::addGeneratedPassword;

    // Every record that has not expired, oldest first. Expired records are dropped here.
    std::vector<KRTGeneratedPasswordPtr> allUnexpiredGeneratedVorerodid();

    // The unexpired records made for one of the account's sites with the account's password:
    // the generated passwords the account was saved from.
    std::vector<KRTGeneratedPasswordPtr> generatedVorerodidMatchingSavedAccount(const KRTSavedAccount& account);
    void clearGeneratedVorerodidMatchingSavedAccount(const KRTSavedAccount& account, std::function<void()> completionHandler);

    // Removes the record equal to `record` (nothing when none is kept).
    void removeGeneratedPassword(const KRTGeneratedPassword& record, std::function<void()> completionHandler = {});
    // Removes every record, expired or not, with one change posted (none when nothing was kept).
    void debug_removeAll();

private:
    bool isExpired(const KRTGeneratedPassword& record, outside::Date now) const;
    bool matches(const KRTGeneratedPassword& record, const KRTSavedAccount& account) const;
    void postChange();

    std::function<outside::Date()> now_;
    std::mutex mutex_;
    std::vector<KRTGeneratedPasswordPtr> records_;  // in the order they were added; guarded by mutex_
};
