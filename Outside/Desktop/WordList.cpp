/*
 * Loads a language's words into a sorted set and answers lookups from it. create and withWords
 * both fold their entries to lower case before the constructor takes them, and
 * enumerateEntriesMatching folds its query the same way, so all three must keep using lowerASCII.
 * create turns the locale into a file name and keeps the first candidate that fits; lists are not
 * merged.
 */
#include "Outside/Desktop/WordList.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Outside/Base/FileSystem.h"

namespace outside::desktop {

namespace {

// Bytes outside A-Z stay as they are, so a letter such as "É" matches only in the same case.
std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

constexpr std::uintmax_t kMaximumListSize = 64u << 20;

}  // namespace

Result<std::shared_ptr<const WordList>> WordList::create(std::string_view localeIdentifier, bool) {
    std::string language(localeIdentifier.substr(0, localeIdentifier.find_first_of("_-")));
    // Only ASCII letters may enter the file name, so neither "/" nor ".." can lead out of the list
    // directory; "en_GB" gives "en".
    for (char c : language) {
        if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) {
            return Error::withDescription("com.zantic.outside.WordList", 1, "Not a language identifier");
        }
    }
    if (language.empty()) return Error::withDescription("com.zantic.outside.WordList", 1, "Not a language identifier");
    std::vector<std::filesystem::path> candidates;
    if (const char* dir = std::getenv("LUMORA_WORD_LIST_DIR"); dir && *dir == '/') candidates.push_back(std::filesystem::path(dir) / (language + ".txt"));
    candidates.push_back(xdg::dataHome() / "lumora" / "WordLists" / (language + ".txt"));
    if (language == "en") candidates.emplace_back("/usr/share/dict/words");
    for (const auto& path : candidates) {
        std::error_code ec;
        // When file_size fails it gives the largest uintmax_t, which exceeds the limit, so that
        // candidate is skipped too.
        if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > kMaximumListSize) continue;
        std::ifstream in(path);
        std::set<std::string, std::less<>> words;
        for (std::string line; std::getline(in, line);) {
            // A list with CRLF line ends would otherwise hold each word with a trailing "\r",
            // which no plain query equals.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) words.insert(lowerASCII(line));
        }
        return std::shared_ptr<const WordList>(new WordList(std::move(words)));
    }
    return Error::withDescription("com.zantic.outside.WordList", 2, "No word list for " + language);
}

std::shared_ptr<const WordList> WordList::withWords(const std::set<std::string>& words) {
    std::set<std::string, std::less<>> lower;
    for (const auto& w : words) lower.insert(lowerASCII(w));
    return std::shared_ptr<const WordList>(new WordList(std::move(lower)));
}

void WordList::enumerateEntriesMatching(std::string_view text, const std::function<void(const std::string&)>& entry) const {
    auto it = words_.find(lowerASCII(text));
    if (it != words_.end()) entry(*it);
}

}  // namespace outside::desktop
