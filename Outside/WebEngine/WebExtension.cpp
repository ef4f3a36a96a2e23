#include "Outside/WebEngine/WebExtension.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "Outside/Base/Coding.h"
#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/WebEngine/WebEngineError.h"

namespace outside::webengine {
namespace {

// A path inside the package: relative, no "..", no empty name, no NUL.
bool isPlainRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        auto part = path.substr(start, end - start);
        if (part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Opens `relative` beneath `directory`: the kernel refuses any step (a "..", an absolute link,
// a link whose target leaves the folder) that would resolve outside it. With `absent`, a path
// that names nothing leaves an invalid descriptor and sets it rather than making an error.
Result<OwnedFd> openBeneathFolder(int folder, const std::filesystem::path& directory, std::string_view relative,
                                  bool* absent = nullptr) {
    if (!isPlainRelativePath(relative))
        return makeWebEngineError(WebEngineError::InvalidArgument, "A resource path must stay inside the extension's folder");
    if (folder < 0) return posixError(EBADF, "open", directory);
    struct open_how how {};
    // Without waiting: a named pipe in the package is not a file to wait on (it is refused
    // as not regular); reads of a regular file never wait anyway.
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    std::string path(relative);
    long fd = ::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how);
    if (fd < 0) {
        if (errno == EXDEV)
            return makeWebEngineError(WebEngineError::InvalidArgument, "A resource path must stay inside the extension's folder");
        if (absent && errno == ENOENT) {
            *absent = true;
            return OwnedFd();
        }
        return posixError(errno, "openat2", directory / path);
    }
    return OwnedFd(static_cast<int>(fd));
}

OwnedFd openPackageFolder(const std::filesystem::path& directory) {
    return OwnedFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A regular file at `relative` inside the folder open as `folder`, which this process may read.
bool folderHoldsRegularFile(int folder, const std::filesystem::path& directory, std::string_view relative) {
    // A name of the folder itself (no "/" in it) is looked at without following a link: a
    // regular file there lies inside the folder, and whether it may be opened for reading is
    // asked as the open would ask it, so a package's files are checked with two calls rather
    // than an open, a stat and a close. Links and paths through subfolders are opened beneath
    // the folder, where the kernel refuses every step that leaves it.
    if (folder >= 0 && isPlainRelativePath(relative) && relative.find('/') == std::string_view::npos) {
        const std::string name(relative);
        struct stat entry {};
        if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (!S_ISLNK(entry.st_mode)) {
            return S_ISREG(entry.st_mode) && ::faccessat(folder, name.c_str(), R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
        }
    }
    auto fd = openBeneathFolder(folder, directory, relative);
    if (!fd) return false;
    struct stat info {};
    return ::fstat(fd->get(), &info) == 0 && S_ISREG(info.st_mode);
}

const std::string* stringAt(const Value::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : it->second.asString();
}

const Value::Dictionary* dictionaryAt(const Value::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : it->second.asDictionary();
}

const Value::Array* arrayAt(const Value::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : it->second.asArray();
}

// Reads an open regular file of `expectedBytes` (its size when opened) to its end, refusing
// more than `maxBytes`. A read that fills less than it asked for has met the end: a regular
// file is read whole or up to its end, so no further call is needed to see it.
Result<Data> readExtensionFile(int fd, std::size_t expectedBytes, std::size_t maxBytes) {
    Data bytes;
    // One byte past the size shows a file that grew since, which is then read on to its end.
    std::size_t want = std::min(expectedBytes, maxBytes) + 1;
    for (;;) {
        const std::size_t used = bytes.size();
        bytes.resize(used + want);
        ssize_t n = ::read(fd, bytes.data() + used, want);
        if (n < 0) {
            bytes.resize(used);
            if (errno == EINTR) continue;
            return posixError(errno, "read");
        }
        bytes.resize(used + static_cast<std::size_t>(n));
        if (bytes.size() > maxBytes) return posixError(EFBIG, "read");
        if (static_cast<std::size_t>(n) < want) return bytes;
        want = 16384;
    }
}

// The bytes of the regular file at `relative` inside the folder open as `folder`, at most
// `maxBytes`. With `absent`, no file at the path sets it and answers no bytes.
Result<Data> readFileBeneathFolder(int folder, const std::filesystem::path& directory, std::string_view relative, std::size_t maxBytes,
                                   bool* absent = nullptr) {
    auto fd = openBeneathFolder(folder, directory, relative, absent);
    if (!fd) return fd.error();
    if (absent && *absent) return Data();
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0) return posixError(errno, "fstat", directory / std::string(relative));
    if (!S_ISREG(info.st_mode)) return posixError(EISDIR, "read", directory / std::string(relative));
    if (static_cast<std::size_t>(info.st_size) > maxBytes) return posixError(EFBIG, "read", directory / std::string(relative));
    return readExtensionFile(fd->get(), static_cast<std::size_t>(info.st_size), maxBytes);
}

Error packageError(std::string description) { return makeWebEngineError(WebEngineError::InvalidArgument, std::move(description)); }

}  // namespace

WebExtension::WebExtension(std::filesystem::path directory, Value::Dictionary manifest, int folder)
    : directory_(std::move(directory)), manifest_(std::move(manifest)) {
    readRequests();
    if (!directory_.empty()) checkFiles(folder);
}

Result<std::shared_ptr<WebExtension>> WebExtension::make(const std::filesystem::path& resourceDirectory) {
    // The folder is opened once for the manifest and every check of the files it names.
    OwnedFd folder = openPackageFolder(resourceDirectory);
    if (!folder) return posixError(errno, "open", resourceDirectory);
    return make(resourceDirectory, folder);
}

Result<std::shared_ptr<WebExtension>> WebExtension::make(const std::filesystem::path& resourceDirectory, const OwnedFd& folder) {
    if (!folder) return posixError(EBADF, "open", resourceDirectory);
    auto bytes = readFileBeneathFolder(folder.get(), resourceDirectory, "manifest.json", kMaximumManifestBytes);
    if (!bytes) return bytes.error();
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto parsed = json::decode(text);
    if (!parsed) return parsed.error();
    if (!parsed->isDictionary()) return packageError("manifest.json is not a JSON object");
    return std::shared_ptr<WebExtension>(new WebExtension(resourceDirectory, std::move(*parsed->asDictionary()), folder.get()));
}

std::shared_ptr<WebExtension> WebExtension::make(Value::Dictionary manifest) {
    return std::shared_ptr<WebExtension>(new WebExtension({}, std::move(manifest), -1));
}

Result<Data> WebExtension::readFileInside(const std::filesystem::path& directory, std::string_view relativePath, std::size_t maxBytes) {
    const OwnedFd folder = openPackageFolder(directory);
    if (!folder) return posixError(errno, "open", directory);
    return readFileBeneathFolder(folder.get(), directory, relativePath, maxBytes);
}

Result<Data> WebExtension::readFileInside(const OwnedFd& folder, const std::filesystem::path& directory, std::string_view relativePath,
                                          std::size_t maxBytes) {
    if (!folder) return posixError(EBADF, "open", directory);
    return readFileBeneathFolder(folder.get(), directory, relativePath, maxBytes);
}

Result<std::optional<Data>> WebExtension::readFileInsideIfPresent(const OwnedFd& folder, const std::filesystem::path& directory,
                                                                  std::string_view relativePath, std::size_t maxBytes) {
    if (!folder) return posixError(EBADF, "open", directory);
    bool absent = false;
    auto bytes = readFileBeneathFolder(folder.get(), directory, relativePath, maxBytes, &absent);
    if (!bytes) return bytes.error();
    if (absent) return std::optional<Data>();
    return std::optional<Data>(std::move(*bytes));
}

Result<Data> WebExtension::readResource(std::string_view relativePath, std::size_t maxBytes) const {
    if (directory_.empty()) return makeWebEngineError(WebEngineError::InvalidArgument, "The extension has no files");
    return readFileInside(directory_, relativePath, maxBytes);
}

bool WebExtension::hasResource(std::string_view relativePath) const {
    if (directory_.empty() || !isPlainRelativePath(relativePath)) return false;
    OwnedFd folder = openPackageFolder(directory_);
    return folder && folderHoldsRegularFile(folder.get(), directory_, relativePath);
}

double WebExtension::manifestVersion() const {
    auto it = manifest_.find("manifest_version");
    if (it == manifest_.end()) return 0;
    return it->second.asDouble().value_or(it->second.asInt64() ? static_cast<double>(*it->second.asInt64()) : 0);
}

std::optional<std::string> WebExtension::version() const {
    if (auto s = stringAt(manifest_, "version")) return *s;
    return std::nullopt;
}

std::optional<std::string> WebExtension::displayName() const {
    if (auto s = stringAt(manifest_, "name")) return *s;
    return std::nullopt;
}

void WebExtension::readRequests() {
    const bool v3 = manifestVersion() >= 3;
    auto readList = [&](std::string_view key, std::set<std::string>& names, std::vector<WebExtensionMatchPatternPtr>& patterns,
                        bool patternsAllowed) {
        auto list = arrayAt(manifest_, key);
        if (!list) return;
        for (const auto& entry : *list) {
            auto text = entry.asString();
            if (!text) continue;
            const bool isPattern = text->find("://") != std::string::npos || *text == "<all_urls>";
            if (!isPattern) {
                names.insert(*text);
            } else if (patternsAllowed) {
                if (auto pattern = WebExtensionMatchPattern::shared(*text)) patterns.push_back(pattern);
                else errors_.push_back(packageError("\"" + std::string(key) + "\" holds an invalid pattern"));
            }
        }
    };
    std::set<std::string> ignored;
    readList("permissions", permissions_, patterns_, !v3);
    readList("optional_permissions", optionalPermissions_, optionalPatterns_, !v3);
    if (v3) {
        readList("host_permissions", ignored, patterns_, true);
        readList("optional_host_permissions", ignored, optionalPatterns_, true);
    }
    if (auto scripts = arrayAt(manifest_, "content_scripts")) {
        for (const auto& entry : *scripts) {
            auto script = entry.asDictionary();
            if (!script) continue;
            std::set<std::string> none;
            auto matches = arrayAt(*script, "matches");
            if (!matches) {
                errors_.push_back(packageError("A content script names no \"matches\""));
                continue;
            }
            for (const auto& m : *matches) {
                auto text = m.asString();
                auto pattern = text ? WebExtensionMatchPattern::shared(*text) : nullptr;
                if (!pattern) {
                    errors_.push_back(packageError("A content script holds an invalid pattern"));
                    continue;
                }
                injectedPatterns_.push_back(pattern);
                patterns_.push_back(pattern);
            }
        }
    }
    for (std::string_view key : {"name", "version"})
        if (!stringAt(manifest_, key)) errors_.push_back(packageError("The manifest has no \"" + std::string(key) + "\""));
}

void WebExtension::requireResource(int folder, const std::string& path, std::string_view purpose) {
    if (!folderHoldsRegularFile(folder, directory_, path)) errors_.push_back(packageError("The " + std::string(purpose) + " file is missing or outside the extension"));
}

void WebExtension::checkFiles(int folder) {
    // One open of the folder for every check: each file is still opened beneath it.
    if (auto scripts = arrayAt(manifest_, "content_scripts")) {
        for (const auto& entry : *scripts) {
            auto script = entry.asDictionary();
            if (!script) continue;
            for (std::string_view key : {"js", "css"})
                if (auto files = arrayAt(*script, key))
                    for (const auto& file : *files)
                        if (auto name = file.asString()) requireResource(folder, *name, "content script");
        }
    }
    if (auto background = dictionaryAt(manifest_, "background")) {
        if (auto worker = stringAt(*background, "service_worker")) requireResource(folder, *worker, "service worker");
        if (auto page = stringAt(*background, "page")) requireResource(folder, *page, "background page");
        if (auto files = arrayAt(*background, "scripts"))
            for (const auto& file : *files)
                if (auto name = file.asString()) requireResource(folder, *name, "background script");
    }
    if (auto page = newTabOverridePath()) requireResource(folder, *page, "new tab page");
    if (auto page = optionsPagePath()) requireResource(folder, *page, "options page");
    // Icons too: the engine refuses a package whose icon is missing.
    auto requireIcons = [&](const Value& icons) {
        if (auto path = icons.asString()) requireResource(folder, *path, "icon");
        if (auto sizes = icons.asDictionary())
            for (const auto& [size, file] : *sizes)
                if (auto path = file.asString()) requireResource(folder, *path, "icon");
    };
    if (auto it = manifest_.find("icons"); it != manifest_.end()) requireIcons(it->second);
    if (auto action = actionDictionary())
        if (auto it = action->find("default_icon"); it != action->end()) requireIcons(it->second);
}

bool WebExtension::hasBackgroundContent() const {
    auto background = dictionaryAt(manifest_, "background");
    return background && (stringAt(*background, "service_worker") || stringAt(*background, "page") || arrayAt(*background, "scripts"));
}

bool WebExtension::backgroundContentIsServiceWorker() const {
    auto background = dictionaryAt(manifest_, "background");
    return background && stringAt(*background, "service_worker");
}

bool WebExtension::backgroundContentIsPersistent() const {
    auto background = dictionaryAt(manifest_, "background");
    if (!background || manifestVersion() >= 3 || backgroundContentIsServiceWorker()) return false;
    auto it = background->find("persistent");
    return it == background->end() || it->second.asBool().value_or(true);
}

bool WebExtension::hasCommands() const {
    auto commands = dictionaryAt(manifest_, "commands");
    return commands && !commands->empty();
}

bool WebExtension::hasContentModificationRules() const {
    auto rules = dictionaryAt(manifest_, "declarative_net_request");
    if (!rules) return false;
    auto resources = rules->find("rule_resources");
    if (resources == rules->end() || !resources->second.asArray()) return false;
    for (const auto& resource : *resources->second.asArray()) {
        auto enabled = resource.find("enabled");
        if (enabled && enabled->asBool().value_or(false)) return true;
    }
    return false;
}

std::optional<std::string> WebExtension::newTabOverridePath() const {
    for (std::string_view key : {"chrome_url_overrides", "browser_url_overrides"})
        if (auto overrides = dictionaryAt(manifest_, key))
            if (auto page = stringAt(*overrides, "newtab")) return *page;
    return std::nullopt;
}

std::optional<std::string> WebExtension::optionsPagePath() const {
    if (auto ui = dictionaryAt(manifest_, "options_ui"))
        if (auto page = stringAt(*ui, "page")) return *page;
    if (auto page = stringAt(manifest_, "options_page")) return *page;
    return std::nullopt;
}

imaging::ImagePtr WebExtension::iconForSize(int size) const {
    auto it = manifest_.find("icons");
    return it == manifest_.end() ? nullptr : iconFromSetForSize(it->second, size);
}

imaging::ImagePtr WebExtension::iconFromSetForSize(const Value& iconSet, int size) const {
    if (size <= 0) return nullptr;
    const std::string* path = iconSet.asString();
    if (auto sizes = iconSet.asDictionary()) {
        // The smallest declared size that covers the square, else the largest: scaling down
        // keeps detail that scaling up would have to invent.
        long best = 0;
        for (const auto& [key, value] : *sizes) {
            auto file = value.asString();
            char* end = nullptr;
            long declared = std::strtol(key.c_str(), &end, 10);
            if (!file || end == key.c_str() || *end != '\0' || declared <= 0) continue;
            const bool covers = declared >= size;
            const bool bestCovers = best >= size;
            if (!path || (covers && (!bestCovers || declared < best)) || (!covers && !bestCovers && declared > best)) {
                best = declared;
                path = file;
            }
        }
    }
    if (!path) return nullptr;
    constexpr std::size_t kMaximumIconBytes = 8 << 20;
    auto bytes = readResource(*path, kMaximumIconBytes);
    if (!bytes) return nullptr;
    auto bitmap = imaging::decodeBitmap(*bytes);
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return nullptr;
    if (bitmap->width != size || bitmap->height != size) bitmap = imaging::unpremultiplied(imaging::drawScaled(*bitmap, size, size));
    return imaging::Image::withBitmap(std::move(*bitmap), imaging::Size{double(size), double(size)});
}

const Value::Dictionary* WebExtension::actionDictionary() const {
    if (auto action = dictionaryAt(manifest_, "action")) return action;
    return dictionaryAt(manifest_, "browser_action");
}

}  // namespace outside::webengine
