#include <algorithm>
#include <fstream>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Nimbra/Client/_NimbraCall.h"

namespace outside::nimbra {

Result<Reply> callServer(QSContainer& container, QSDatabaseScope scope, std::string_view operation, wire::json body,
                         const TextMembers& members, std::string_view records) {
    if (scope == QSDatabaseScope::Private) container.registerDeviceIfNeeded();
    body["container"] = container.containerIdentifier();
    body["database"] = scope == QSDatabaseScope::Shared ? "shared" : scope == QSDatabaseScope::Public ? "public" : "private";
    auto text = container.transport()->send(operation, members.empty() ? body.dump() : wire::dumpWith(body, members),
                                            container.identityGeneration());
    if (!text) return text.error();
    auto read = records.empty() ? wire::parseDocument(*text) : wire::parseWithRecords(*text, {"ok", records});
    auto* answer = read ? &read->document : nullptr;
    if (!answer || !answer->is_object()) return QSMakeError(QSErrorCode::ServerRejectedRequest, "The server's answer is malformed");
    Reply reply;
    reply.records = std::move(read->records);
    if (auto e = answer->find("error"); e != answer->end()) reply.error = wire::decodeError(*e);
    auto ok = answer->find("ok");
    if (ok == answer->end() || !ok->is_object()) {
        if (reply.error) return *reply.error;
        return QSMakeError(QSErrorCode::ServerRejectedRequest, "The server's answer is malformed");
    }
    reply.ok = std::move(*ok);
    return reply;
}

Result<Reply> callServer(QSDatabase& database, std::string_view operation, wire::json body, const TextMembers& text,
                         std::string_view records) {
    auto container = database.container();
    if (!container) return QSMakeError(QSErrorCode::BadContainer, "The database's container is gone");
    return callServer(*container, database.databaseScope(), operation, std::move(body), text, records);
}

std::optional<Error> itemError(const std::optional<Error>& partial, const std::string& key) {
    if (!partial) return std::nullopt;
    auto items = QSPartialErrors(*partial);
    auto it = items.find(key);
    if (it == items.end()) return std::nullopt;
    return it->second;
}

namespace {

template <typename Visit>
Status forEachAsset(QSRecordValue& value, Visit& visit) {
    if (auto* asset = value.asAsset()) return visit(*asset);
    if (auto* list = std::get_if<QSRecordValue::List>(&value.storage())) {
        for (auto& item : *list) {
            if (auto s = forEachAsset(item, visit); !s) return s;
        }
    }
    return {};
}

template <typename Visit>
Status forEachAsset(QSRecord& record, Visit visit) {
    for (auto* fields : {&record.values(), &record.encryptedValues()}) {
        for (auto& [k, v] : *fields) {
            if (auto s = forEachAsset(v, visit); !s) return s;
        }
    }
    return {};
}

std::filesystem::path cacheDirectory(QSContainer& container) {
    if (!container.options().assetCacheDirectory.empty()) return container.options().assetCacheDirectory;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path base = xdg && *xdg ? xdg : std::filesystem::path(home ? home : "/tmp") / ".cache";
    return base / "nimbra" / container.containerIdentifier();
}

}  // namespace

namespace {

bool waitsForUpload(const QSRecordValue& value) {
    if (const auto* asset = value.asAsset()) return asset->signature.empty() && asset->fileURL;
    if (const auto* list = value.asList()) return std::any_of(list->begin(), list->end(), waitsForUpload);
    return false;
}

}  // namespace

bool hasAssetsToUpload(const QSRecord& record) {
    for (const auto* fields : {&record.values(), &record.encryptedValues()}) {
        for (const auto& [k, v] : *fields) {
            if (waitsForUpload(v)) return true;
        }
    }
    return false;
}

Status uploadAssets(QSContainer& container, QSRecord& record) {
    return forEachAsset(record, [&](QSAsset& asset) -> Status {
        if (!asset.signature.empty() || !asset.fileURL) return {};
        std::ifstream in(*asset.fileURL, std::ifstream::binary);
        if (!in) return QSMakeError(QSErrorCode::AssetFileNotFound, "The asset's file cannot be read");
        Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto reply = callServer(container, QSDatabaseScope::Private, "assets/upload", {{"bytes", base64Encode(bytes)}});
        if (!reply) return reply.error();
        asset.signature = reply->ok.value("signature", std::string());
        asset.size = bytes.size();
        return {};
    });
}

Status downloadAssets(QSContainer& container, QSRecord& record) {
    return forEachAsset(record, [&](QSAsset& asset) -> Status {
        // Signatures are hex digests; anything else would steer the cache path.
        if (asset.signature.size() != 64 || asset.signature.find_first_not_of("0123456789abcdef") != std::string::npos) {
            return QSMakeError(QSErrorCode::AssetNotAvailable, "The asset's signature is malformed");
        }
        auto dir = cacheDirectory(container);
        auto path = dir / asset.signature;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            auto reply = callServer(container, QSDatabaseScope::Private, "assets/download", {{"signature", asset.signature}});
            if (!reply) return reply.error();
            auto bytes = base64Decode(reply->ok.value("bytes", std::string()));
            if (!bytes) return QSMakeError(QSErrorCode::ServerRejectedRequest, "The asset's content is malformed");
            auto digest = hexEncode(crypto::Sha256::hash(crypto::ByteView(bytes->data(), bytes->size())));
            if (digest != asset.signature) return QSMakeError(QSErrorCode::AssetNotAvailable, "The asset's content does not match");
            std::filesystem::create_directories(dir, ec);
            auto temporary = path;
            temporary += ".partial";
            {
                std::ofstream out(temporary, std::ofstream::binary | std::ofstream::trunc);
                out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
                if (!out) return QSMakeError(QSErrorCode::InternalError, "The asset cache cannot be written");
            }
            std::filesystem::rename(temporary, path, ec);
            if (ec) return QSMakeError(QSErrorCode::InternalError, "The asset cache cannot be written");
        }
        asset.fileURL = path;
        return {};
    });
}

}  // namespace outside::nimbra
