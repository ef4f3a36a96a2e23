// A workspace for tests: applications are "installed" by bundle identifier (each at
// /apps/<identifier>), files have the icons `icons` gives them, and what it is asked to open or
// show is recorded instead of done.
// Install it with outside::desktop::Workspace::setShared. Test thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Desktop/Workspace.h"

namespace lockwell::testing {

// Answers come from `installed` and `icons`, which the test fills before running the code under
// test; each request is appended to a list of its own kind, in call order with duplicates kept.
// Order between different lists is not recorded.
class RecordingWorkspace final : public outside::desktop::Workspace {
public:
    std::set<std::string> installed;
    std::vector<std::string> probed;
    std::vector<std::pair<std::string, std::filesystem::path>> opened;
    std::vector<std::string> openedWithDefault;
    std::vector<std::vector<std::filesystem::path>> revealed;
    std::vector<std::pair<std::string, outside::desktop::OpenConfiguration>> openedWithConfiguration;
    // One entry per call, holding all its URLs and the application; the configuration passed with
    // them is not kept.
    std::vector<std::pair<std::vector<std::string>, std::filesystem::path>> openedManyWithApplication;
    std::map<std::filesystem::path, std::filesystem::path> icons;
    std::vector<std::filesystem::path> iconsAsked;

    // Builds the path without touching the disk, so a test can use it to work out the application
    // path expected in `opened`: "a.b" gives /apps/a.b.
    static std::filesystem::path locationOf(const std::string& identifier) { return std::filesystem::path("/apps") / identifier; }

    std::vector<std::filesystem::path> urlsForApplicationsWithBundleIdentifier(std::string_view identifier) override {
        // Recorded before the lookup, so identifiers that aren't installed show up too.
        probed.emplace_back(identifier);
        if (!installed.count(std::string(identifier))) return {};
        return {locationOf(std::string(identifier))};
    }
    void openURL(std::string_view url) override { openedWithDefault.emplace_back(url); }
    void openURLWithConfiguration(std::string_view url, const outside::desktop::OpenConfiguration& configuration) override {
        openedWithConfiguration.emplace_back(std::string(url), configuration);
    }
    void openURLWithApplicationAtURL(const std::string& url, const std::filesystem::path& app) override { opened.emplace_back(url, app); }
    void openURLsWithApplicationAtURL(const std::vector<std::string>& urls, const std::filesystem::path& app, const outside::desktop::OpenConfiguration&,
                                      std::function<void(std::optional<outside::Error>)> completion) override {
        openedManyWithApplication.emplace_back(urls, app);
        // Reports success synchronously, before the call returns and after the entry is recorded.
        // An empty completion is skipped because calling it would throw.
        if (completion) completion(std::nullopt);
    }
    std::optional<std::filesystem::path> iconForFile(const std::filesystem::path& path) override {
        iconsAsked.push_back(path);
        // The path must match a key exactly, as nothing is normalised; find leaves `icons`
        // unchanged on a miss.
        const auto found = icons.find(path);
        if (found == icons.end()) return std::nullopt;
        return found->second;
    }
    // Three files selected in one call make one entry of three paths.
    void activateFileViewerSelectingURLs(const std::vector<std::filesystem::path>& urls) override { revealed.push_back(urls); }
};

}  // namespace lockwell::testing
