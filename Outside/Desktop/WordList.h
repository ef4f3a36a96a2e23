// The word-list service: the words of a language, asked whether a string is a word. A list is
// a text file of one word per line, `<lang>.txt` in $LUMORA_WORD_LIST_DIR, else in
// <dataHome>/lumora/WordLists; English falls back to /usr/share/dict/words. The language is
// the locale identifier's part before "_" or "-".
//
// Immutable once made: thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"

namespace outside::desktop {

class WordList {
public:
    // `cachedDataOnly` is accepted for the callers' sake: every list here is local.
    static Result<std::shared_ptr<const WordList>> create(std::string_view localeIdentifier, bool cachedDataOnly);
    // A list of the given words (tests, tools).
    static std::shared_ptr<const WordList> withWords(const std::set<std::string>& words);

    // Calls `entry` with each word equal to `text` ignoring ASCII case.
    void enumerateEntriesMatching(std::string_view text, const std::function<void(const std::string& entry)>& entry) const;

private:
    explicit WordList(std::set<std::string, std::less<>> lowerCaseWords) : words_(std::move(lowerCaseWords)) {}
    std::set<std::string, std::less<>> words_;
};

}  // namespace outside::desktop
