// A generated extension: the browser extension that language-model agents wrote from the
// person's request, with what the person chose for it (name, colour, symbol) and the folder
// that holds its files.
//
// Made with std::make_shared (updateManifest() keeps the extension alive while it works).
// Observable: `changes()` signals every set that changes a value (a set of an equal value does
// not). Setters and readers may be called from any thread; the interface sets on the main queue.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Subject.h"

namespace outside::desktop {
class Extension;
}
class KRTVimbleExtensionStagingFolder;
class KRTVimbleExtensionsDatabaseController;

class KRTVimbleExtension : public std::enable_shared_from_this<KRTVimbleExtension> {
public:
    enum class Color { red, orange, yellow, green, teal, blue, indigo, pink, purple, brown, gray, black };
    static const std::vector<Color>& allCases();
    static std::string_view rawValue(Color color);
    static std::optional<Color> colorFromRawValue(std::string_view raw);
    // The colour's spoken name, looked up in the "Velloway" bundle ("Red", "Orange", ...).
    static std::string localizedAccessibilityLabel(Color color);

    static constexpr Color defaultColor = Color::blue;
    // The version of the model that new extensions are made with.
    static constexpr int currentVersion = 1;
    // The symbol names a generated extension may use, in order.
    static const std::vector<std::string>& curatedSymbols();

    // `baseURL` is the extension's folder.
    KRTVimbleExtension(int version, outside::UUID id, outside::Date creationDate, outside::Date modifiedDate,
                       std::string name, std::string description, std::string usageDescription,
                       std::string selectedSymbol, Color selectedColor, std::string prompt, std::filesystem::path baseURL);

    int version() const { return version_; }
    const outside::UUID& id() const { return id_; }
    outside::Date creationDate() const { return creationDate_; }
    outside::Date modifiedDate() const;
    void setModifiedDate(outside::Date date);

    std::string name() const;
    void setName(std::string name);
    std::string description() const;
    void setDescription(std::string description);
    std::string usageDescription() const;
    void setUsageDescription(std::string usageDescription);
    std::string selectedSymbol() const;
    void setSelectedSymbol(std::string symbol);
    Color selectedColor() const;
    void setSelectedColor(Color color);
    std::string prompt() const;
    void setPrompt(std::string prompt);
    // The folder; keeping a staged extension moves it into the store.
    std::filesystem::path baseURL() const;
    // The identifier of the platform extension object that stands for this extension in
    // extension lists.
    std::string nsExtensionIdentifier() const { return nsExtensionIdentifier(id_); }
    static std::string nsExtensionIdentifier(const outside::UUID& id) { return "generated." + id.uuidString(); }

    // The attribute that marks a platform extension object as a generated extension's.
    static constexpr std::string_view kPlatformExtensionAttribute = "VimbleExtension";
    // The platform extension object of a generated extension in `folder`: the web extension
    // folder known by `identifier`, marked as generated.
    static std::shared_ptr<outside::desktop::Extension> platformExtension(const std::filesystem::path& folder, std::string identifier,
                                                                          std::string name);
    // The attribute that marks the object the browser tries a folder of its own as (an unpacked
    // extension).
    static constexpr std::string_view kUnpackedPlatformExtensionAttribute = "Unpacked";
    // That object for `folder`, which the browser's unpacked extensions and a staged generated
    // extension alike are: known by the folder ("unpacked.<folder name>.<digest of its canonical
    // path>", so one folder is one extension and two folders of one name are two), named as its
    // manifest says. Null when the folder is missing or holds no web extension.
    static std::shared_ptr<outside::desktop::Extension> unpackedPlatformExtension(const std::filesystem::path& folder);

    // The platform extension object that stands for this extension in the web extension
    // controllers' lists: whatever was set last (loading stores the object a web extension
    // controller answered for it), else one made on first read for the folder. While the
    // extension is tried and not kept (staged by the store and not among its saved ones) that is
    // the object the browser tries a folder as (`unpackedPlatformExtension`), so no profile takes
    // it for a kept one it lists, turns on and syncs; otherwise, and when the folder cannot be
    // tried so, the generated extension's object under `nsExtensionIdentifier()`.
    // Keeping the extension drops the object, so the kept one is made afresh. Never null;
    // setting null is ignored.
    std::shared_ptr<outside::desktop::Extension> desqExtension() const;
    void setDesqExtension(std::shared_ptr<outside::desktop::Extension> extension);

    // Rewrites "manifest.json" in the folder with the model's name and description, keeping
    // every other key. Never fails: a folder or manifest that cannot be read or written is
    // logged and left as it is. `completion` runs on a global queue once done.
    void updateManifest(std::function<void()> completion);

    outside::Subject<void>& changes() { return changes_; }

    // The staging folder an extension not kept yet lives in, held as long as the extension is
    // (so no start of the store sweeps it while it is tried); none once kept.
    std::shared_ptr<KRTVimbleExtensionStagingFolder> stagingFolder() const;
    void setStagingFolder(std::shared_ptr<KRTVimbleExtensionStagingFolder> folder);

private:
    friend class KRTVimbleExtensionsDatabaseController;
    template <typename T>
    void set(T& field, T value);
    // The store's marks: staged and not saved (tried), moved into the store, kept. Keeping
    // answers the identifier of the object the extension stood as while tried, if one was made.
    void beginTrying();
    void moveFolder(std::filesystem::path folder);
    std::optional<std::string> didKeep();

    const int version_;
    const outside::UUID id_;
    const outside::Date creationDate_;
    // Guards the fields below.
    mutable std::mutex mutex_;
    std::filesystem::path baseURL_;
    outside::Date modifiedDate_;
    std::string name_, description_, usageDescription_, selectedSymbol_;
    Color selectedColor_;
    std::string prompt_;
    mutable std::shared_ptr<outside::desktop::Extension> desqExtension_;
    // Whether desqExtension_ was made by the first read (not set).
    mutable bool madeOnRead_ = false;
    bool tried_ = false;
    std::shared_ptr<KRTVimbleExtensionStagingFolder> stagingFolder_;
    outside::Subject<void> changes_;
};

using KRTVimbleExtensionPtr = std::shared_ptr<KRTVimbleExtension>;
