// The browser's evaluation of its bookmark folder suggestions, as lumora-bulk-inference runs it
// beside a suite: each bookmark of a folders file gets its page context as the browser makes one
// for a page that is not open (the page context provider of the site metadata manager loads it
// off-screen: its title and a sample of its text), then every bookmark is left out of its folder once, in random order,
// and the suggestions for it judged. The document written holds each test's report (in a fixed
// order, since the tests' order is random) and the totals.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "Outside/Base/Result.h"

namespace lumora::bulk_inference {

struct FolderSuggestionsOutcome {
    // The JSON document of the reports.
    std::string document;
    // "passed" when every test could be judged, else "failed: <n> errors" (or "failed: no
    // bookmark to test").
    std::string summary;
};

// A folders file: {"folders": [{"title": ..., "bookmarks": [URL, ...]}, ...]}. `completion`
// runs once, on the main queue.
void evaluateFolderSuggestions(const std::filesystem::path& foldersFile, std::function<void(outside::Result<FolderSuggestionsOutcome>)> completion);

}  // namespace lumora::bulk_inference
