#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"

#include <algorithm>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Outside/WebEngine/WebExtension.h"

using outside::Value;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaximumIndexBytes = 16u << 20;
constexpr std::int64_t kIndexVersion = 1;

fs::path normalFolder(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.empty() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

bool isInside(const fs::path& folder, const fs::path& directory) {
    auto rel = normalFolder(folder).lexically_relative(normalFolder(directory));
    return !rel.empty() && rel != "." && *rel.begin() != "..";
}

const std::string* stringIn(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asString();
}

Value recordFor(const KRTVimbleExtension& e, const fs::path& directory) {
    fs::path folder = normalFolder(e.baseURL());
    std::string stored = isInside(folder, directory) ? normalFolder(folder).lexically_relative(normalFolder(directory)).string()
                                                     : folder.string();
    return Value(Value::Dictionary{
        {"version", Value(std::int64_t(e.version()))},
        {"id", Value(e.id().uuidString())},
        {"creationDate", Value(e.creationDate().secondsSinceReferenceDate)},
        {"modifiedDate", Value(e.modifiedDate().secondsSinceReferenceDate)},
        {"name", Value(e.name())},
        {"description", Value(e.description())},
        {"usageDescription", Value(e.usageDescription())},
        {"selectedSymbol", Value(e.selectedSymbol())},
        {"selectedColor", Value(std::string(KRTVimbleExtension::rawValue(e.selectedColor())))},
        {"prompt", Value(e.prompt())},
        {"folder", Value(stored)},
    });
}

KRTVimbleExtensionPtr extensionFrom(const Value& record, const fs::path& directory) {
    const auto* d = record.asDictionary();
    if (!d) return nullptr;
    auto number = [&](std::string_view key) -> std::optional<double> {
        auto it = d->find(key);
        return it == d->end() ? std::nullopt : it->second.asDouble();
    };
    const std::string* id = stringIn(*d, "id");
    const std::string* folder = stringIn(*d, "folder");
    auto uuid = id ? outside::UUID::fromString(*id) : std::nullopt;
    if (!uuid || !folder || folder->empty()) return nullptr;
    fs::path base = fs::path(*folder).is_absolute() ? fs::path(*folder) : directory / *folder;
    // A relative folder that climbs out of the store is not ours to open.
    if (!fs::path(*folder).is_absolute() && !isInside(base, directory)) return nullptr;
    auto text = [&](std::string_view key) {
        const std::string* s = stringIn(*d, key);
        return s ? *s : std::string();
    };
    auto color = KRTVimbleExtension::colorFromRawValue(text("selectedColor")).value_or(KRTVimbleExtension::defaultColor);
    return std::make_shared<KRTVimbleExtension>(
        int(number("version").value_or(1)), *uuid, outside::Date{number("creationDate").value_or(0)},
        outside::Date{number("modifiedDate").value_or(0)}, text("name"), text("description"), text("usageDescription"),
        text("selectedSymbol"), color, text("prompt"), normalFolder(base) / "");
}

}  // namespace

const std::shared_ptr<KRTVimbleExtensionsDatabaseController>& KRTVimbleExtensionsDatabaseController::shared() {
    static const auto store =
        std::make_shared<KRTVimbleExtensionsDatabaseController>(outside::xdg::dataHome() / "Lumora" / "VimbleExtensions");
    return store;
}

KRTVimbleExtensionsDatabaseController::KRTVimbleExtensionsDatabaseController(fs::path directory)
    : directory_(normalFolder(directory) / ""),
      queue_(outside::dispatch::Queue::makeSerial("com.zantic.Velloway.VimbleExtensionsDatabase")) {}

void KRTVimbleExtensionsDatabaseController::loadIfNeeded() const {
    if (loaded_) return;
    loaded_ = true;
    auto bytes = outside::readFile(directory_ / kIndexFileName, kMaximumIndexBytes);
    if (!bytes) return;  // no index yet
    auto decoded = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    const Value* list = decoded ? decoded->find("extensions") : nullptr;
    if (!list || !list->asArray()) {
        Velloway::intelligenceLog().error("The index of generated extensions cannot be read; starting without saved extensions");
        // Keep the unreadable file for inspection instead of writing over it later.
        std::error_code ignored;
        fs::rename(directory_ / kIndexFileName, directory_ / (std::string(kIndexFileName) + ".unreadable"), ignored);
        return;
    }
    for (const Value& record : *list->asArray())
        if (auto extension = extensionFrom(record, directory_)) saved_.push_back(std::move(extension));
}

outside::Status KRTVimbleExtensionsDatabaseController::writeIndex() const {
    Value::Array records;
    for (const auto& e : saved_) records.push_back(recordFor(*e, directory_));
    auto text = outside::json::encode(Value(Value::Dictionary{{"version", Value(kIndexVersion)}, {"extensions", Value(std::move(records))}}), true);
    if (!text) return text.error();
    if (auto made = outside::createDirectories(directory_); !made) return made;
    return outside::writeFileAtomically(directory_ / kIndexFileName,
                                        std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

KRTVimbleExtensionPtr KRTVimbleExtensionsDatabaseController::stagedExtension() const {
    std::lock_guard lock(mutex_);
    return staged_.lock();
}

void KRTVimbleExtensionsDatabaseController::setStagedExtension(const KRTVimbleExtensionPtr& extension) {
    std::lock_guard lock(mutex_);
    staged_ = extension;
}

bool KRTVimbleExtensionsDatabaseController::sameFolder(const KRTVimbleExtension& model,
                                                       const outside::webengine::WebExtension& extension) const {
    if (extension.resourceDirectory().empty()) return false;
    return normalFolder(model.baseURL()) == normalFolder(extension.resourceDirectory());
}

KRTVimbleExtensionPtr KRTVimbleExtensionsDatabaseController::vimbleExtension(
    const std::shared_ptr<outside::webengine::WebExtension>& extension) const {
    if (!extension) return nullptr;
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    for (const auto& e : saved_)
        if (sameFolder(*e, *extension)) return e;
    auto staged = staged_.lock();
    if (staged && sameFolder(*staged, *extension)) return staged;
    return nullptr;
}

bool KRTVimbleExtensionsDatabaseController::isSavedExtension(
    const std::shared_ptr<outside::webengine::WebExtension>& extension) const {
    if (!extension) return false;
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    return std::any_of(saved_.begin(), saved_.end(), [&](const auto& e) { return sameFolder(*e, *extension); });
}

std::vector<KRTVimbleExtensionPtr> KRTVimbleExtensionsDatabaseController::extensions() const {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    return saved_;
}

void KRTVimbleExtensionsDatabaseController::addExtension(KRTVimbleExtensionPtr extension, std::function<void()> completion) {
    queue_->async([this, self = shared_from_this(), extension = std::move(extension), completion = std::move(completion)] {
        if (extension) {
            std::lock_guard lock(mutex_);
            loadIfNeeded();
            auto same = std::find_if(saved_.begin(), saved_.end(), [&](const auto& e) { return e->id() == extension->id(); });
            if (same != saved_.end())
                *same = extension;
            else
                saved_.push_back(extension);
            if (auto written = writeIndex(); !written)
                Velloway::intelligenceLog().error("Failed to save a generated extension: {}",
                                                  {outside::log::Pub(written.error().debugDescription())});
        }
        if (completion) completion();
    });
}

void KRTVimbleExtensionsDatabaseController::updateExtension(KRTVimbleExtensionPtr extension, std::function<void()> completion) {
    queue_->async([this, self = shared_from_this(), extension = std::move(extension), completion = std::move(completion)] {
        if (extension) {
            std::lock_guard lock(mutex_);
            loadIfNeeded();
            bool isSaved = std::any_of(saved_.begin(), saved_.end(), [&](const auto& e) { return e.get() == extension.get(); });
            extension->setModifiedDate(outside::Date::now());
            if (isSaved) {
                if (auto written = writeIndex(); !written)
                    Velloway::intelligenceLog().error("Failed to update a generated extension: {}",
                                                      {outside::log::Pub(written.error().debugDescription())});
            }
        }
        if (completion) completion();
    });
}

void KRTVimbleExtensionsDatabaseController::deleteExtension(KRTVimbleExtensionPtr extension, std::function<void()> completion) {
    queue_->async([this, self = shared_from_this(), extension = std::move(extension), completion = std::move(completion)] {
        if (extension) {
            std::lock_guard lock(mutex_);
            loadIfNeeded();
            auto before = saved_.size();
            std::erase_if(saved_, [&](const auto& e) { return e->id() == extension->id(); });
            if (saved_.size() != before) {
                if (auto written = writeIndex(); !written)
                    Velloway::intelligenceLog().error("Failed to remove a generated extension: {}",
                                                      {outside::log::Pub(written.error().debugDescription())});
            }
            if (isInside(extension->baseURL(), directory_)) {
                std::error_code error;
                // remove_all removes a link itself, never what it points to.
                fs::remove_all(normalFolder(extension->baseURL()), error);
                if (error)
                    Velloway::intelligenceLog().error("Failed to remove the folder of a generated extension: {}",
                                                      {outside::log::Pub(error.message())});
            }
            auto staged = staged_.lock();
            if (staged && staged->id() == extension->id()) staged_.reset();
        }
        if (completion) completion();
    });
}
