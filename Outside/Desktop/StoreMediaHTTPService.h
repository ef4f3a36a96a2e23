// A store media service that performs media tasks as HTTP GET requests of one address the
// host configures (none is built in). The task's type, client identifier and version, item
// identifiers and included result keys travel as query items of that address, percent-encoded;
// the answer must be status 200 with a JSON object of at most `maximumResponseBytes`, within
// the deadline. It names one bag profile for media tasks, whose bag holds no values, and has
// no catalog (no catalog bag; a catalog request fails).
//
// Thread-safe; `finish` runs on a queue of the service's session.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "Outside/Base/URL.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Desktop/StoreMediaService.h"

namespace outside::desktop {

// What the service takes from the store.
struct StoreMediaHTTPLimits {
    std::size_t maximumResponseBytes = std::size_t{1} << 20;
    // The longest the request may go without a byte moving, and may take as a whole.
    std::chrono::milliseconds silenceTimeout = std::chrono::seconds(15);
    std::chrono::milliseconds deadline = std::chrono::seconds(30);
    // Certificates trusted beside the system's (tests).
    std::optional<std::filesystem::path> additionalCertificateAuthorityFile;
};

class StoreMediaHTTPService final : public StoreMediaService {
public:
    using Limits = StoreMediaHTTPLimits;

    explicit StoreMediaHTTPService(URL mediaTaskURL, Limits limits = {});
    ~StoreMediaHTTPService() override;

    const URL& mediaTaskURL() const { return mediaTaskURL_; }

    std::shared_ptr<StoreMediaBag> catalogBag() override { return nullptr; }
    void performCatalogRequest(const URL& url, const std::string& clientIdentifier, const std::shared_ptr<StoreMediaBag>& bag,
                               std::function<void(std::optional<StoreMediaResult>, std::optional<Error>)> finish) override;
    std::optional<StoreMediaBagProfile> mediaTaskBagProfile() override;
    std::shared_ptr<StoreMediaBag> bagForProfile(const StoreMediaBagProfile& profile) override;
    void performMediaTask(StoreMediaTask task, std::function<void(std::optional<StoreMediaResult>, std::optional<Error>)> finish) override;

    // The GET request of a task: the configured address with the task's query items added.
    std::optional<URL> requestURL(const StoreMediaTask& task) const;

private:
    URL mediaTaskURL_;
    std::shared_ptr<URLSession> session_;
};

}  // namespace outside::desktop
