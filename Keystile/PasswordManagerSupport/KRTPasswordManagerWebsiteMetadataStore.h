// The website names the password manager found earlier, one entry per domain: the name (or
// none, when the last fetch found nothing) and when it was last refreshed; and what is known of
// the domain's change-password address: an address set by hand on internal installs, and
// whether the address was found reliable and when that was last checked. Kept in a SQLite
// file, "WebsiteMetadata.db" in the store's directory (<dataHome>/lumora/PasswordManager by
// default; folder 0700, file 0600).
//
// The same file keeps the verdicts of the saved accounts' website checks (passkey
// availability, change-password address reliability; KRTWebsiteVerdictStore), each in a table
// of its own keyed by the address the check asked, so that the agent's maintenance and the
// password manager read the same ones.
//
// Every call runs on the store's serial queue, in order; completions run there too. The verdict
// calls wait for their turn there, so they must not be made from the queue itself (from a
// completion). A store whose file cannot be opened answers nothing stored and fails every
// save. Queued work keeps the store alive; make it with std::make_shared.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTWebsiteVerdictStore.h"

class KRTSQLiteDatabase;
class KRTPasswordManagerWebsiteMetadataStore;

class KRTPasswordManagerWebsiteMetadataEntry {
public:
    // The store entries live in: the one in the default directory, or for tests one in a
    // directory of its own under the temporary directory (made when first written).
    static std::shared_ptr<KRTPasswordManagerWebsiteMetadataStore> store(bool forTesting);

    KRTPasswordManagerWebsiteMetadataEntry() = default;
    KRTPasswordManagerWebsiteMetadataEntry(std::optional<std::string> websiteName, std::optional<outside::Date> dateLastRefreshed)
        : websiteName_(std::move(websiteName)), dateLastRefreshed_(dateLastRefreshed) {}

    const std::optional<std::string>& websiteName() const { return websiteName_; }
    const std::optional<outside::Date>& websiteNameDateLastRefreshed() const { return dateLastRefreshed_; }
    // Records a newly fetched name (none: the fetch found nothing), refreshed now.
    void updateWebsiteName(std::optional<std::string> name);

    // The change-password address set by hand, which stands before any other.
    const std::optional<outside::URL>& debugChangePasswordURL() const { return debugChangePasswordURL_; }
    void setDebugChangePasswordURL(std::optional<outside::URL> url) { debugChangePasswordURL_ = std::move(url); }
    // When the reliability of the domain's change-password address was last checked; none:
    // never, or forgotten, so the next check asks the site again.
    const std::optional<outside::Date>& changePasswordURLReliabilityDateLastRefreshed() const { return reliabilityDateLastRefreshed_; }
    void setChangePasswordURLReliabilityDateLastRefreshed(std::optional<outside::Date> date) { reliabilityDateLastRefreshed_ = date; }
    bool hasReliableChangePasswordURL() const { return hasReliableChangePasswordURL_; }
    void setHasReliableChangePasswordURL(bool reliable) { hasReliableChangePasswordURL_ = reliable; }

private:
    std::optional<std::string> websiteName_;
    std::optional<outside::Date> dateLastRefreshed_;
    std::optional<outside::URL> debugChangePasswordURL_;
    std::optional<outside::Date> reliabilityDateLastRefreshed_;
    bool hasReliableChangePasswordURL_ = false;
};

class KRTPasswordManagerWebsiteMetadataStore final : public KRTWebsiteVerdictStore,
                                                     public std::enable_shared_from_this<KRTPasswordManagerWebsiteMetadataStore> {
public:
    using EntryPtr = std::shared_ptr<const KRTPasswordManagerWebsiteMetadataEntry>;

    // Empty: the default directory.
    explicit KRTPasswordManagerWebsiteMetadataStore(std::filesystem::path directory = {});
    ~KRTPasswordManagerWebsiteMetadataStore();
    KRTPasswordManagerWebsiteMetadataStore(const KRTPasswordManagerWebsiteMetadataStore&) = delete;
    KRTPasswordManagerWebsiteMetadataStore& operator=(const KRTPasswordManagerWebsiteMetadataStore&) = delete;

    static std::filesystem::path defaultDirectory();
    const std::filesystem::path& directory() const { return directory_; }

    void allMetadataWithCompletionHandler(std::function<void(std::map<std::string, EntryPtr>)> completion);
    // The stored entry, or a new empty one (never refreshed) for a domain without one.
    void metadataForDomain(std::string domain, std::function<void(EntryPtr)> completion);
    void saveMetadataEntry(KRTPasswordManagerWebsiteMetadataEntry entry, std::string domain, std::function<void(bool)> completion);
    void debug_deleteAllPersistedDataWithCompletionHandler(std::function<void(bool)> completion);

    std::map<std::string, KRTChangePasswordURLVerdict> changePasswordURLVerdicts() override;
    std::optional<KRTChangePasswordURLVerdict> changePasswordURLVerdict(const std::string& address) override;
    void keepChangePasswordURLVerdict(const std::string& address, const KRTChangePasswordURLVerdict& verdict) override;
    // The reliability fields of the domain's entry; the entry's name and hand-set address stay.
    std::optional<KRTChangePasswordURLVerdict> changePasswordURLVerdictOfDomain(const std::string& domain) override;
    void keepChangePasswordURLVerdictOfDomain(const std::string& domain, const KRTChangePasswordURLVerdict& verdict) override;
    std::map<std::string, KRTPasskeyAvailabilityVerdict> passkeyAvailabilityVerdicts() override;
    void keepPasskeyAvailabilityVerdict(const std::string& address, const KRTPasskeyAvailabilityVerdict& verdict) override;
    void dropChangePasswordURLVerdictsExcept(const std::set<std::string>& addresses) override;
    void dropPasskeyAvailabilityVerdictsExcept(const std::set<std::string>& addresses) override;

private:
    // On queue_: the open database, opened on first use (again after a failure).
    std::shared_ptr<KRTSQLiteDatabase> database();
    // Runs `work` with the open database on queue_ and waits for it; without a database it
    // does not run.
    void withDatabase(const std::function<void(const std::shared_ptr<KRTSQLiteDatabase>&)>& work);
    // On queue_: deletes the rows of `table` whose address is not among `addresses`.
    void dropRowsExcept(std::string_view table, const std::set<std::string>& addresses);

    const std::filesystem::path directory_;
    const outside::dispatch::QueuePtr queue_;
    std::shared_ptr<KRTSQLiteDatabase> database_;  // queue_ only
};
