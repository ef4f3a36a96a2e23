/*
 * Checks file paths, folder size and file content for an extension's folder, and returns an error
 * value for the first rule broken. validatedFileURL and resolveFilePath share resolvedInside and
 * differ only in how they report an item that is not a regular file. The path, size and content
 * checks do not call one another, so passing one says nothing about the others. The path and size
 * checks read the disk as it is at the time of the call, and nothing here writes to it.
 */
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsFileChecks.h"

#include <algorithm>
#include <cctype>

#include "Outside/Base/AsciiCase.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsTools.h"

namespace fs = std::filesystem;
using KRTAgentTools::ForbiddenPattern;

namespace KRTVimbleExtensionsTools {

namespace {

// The path without a trailing separator ("/a/ext/" -> "/a/ext"); the root stays "/".
std::string withoutTrailingSeparator(const fs::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Whether a component of `resolved` below `base` exists as a symbolic link.
bool passesThroughLink(const fs::path& base, const fs::path& resolved) {
    // For base "/a/ext" and resolved "/a/ext/img/x.png" the loop looks at "/a/ext/img" and then at
    // "/a/ext/img/x.png". The base itself is not looked at, so a folder that is itself a link is
    // accepted.
    fs::path relative = fs::path(withoutTrailingSeparator(resolved)).lexically_relative(withoutTrailingSeparator(base));
    fs::path at = withoutTrailingSeparator(base);
    for (const auto& part : relative) {
        if (part.empty() || part == ".") continue;
        at /= part;
        std::error_code error;
        // symlink_status describes the link itself; status would follow it and report the target's
        // type.
        auto status = fs::symlink_status(at, error);
        if (error || status.type() == fs::file_type::not_found) return false;  // nothing below exists yet
        if (status.type() == fs::file_type::symlink) return true;
    }
    return false;
}

}  // namespace

const std::map<std::string, std::vector<ForbiddenContentRule>, std::less<>>& forbiddenContentRules() {
    // Keys are lower case and without the dot, the form in which validateFileContent looks them
    // up. A file type with no entry here gets only the licence check.
    static const std::map<std::string, std::vector<ForbiddenContentRule>, std::less<>> rules = {
        {"js",
         {
             {{ForbiddenPattern::string("const browser = require("), ForbiddenPattern::string("import * as browser"),
               ForbiddenPattern::string("import browser from"), ForbiddenPattern::string("import browser,"),
               ForbiddenPattern::custom("\\bfrom\\s+['\"](?:browser|webextension-polyfill)['\"]", "from 'browser'"),
               ForbiddenPattern::custom("\\bimport\\s*\\{[^}]*\\bbrowser\\b", "import { browser }")},
              "JavaScript files must not import the `browser` object. Lumora provides it globally as a namespace."},
             {{ForbiddenPattern::methodCall("console.log"), ForbiddenPattern::methodCall("console.info"),
               ForbiddenPattern::methodCall("console.debug")},
              "JavaScript files should not use console methods for end-user communication. Console output is not visible to users."},
         }},
    };
    return rules;
}

const std::vector<std::string>& licenceMarkers() {
    // Both sides are lowercased before comparing, so the spelling here matters only for the error
    // text, which quotes the marker as written.
    static const std::vector<std::string> markers = {"Copyright (c)",     "(MIT License)", "(Apache License",
                                                     "(BSD License",      "@license",      "Licensed under the MIT",
                                                     "Licensed under the Apache"};
    return markers;
}

const Velloway::RegularExpression& unsafeFilePrefixPattern() {
    // Anchored at the start, so it suits a bare file name: in "lib/unsafe-x.js" the prefix does
    // not come first.
    static const auto pattern = Velloway::RegularExpression::constant("^unsafe-", {true});
    return pattern;
}

const Velloway::RegularExpression& unsafeDataFilePattern() {
    static const auto pattern = Velloway::RegularExpression::constant("^unsafe-data\\.json$", {true});
    return pattern;
}

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only "%" followed by two hex digits counts as an escape: "a%2Fb.js" is refused, "100%.txt" is
// accepted. A colon is refused only when all before it could be a scheme, so "a:b.js" fails while
// "img/a:b.png" passes, since "/" cannot be part of a scheme.
bool isPlainPath(std::string_view path) {
    if (path.find('\\') != std::string_view::npos) return false;
    for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1))
        if (at + 2 < path.size() && isHexDigit(path[at + 1]) && isHexDigit(path[at + 2])) return false;
    // A scheme: letters, digits, "+", "-" or "." after a first letter, then ":".
    const auto colon = path.find(':');
    if (colon == std::string_view::npos || colon == 0) return true;
    const auto scheme = path.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return true;
    return !std::all_of(scheme.begin(), scheme.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; });
}

// How an item that exists but is not a regular file is refused.
enum class NotRegular { asAccessFailure, asItself };

outside::Result<fs::path> resolvedInside(std::string_view path, const fs::path& directory, bool requireExistingFile, NotRegular notRegular) {
    // A path that ends in a separator has an empty filename: "/a/ext/" passes, "/a/ext" is
    // refused.
    if (directory.empty() || !directory.filename().empty()) return ValidationError::baseURLNotDirectory().toError();
    // Joining an absolute path would discard the base, so it is refused before the join, even if
    // it points into the folder.
    if (!path.empty() && path.front() == '/') return ValidationError::absolutePathNotAllowed().toError();
    // A NUL would cut the path short where the system reads it.
    if (path.find('\0') != std::string_view::npos) return ValidationError::pathEscapesDirectory().toError();
    // Names only: a URL's scheme, a backslash or a percent escape would be kept as literal
    // folder names, never read as what they stand for.
    if (!isPlainPath(path)) return ValidationError::notPlainPath().toError();

    fs::path base = directory.lexically_normal();
    // Normalizing resolves ".." before the comparison: under "/a/ext/", "img/../x.js" becomes
    // "/a/ext/x.js" and stays inside, while "../x.js" becomes "/a/x.js" and is refused.
    fs::path resolved = (base / fs::path(std::string(path))).lexically_normal();
    std::string baseText = withoutTrailingSeparator(base), resolvedText = withoutTrailingSeparator(resolved);
    // A shared prefix is not enough: "../ext2/x.js" gives "/a/ext2/x.js", which begins with
    // "/a/ext" but has "2" where a separator must stand. The folder itself, from an empty path or
    // ".", counts as inside.
    bool inside = resolvedText == baseText ||
                  (resolvedText.size() > baseText.size() && resolvedText.compare(0, baseText.size(), baseText) == 0 &&
                   (baseText == "/" || resolvedText[baseText.size()] == '/'));
    if (!inside || passesThroughLink(base, resolved)) return ValidationError::pathEscapesDirectory().toError();
    if (!requireExistingFile) return resolved;

    std::error_code error;
    auto status = fs::status(resolved, error);
    // Tested before the error code, because a missing file may set that too and would then be
    // reported as an access failure.
    if (status.type() == fs::file_type::not_found) return ValidationError::fileNotFound().toError();
    if (error) return ValidationError::unableToAccessFile(error.message()).toError();
    if (status.type() != fs::file_type::regular) {
        if (notRegular == NotRegular::asItself) return ValidationError::notRegularFile().toError();
        return ValidationError::unableToAccessFile(ValidationError::notRegularFile().errorDescription()).toError();
    }
    return resolved;
}

}  // namespace

outside::Result<fs::path> validatedFileURL(std::string_view path, const fs::path& directory, bool requireExistingFile) {
    return resolvedInside(path, directory, requireExistingFile, NotRegular::asAccessFailure);
}

outside::Result<fs::path> resolveFilePath(std::string_view path, const fs::path& directory, bool requireExistingFile) {
    return resolvedInside(path, directory, requireExistingFile, NotRegular::asItself);
}

outside::Status checkExtensionSize(const fs::path& directory, const fs::path& file, std::size_t size) {
    // What the other regular files hold (never following a link), the file replaced not counted.
    std::uintmax_t total = size;
    std::error_code error;
    const auto replaced = file.lexically_normal();
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        std::error_code entryError;
        // is_regular_file follows links, so the second test is what leaves out a link to a regular
        // file.
        if (!it->is_regular_file(entryError) || it->is_symlink(entryError)) continue;
        // Compared as normalized text, so file and directory must be given in the same form, both
        // absolute or both relative; otherwise the old copy is counted too.
        if (it->path().lexically_normal() == replaced) continue;
        total += it->file_size(entryError);
        if (total > kMaximumExtensionBytes) return ValidationError::extensionTooLarge().toError();
    }
    // Needed after the loop as well, since with no other file to count the new content alone may
    // exceed the limit.
    if (total > kMaximumExtensionBytes) return ValidationError::extensionTooLarge().toError();
    return {};
}

outside::Status validateFileContent(std::string_view content, std::string_view path) {
    std::string_view name = path;
    // The folders are cut off first so that a dot in one is not taken for the extension's:
    // "v1.2/readme" has none, while "src/Main.JS" gives "js".
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    auto dot = name.rfind('.');
    std::string extension = dot == std::string_view::npos ? std::string() : outside::asciiLowercase(name.substr(dot + 1));

    const auto& rules = forbiddenContentRules();
    if (auto found = rules.find(extension); found != rules.end()) {
        std::string normalized = ForbiddenPattern::normalizeJavaScript(content);
        for (const auto& rule : found->second)
            for (const auto& pattern : rule.patterns)
                if (pattern.matches(normalized))
                    return ValidationError::invalidContent(rule.errorMessage + " Found: '" + pattern.label() + "'").toError();
    }
    // Applies to every file type and searches the content as given, not the normalized script
    // text.
    std::string lowered = outside::asciiLowercase(content);
    for (const auto& marker : licenceMarkers())
        if (lowered.find(outside::asciiLowercase(marker)) != std::string::npos)
            return ValidationError::invalidContent(std::string(kLicenceMessage) + " Found: '" + marker + "'").toError();
    return {};
}

}  // namespace KRTVimbleExtensionsTools
