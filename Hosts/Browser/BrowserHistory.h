// The browser host's history: the profile's `KRTHistory` ("History.db" in the profile folder),
// opened once at start and set as the shared history. A file the host wrote before it kept its
// history there (one row per visit in a `visits` table, `PRAGMA user_version` 1) is carried over
// first: its visits go into a new history file made beside it, which then takes its place in one
// rename, so a run stopped half way leaves the old file whole and the next start begins again.
// Used from one thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Velloway/History/KRTHistory.h"

namespace lumora::browser {

// Opens the profile's history, carrying an older host file over first.
outside::Result<std::shared_ptr<KRTHistory>> openBrowserHistory(const std::filesystem::path& profileDirectory);

// Records a page the engine finished loading (now), as the host's navigation delegate does.
outside::Status recordFinishedVisit(KRTHistory& history, const std::string& url, const std::string& title);

struct RecentVisit {
    std::string url;
    std::string title;
};
// The latest visits, newest first, each with its page's title; at most `limit`.
outside::Result<std::vector<RecentVisit>> recentBrowserVisits(const KRTHistory& history, std::size_t limit);

}  // namespace lumora::browser
