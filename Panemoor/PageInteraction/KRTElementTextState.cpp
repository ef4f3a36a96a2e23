#include "Panemoor/PageInteraction/KRTElementTextState.h"

#include <cmath>
#include <ctime>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace KRTAgentTools {

namespace {

std::string debugDumpTimestamp() {
    auto totalMillis = std::llround(outside::dispatch::wallNow().unixSeconds() * 1000.0);
    auto seconds = static_cast<std::time_t>(totalMillis / 1000);
    int millis = static_cast<int>(totalMillis % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d-%02d-%02d-%02d-%03d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, millis);
    return buffer;
}

}  // namespace

std::vector<ElementTextDebugRecord>& elementTextDebugRecords() {
    static std::vector<ElementTextDebugRecord> records;
    return records;
}

void ElementTextState::update(std::optional<KRTElementTextResult> result, std::optional<std::string> outputText, std::string originatedBy) {
    if (result && result->url()) extractedResultPageURLsWithoutQueryAndFragment.insert(lumora_removingUserPasswordQueryAndFragment(*result->url()));
    std::optional<outside::URL> previousURL = previousResult ? previousResult->url() : std::nullopt;
    std::optional<outside::URL> newURL = result ? result->url() : std::nullopt;
    if (previousURL != newURL) lastAutoFillFocusNode.reset();
    previousResult = result;
    if (!result) return;
    std::string text = outputText ? std::move(*outputText) : result->content();
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), text = std::move(text), url = result->url(), originatedBy = std::move(originatedBy)] {
        if (auto self = weak.lock()) self->saveElementsForDebugging(text, url, originatedBy);
    });
}

bool ElementTextState::hadEverExtractedResult(const outside::URL& url) const {
    return extractedResultPageURLsWithoutQueryAndFragment.count(lumora_removingUserPasswordQueryAndFragment(url)) > 0;
}

const std::optional<std::filesystem::path>& ElementTextState::debugOutputDirectory() {
    if (debugOutputDirectoryComputed_) return debugOutputDirectory_;
    debugOutputDirectoryComputed_ = true;
    // The dumps hold page text: internal installs only, and only in a directory no one else reads.
    if (!debugOutputDirectoryName_ || !KRTFeatureAvailability::isInternalInstall()) return debugOutputDirectory_;
    auto failed = [&](const std::string& description) -> const std::optional<std::filesystem::path>& {
        // The error keeps the channel's default privacy, under which objects stay private.
        KRTLog::intelligence().error("Failed to create temporary directory: {}", {outside::log::Priv(description)});
        return debugOutputDirectory_;
    };
    std::error_code ec;
    auto directory = std::filesystem::temp_directory_path(ec) / *debugOutputDirectoryName_;
    if (ec) return failed(ec.message());
    if (!std::filesystem::exists(std::filesystem::symlink_status(directory, ec))) {
        auto status = outside::createDirectories(directory, outside::kOwnerOnlyDirectoryMode);
        if (!status.ok()) return failed(status.error().debugDescription());
    }
    // An existing path is used only when it is our own directory, closed to everyone else (the
    // temporary directory is shared, and anyone may have made the name first).
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) return failed(std::system_category().message(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return failed(directory.string() + " is not a private directory of this user");
    debugOutputDirectory_ = directory;
    return debugOutputDirectory_;
}

void ElementTextState::saveElementsForDebugging(const std::string& text, const std::optional<outside::URL>& url, const std::string& originatedBy) {
    const auto& directory = debugOutputDirectory();
    if (!directory) return;
    elementTextDebugRecords().push_back({originatedBy, url, text});
    std::string host = url ? lumora_userVisibleHostWithoutWWWSubdomain(*url) : "unknown";
    // The host comes from a page: keep it a single file name component.
    for (char& c : host)
        if (c == '/' || c == '\\') c = '_';
    std::string extension = text.rfind("---\n", 0) == 0 ? "diff" : "txt";
    auto path = *directory / ("elements-" + debugDumpTimestamp() + "-" + host + "." + extension);
    auto status = outside::writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                               outside::kOwnerOnlyFileMode);
    if (!status.ok()) {
        KRTLog::intelligence().error("Failed to save elements: {}", {outside::log::Priv(status.error().debugDescription())});
        return;
    }
    KRTLog::intelligence().debug("Saved elements: {}", {outside::log::Priv(path.string())});
}

}  // namespace KRTAgentTools
