/*
 * Reading under a size limit, decoding and the object check run in that order before the shared
 * service is replaced. From then on the bag and the request method answer straight from memory,
 * calling back before they return.
 */
#include "Hosts/BulkInference/CatalogFileStore.h"

#include <memory>
#include <string>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/StoreMediaService.h"

namespace lumora::bulk_inference {

namespace {

// 16 × 1,048,576 = 16,777,216 bytes, passed to readFile as its limit.
constexpr std::size_t kMaximumAnswerBytes = 16u << 20;

class CatalogFileStore : public outside::desktop::StoreMediaService {
    class Bag : public outside::desktop::StoreMediaBag {
    public:
        void stringForKey(std::string key, std::function<void(outside::Result<std::string>)> completion) override {
            completion(std::string(key == "countryCode" ? "us" : "catalog.store.invalid"));
        }
    };

public:
    explicit CatalogFileStore(outside::Value answer) : answer_(std::move(answer)) {}
    std::shared_ptr<outside::desktop::StoreMediaBag> catalogBag() override { return std::make_shared<Bag>(); }
    void performCatalogRequest(const outside::URL&, const std::string&, const std::shared_ptr<outside::desktop::StoreMediaBag>&,
                               std::function<void(std::optional<outside::desktop::StoreMediaResult>, std::optional<outside::Error>)> finish) override {
        // The request's URL, text and bag play no part, and the error slot stays empty. answer_ is
        // copied, not moved, so the next request gets the same answer.
        finish(outside::desktop::StoreMediaResult{answer_}, std::nullopt);
    }

private:
    outside::Value answer_;
};

}  // namespace

outside::Status installCatalogFileStore(const std::filesystem::path& file) {
    auto bytes = outside::readFile(file, kMaximumAnswerBytes);
    if (!bytes) return bytes.error();
    auto answer = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!answer) return answer.error();
    // Valid JSON can still be the wrong kind: a file holding [] decodes and is turned away here.
    if (!answer->asDictionary())
        return outside::Error::withDescription("lumora-bulk-inference", 5, file.string() + " holds no catalog answer (a JSON object)");
    outside::desktop::StoreMediaService::setShared(std::make_shared<CatalogFileStore>(std::move(*answer)));
    return {};
}

}  // namespace lumora::bulk_inference
