#include "Outside/Desktop/AssetDownloadService.h"

#include <atomic>
#include <cstdlib>
#include <system_error>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"

namespace outside::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCatalogByteLimit = 4 * 1024 * 1024;

// Asset types and identifiers name folders: only plain names, never a way out of the folder.
bool isPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

class DirectoryAsset : public Asset, public std::enable_shared_from_this<DirectoryAsset> {
public:
    DirectoryAsset(std::weak_ptr<DirectoryAssetDownloadService> service, std::string assetType, std::string identifier,
                   Value::Dictionary attributes, fs::path installFolder, bool installed)
        : service_(std::move(service)),
          assetType_(std::move(assetType)),
          identifier_(std::move(identifier)),
          attributes_(std::move(attributes)),
          installFolder_(std::move(installFolder)),
          installed_(installed) {}

    std::int64_t state() const override { return installed_ ? kAssetStateInstalled : kAssetStateNotInstalled; }
    const Value::Dictionary& attributes() const override { return attributes_; }
    std::optional<fs::path> localURL() const override { return installed_ ? std::optional<fs::path>(installFolder_) : std::nullopt; }
    void startDownload(const AssetDownloadOptions&, std::function<void(std::int64_t)> completion) override;

private:
    std::weak_ptr<DirectoryAssetDownloadService> service_;
    std::string assetType_;
    std::string identifier_;
    Value::Dictionary attributes_;
    fs::path installFolder_;
    std::atomic<bool> installed_;
};

Status copyFolder(const fs::path& from, const fs::path& to) {
    std::error_code error;
    const fs::path staging = to.parent_path() / (to.filename().string() + ".partial");
    fs::remove_all(staging, error);
    if (auto made = createDirectories(staging); !made.ok()) return made;
    for (const auto& entry : fs::directory_iterator(from, error)) {
        if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
        auto bytes = readFile(entry.path(), 512 * 1024 * 1024);
        if (!bytes.ok()) return bytes.error();
        if (auto written = writeFileAtomically(staging / entry.path().filename(), bytes.value()); !written.ok()) return written;
    }
    if (error) return Error(kAssetErrorDomain, error.value());
    fs::rename(staging, to, error);
    if (error) return Error(kAssetErrorDomain, error.value());
    return {};
}

}  // namespace

bool isSuccessfulAssetResult(std::int64_t result) {
    return result == kAssetResultSuccess || result == kAssetResultNothingNew || result == kAssetResultAlreadyInstalled;
}

std::shared_ptr<AssetDownloadService> AssetDownloadService::shared() {
    static const std::shared_ptr<AssetDownloadService> service = [] {
        const char* publisher = std::getenv("LUMORA_ASSET_PUBLISHER_DIR");
        fs::path publisherDirectory = publisher && *publisher ? fs::path(publisher) : xdg::dataHome() / "lumora" / "AssetPublisher";
        return std::static_pointer_cast<AssetDownloadService>(
            DirectoryAssetDownloadService::make(std::move(publisherDirectory), xdg::dataHome() / "lumora" / "Assets"));
    }();
    return service;
}

std::shared_ptr<DirectoryAssetDownloadService> DirectoryAssetDownloadService::make(fs::path publisherDirectory, fs::path installDirectory) {
    return std::shared_ptr<DirectoryAssetDownloadService>(new DirectoryAssetDownloadService(std::move(publisherDirectory), std::move(installDirectory)));
}

DirectoryAssetDownloadService::DirectoryAssetDownloadService(fs::path publisherDirectory, fs::path installDirectory)
    : publisherDirectory_(std::move(publisherDirectory)),
      installDirectory_(std::move(installDirectory)),
      queue_(dispatch::Queue::makeSerial("com.zantic.outside.AssetDownloadService")) {}

void DirectoryAssetDownloadService::downloadCatalog(const std::string& assetType, const AssetDownloadOptions&,
                                                    std::function<void(std::int64_t)> completion) {
    queue_->async([self = shared_from_this(), assetType, completion = std::move(completion)] {
        std::int64_t result = kAssetResultUnreachable;
        if (isPlainName(assetType)) {
            auto published = readFile(self->publisherDirectory_ / assetType / "catalog.json", kCatalogByteLimit);
            if (published.ok()) {
                const fs::path local = self->installDirectory_ / assetType / "catalog.json";
                auto current = readFile(local, kCatalogByteLimit);
                if (current.ok() && current.value() == published.value()) {
                    result = kAssetResultNothingNew;
                } else if (createDirectories(local.parent_path()).ok() && writeFileAtomically(local, published.value()).ok()) {
                    result = kAssetResultSuccess;
                } else {
                    result = kAssetResultCopyFailed;
                }
            }
        }
        if (completion) completion(result);
    });
}

void DirectoryAssetDownloadService::queryAssets(const AssetQuery& query, QueryCompletion completion) {
    queue_->async([self = shared_from_this(), query, completion = std::move(completion)] {
        auto fail = [&](std::int64_t code, std::string description) {
            if (completion) completion(code, Error(kAssetErrorDomain, code, {{std::string(ErrorKey::localizedDescription), Value(std::move(description))}}), {});
        };
        if (!isPlainName(query.assetType())) return fail(kAssetResultAssetNotFound, "Unknown asset type");
        const fs::path folder = self->installDirectory_ / query.assetType();
        auto bytes = readFile(folder / "catalog.json", kCatalogByteLimit);
        if (!bytes.ok()) return fail(kAssetResultMissingCatalog, "No catalog for " + query.assetType());
        auto catalog = json::decode(std::string_view(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size()));
        if (!catalog.ok() || !catalog.value().isArray()) return fail(kAssetResultMissingCatalog, "Damaged catalog for " + query.assetType());

        std::vector<AssetPtr> results;
        for (const auto& entry : *catalog.value().asArray()) {
            const auto* fields = entry.asDictionary();
            if (!fields) continue;
            auto identifierField = fields->find("identifier");
            auto attributes = fields->find("attributes");
            const std::string* identifier = identifierField != fields->end() ? identifierField->second.asString() : nullptr;
            if (!identifier || !isPlainName(*identifier)) continue;
            Value::Dictionary attributeValues;
            if (attributes != fields->end() && attributes->second.asDictionary()) attributeValues = *attributes->second.asDictionary();
            bool matches = true;
            for (const auto& [key, value] : query.filters()) {
                auto found = attributeValues.find(key);
                if (found == attributeValues.end() || !found->second.asString() || *found->second.asString() != value) matches = false;
            }
            if (!matches) continue;
            const fs::path installFolder = folder / *identifier;
            std::error_code error;
            const bool installed = fs::is_directory(installFolder, error);
            results.push_back(std::make_shared<DirectoryAsset>(self, query.assetType(), *identifier, std::move(attributeValues),
                                                               installFolder, installed));
        }
        if (completion) completion(kAssetResultSuccess, std::nullopt, std::move(results));
    });
}

void DirectoryAssetDownloadService::downloadAsset(const std::string& assetType, const std::string& identifier,
                                                  std::function<void(std::int64_t)> completion) {
    queue_->async([self = shared_from_this(), assetType, identifier, completion = std::move(completion)] {
        const auto result = self->installAsset(assetType, identifier);
        if (completion) completion(result);
    });
}

std::int64_t DirectoryAssetDownloadService::installAsset(const std::string& assetType, const std::string& identifier) {
    if (!isPlainName(assetType) || !isPlainName(identifier)) return kAssetResultAssetNotFound;
    const fs::path target = installDirectory_ / assetType / identifier;
    std::error_code error;
    if (fs::is_directory(target, error)) return kAssetResultAlreadyInstalled;
    const fs::path source = publisherDirectory_ / assetType / identifier;
    if (!fs::is_directory(source, error)) return kAssetResultAssetNotFound;
    return copyFolder(source, target).ok() ? kAssetResultSuccess : kAssetResultCopyFailed;
}

namespace {

void DirectoryAsset::startDownload(const AssetDownloadOptions&, std::function<void(std::int64_t)> completion) {
    auto service = service_.lock();
    if (!service) {
        if (completion) completion(kAssetResultUnreachable);
        return;
    }
    service->downloadAsset(assetType_, identifier_, [self = shared_from_this(), completion = std::move(completion)](std::int64_t result) {
        if (isSuccessfulAssetResult(result)) self->installed_ = true;
        if (completion) completion(result);
    });
}

}  // namespace

}  // namespace outside::desktop
