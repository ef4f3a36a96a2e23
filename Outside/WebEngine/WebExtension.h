// The engine's web extension: one unpacked package (a folder with manifest.json and its
// resources), its manifest read and checked, and what it asks for. Its files are read only
// inside its folder: a path with "..", an absolute path, or a link that leads out of the
// folder is refused.
//
// Immutable once made. Thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Value.h"
#include "Outside/Imaging/Image.h"
#include "Outside/WebEngine/WebExtensionMatchPattern.h"

namespace outside::webengine {

class WebExtension {
public:
    static constexpr std::size_t kMaximumManifestBytes = 1 << 20;

    // Reads "manifest.json" of `resourceDirectory`. Fails when the folder or its manifest cannot
    // be read or the manifest is not a JSON object.
    static Result<std::shared_ptr<WebExtension>> make(const std::filesystem::path& resourceDirectory);
    // The same for the folder the caller has open already as `folder` (O_DIRECTORY), named
    // `resourceDirectory`; the caller keeps the descriptor.
    static Result<std::shared_ptr<WebExtension>> make(const std::filesystem::path& resourceDirectory, const OwnedFd& folder);
    // A package with no files, made from a manifest.
    static std::shared_ptr<WebExtension> make(Value::Dictionary manifest);

    // Reads the file at `relativePath` inside `directory`, refusing any path that would leave
    // it ("..", an absolute path, a link pointing out) and files over `maxBytes`.
    static Result<Data> readFileInside(const std::filesystem::path& directory, std::string_view relativePath, std::size_t maxBytes);
    // The same inside the folder the caller has open already as `folder` (O_DIRECTORY), named
    // `directory` in errors.
    static Result<Data> readFileInside(const OwnedFd& folder, const std::filesystem::path& directory, std::string_view relativePath,
                                       std::size_t maxBytes);
    // The same for a file the package may leave out: nothing (and no error made) when there is
    // no file at that path, with every check of readFileInside() on one that is there.
    static Result<std::optional<Data>> readFileInsideIfPresent(const OwnedFd& folder, const std::filesystem::path& directory,
                                                               std::string_view relativePath, std::size_t maxBytes);
    // Reads a file of the package by its path relative to the folder.
    Result<Data> readResource(std::string_view relativePath, std::size_t maxBytes) const;
    bool hasResource(std::string_view relativePath) const;

    const std::filesystem::path& resourceDirectory() const { return directory_; }
    const Value::Dictionary& manifest() const { return manifest_; }
    // "manifest_version" as a number; 0 when missing or not a number.
    double manifestVersion() const;
    bool supportsManifestVersion(double version) const { return manifestVersion() >= version; }
    std::optional<std::string> version() const;
    std::optional<std::string> displayName() const;

    // Named permissions ("tabs", "storage", ...): required and optional.
    const std::set<std::string>& requestedPermissions() const { return permissions_; }
    const std::set<std::string>& optionalPermissions() const { return optionalPermissions_; }
    // Host patterns the extension asks for, with its content scripts' patterns; and the
    // optional ones.
    const std::vector<WebExtensionMatchPatternPtr>& requestedPermissionMatchPatterns() const { return patterns_; }
    const std::vector<WebExtensionMatchPatternPtr>& optionalPermissionMatchPatterns() const { return optionalPatterns_; }
    // Patterns of the content scripts alone.
    const std::vector<WebExtensionMatchPatternPtr>& injectedContentMatchPatterns() const { return injectedPatterns_; }

    bool hasBackgroundContent() const;
    bool backgroundContentIsServiceWorker() const;
    bool backgroundContentIsPersistent() const;
    bool hasCommands() const;
    // Request rules that change content: a rule set of "declarative_net_request" that is on.
    bool hasContentModificationRules() const;
    // The new tab page and options page the manifest names (relative paths), when any.
    std::optional<std::string> newTabOverridePath() const;
    std::optional<std::string> optionsPagePath() const;

    // The manifest's icon ("icons") for a square of `size` pixels: the smallest declared size
    // that is at least as large (else the largest), read inside the folder, decoded and scaled.
    // None when the manifest declares none or the file cannot be read or decoded.
    imaging::ImagePtr iconForSize(int size) const;
    // The same from an icon set of the manifest: a path, or a dictionary of sizes to paths.
    imaging::ImagePtr iconFromSetForSize(const Value& iconSet, int size) const;
    // The toolbar action of the manifest ("action", else "browser_action"); none without one.
    const Value::Dictionary* actionDictionary() const;

    // What is wrong with the package: unknown patterns, files the manifest names that are
    // missing or outside the folder, missing required keys. An extension with errors still
    // exists; the caller decides whether it may load.
    const std::vector<Error>& errors() const { return errors_; }

private:
    // `folder`: the package's folder, open (-1 for a package without files, or one whose
    // folder could not be opened, whose files then all count as missing).
    WebExtension(std::filesystem::path directory, Value::Dictionary manifest, int folder);
    void readRequests();
    void checkFiles(int folder);
    // `folder` is the package's folder, opened once for all the checks (-1 when it could not be).
    void requireResource(int folder, const std::string& path, std::string_view purpose);

    std::filesystem::path directory_;  // empty for a package made from a manifest
    Value::Dictionary manifest_;
    std::set<std::string> permissions_;
    std::set<std::string> optionalPermissions_;
    std::vector<WebExtensionMatchPatternPtr> patterns_;
    std::vector<WebExtensionMatchPatternPtr> optionalPatterns_;
    std::vector<WebExtensionMatchPatternPtr> injectedPatterns_;
    std::vector<Error> errors_;
};

using WebExtensionPtr = std::shared_ptr<WebExtension>;

}  // namespace outside::webengine
