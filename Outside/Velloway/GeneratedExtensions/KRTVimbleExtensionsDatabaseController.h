// The store of generated extensions: the saved ones, kept in an index file beside their
// folders, and the one extension the controller has staged (created or opened, not yet saved).
//
// Layout of `directoryURL()`:
//     GeneratedExtensions.json      {"version": 1, "extensions": [record, ...]}
//     <name>-<4 hex digits>/        one folder per extension, written by the agents
// A record holds the extension's fields and its folder's name; a folder outside the directory
// is kept as an absolute path. The index is replaced atomically on every change, so a crash
// leaves the old or the new index. An index that cannot be read is reported and moved aside
// (GeneratedExtensions.json.unreadable), never written over, and the store starts empty.
//
// Thread-safe. Changes run in order on the store's serial queue; each completion runs there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"

class KRTVimbleExtensionsDatabaseController : public std::enable_shared_from_this<KRTVimbleExtensionsDatabaseController> {
public:
    static constexpr const char* kIndexFileName = "GeneratedExtensions.json";

    // The process-wide store, under the user's data directory ("Lumora/VimbleExtensions").
    static const std::shared_ptr<KRTVimbleExtensionsDatabaseController>& shared();
    // A store over `directory` (created when missing); made with std::make_shared.
    explicit KRTVimbleExtensionsDatabaseController(std::filesystem::path directory);

    // The folder under which generated extensions are written.
    const std::filesystem::path& directoryURL() const { return directory_; }

    // Held weakly: the staged extension lives as long as its controller keeps it.
    KRTVimbleExtensionPtr stagedExtension() const;
    void setStagedExtension(const KRTVimbleExtensionPtr& extension);

    // The generated extension made from `extension` (the same folder): a saved one, or the staged
    // one. Nothing for another extension.
    KRTVimbleExtensionPtr vimbleExtension(const std::shared_ptr<outside::webengine::WebExtension>& extension) const;
    // Whether `extension` is one of the saved extensions (not only staged).
    bool isSavedExtension(const std::shared_ptr<outside::webengine::WebExtension>& extension) const;
    // The saved extensions, in the order they were added.
    std::vector<KRTVimbleExtensionPtr> extensions() const;

    // Adds (or, for an id already saved, replaces) the extension and writes the index.
    void addExtension(KRTVimbleExtensionPtr extension, std::function<void()> completion = nullptr);
    // Writes the index with the extension's current fields and a new modified date; an
    // extension that is not saved is left unsaved.
    void updateExtension(KRTVimbleExtensionPtr extension, std::function<void()> completion = nullptr);
    // Removes the record and the extension's folder (only a folder inside `directoryURL()`).
    void deleteExtension(KRTVimbleExtensionPtr extension, std::function<void()> completion = nullptr);

private:
    void loadIfNeeded() const;
    outside::Status writeIndex() const;
    bool sameFolder(const KRTVimbleExtension& model, const outside::webengine::WebExtension& extension) const;

    const std::filesystem::path directory_;
    const outside::dispatch::QueuePtr queue_;
    // Guards the fields below.
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable std::vector<KRTVimbleExtensionPtr> saved_;
    std::weak_ptr<KRTVimbleExtension> staged_;
};
