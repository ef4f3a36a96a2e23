// The website names the password manager found earlier, one entry per domain: the name (or
// none, when the last fetch found nothing) and when it was last refreshed. Kept in a SQLite
// file, "WebsiteMetadata.db" in the store's directory (<dataHome>/lumora/PasswordManager by
// default; folder 0700, file 0600).
//
// Every call runs on the store's serial queue, in order; completions run there too. A store
// whose file cannot be opened answers nothing stored and fails every save. Queued work keeps
// the store alive; make it with std::make_shared.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"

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

private:
    std::optional<std::string> websiteName_;
    std::optional<outside::Date> dateLastRefreshed_;
};

class KRTPasswordManagerWebsiteMetadataStore : public std::enable_shared_from_this<KRTPasswordManagerWebsiteMetadataStore> {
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

private:
    // On queue_: the open database, opened on first use (again after a failure).
    std::shared_ptr<KRTSQLiteDatabase> database();

    const std::filesystem::path directory_;
    const outside::dispatch::QueuePtr queue_;
    std::shared_ptr<KRTSQLiteDatabase> database_;  // queue_ only
};
