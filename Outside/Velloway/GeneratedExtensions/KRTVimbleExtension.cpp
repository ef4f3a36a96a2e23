#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"

#include <cstdio>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Outside/WebEngine/WebExtension.h"

using outside::Value;

namespace {

constexpr std::size_t kMaximumManifestBytes = outside::webengine::WebExtension::kMaximumManifestBytes;

const outside::log::Handle& extensionLog() { return Velloway::intelligenceLog(); }

struct ColorName {
    KRTVimbleExtension::Color color;
    std::string_view raw;
    std::string_view spoken;
};

constexpr ColorName kColors[] = {
    {KRTVimbleExtension::Color::red, "red", "Red"},          {KRTVimbleExtension::Color::orange, "orange", "Orange"},
    {KRTVimbleExtension::Color::yellow, "yellow", "Yellow"}, {KRTVimbleExtension::Color::green, "green", "Green"},
    {KRTVimbleExtension::Color::teal, "teal", "Teal"},       {KRTVimbleExtension::Color::blue, "blue", "Blue"},
    {KRTVimbleExtension::Color::indigo, "indigo", "Indigo"}, {KRTVimbleExtension::Color::pink, "pink", "Pink"},
    {KRTVimbleExtension::Color::purple, "purple", "Purple"}, {KRTVimbleExtension::Color::brown, "brown", "Brown"},
    {KRTVimbleExtension::Color::gray, "gray", "Gray"},       {KRTVimbleExtension::Color::black, "black", "Black"},
};

}  // namespace

const std::vector<KRTVimbleExtension::Color>& KRTVimbleExtension::allCases() {
    static const std::vector<Color> all = [] {
        std::vector<Color> colors;
        for (const auto& c : kColors) colors.push_back(c.color);
        return colors;
    }();
    return all;
}

std::string_view KRTVimbleExtension::rawValue(Color color) {
    for (const auto& c : kColors)
        if (c.color == color) return c.raw;
    return "blue";
}

std::optional<KRTVimbleExtension::Color> KRTVimbleExtension::colorFromRawValue(std::string_view raw) {
    for (const auto& c : kColors)
        if (c.raw == raw) return c.color;
    return std::nullopt;
}

std::string KRTVimbleExtension::localizedAccessibilityLabel(Color color) {
    std::string_view spoken = "Blue";
    for (const auto& c : kColors)
        if (c.color == color) spoken = c.spoken;
    auto bundle = outside::Bundle::named("Velloway");
    return bundle ? bundle->localizedString(spoken, spoken) : std::string(spoken);
}

const std::vector<std::string>& KRTVimbleExtension::curatedSymbols() {
    static const std::vector<std::string> symbols = {
        "puzzlepiece.extension", "star", "bolt", "wand.and.stars", "paintbrush", "paintpalette", "textformat.size",
        "eye", "eye.slash", "moon", "sun.max", "sparkles", "bookmark", "tag", "bell", "clock", "timer",
        "magnifyingglass", "list.bullet", "text.alignleft", "doc.text", "photo", "play.rectangle", "music.note",
        "cart", "creditcard", "globe", "link", "hand.raised", "shield", "lock", "keyboard", "cursorarrow",
        "rectangle.compress.vertical", "arrow.up.and.down", "square.grid.2x2", "heart", "flag", "leaf", "flame",
    };
    return symbols;
}

KRTVimbleExtension::KRTVimbleExtension(int version, outside::UUID id, outside::Date creationDate, outside::Date modifiedDate,
                                       std::string name, std::string description, std::string usageDescription,
                                       std::string selectedSymbol, Color selectedColor, std::string prompt,
                                       std::filesystem::path baseURL)
    : version_(version), id_(id), creationDate_(creationDate), baseURL_(std::move(baseURL)), modifiedDate_(modifiedDate),
      name_(std::move(name)), description_(std::move(description)), usageDescription_(std::move(usageDescription)),
      selectedSymbol_(std::move(selectedSymbol)), selectedColor_(selectedColor), prompt_(std::move(prompt)) {}

template <typename T>
void KRTVimbleExtension::set(T& field, T value) {
    {
        std::lock_guard lock(mutex_);
        if (field == value) return;
        field = std::move(value);
    }
    changes_.send();
}

outside::Date KRTVimbleExtension::modifiedDate() const {
    std::lock_guard lock(mutex_);
    return modifiedDate_;
}
void KRTVimbleExtension::setModifiedDate(outside::Date date) {
    {
        std::lock_guard lock(mutex_);
        if (modifiedDate_.secondsSinceReferenceDate == date.secondsSinceReferenceDate) return;
        modifiedDate_ = date;
    }
    changes_.send();
}

#define KRT_VIMBLE_ACCESSORS(Type, getter, setter, field)            \
    Type KRTVimbleExtension::getter() const {                        \
        std::lock_guard lock(mutex_);                                \
        return field;                                                \
    }                                                                \
    void KRTVimbleExtension::setter(Type value) { set(field, std::move(value)); }

KRT_VIMBLE_ACCESSORS(std::string, name, setName, name_)
KRT_VIMBLE_ACCESSORS(std::string, description, setDescription, description_)
KRT_VIMBLE_ACCESSORS(std::string, usageDescription, setUsageDescription, usageDescription_)
KRT_VIMBLE_ACCESSORS(std::string, selectedSymbol, setSelectedSymbol, selectedSymbol_)
KRT_VIMBLE_ACCESSORS(KRTVimbleExtension::Color, selectedColor, setSelectedColor, selectedColor_)
KRT_VIMBLE_ACCESSORS(std::string, prompt, setPrompt, prompt_)
#undef KRT_VIMBLE_ACCESSORS

std::shared_ptr<outside::desktop::Extension> KRTVimbleExtension::platformExtension(const std::filesystem::path& folder, std::string identifier,
                                                                                   std::string name) {
    return outside::desktop::Extension::webExtensionFolder(folder, std::move(identifier), std::move(name), kPlatformExtensionAttribute);
}

std::shared_ptr<outside::desktop::Extension> KRTVimbleExtension::unpackedPlatformExtension(const std::filesystem::path& folder) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(folder, ec);
    if (ec) return nullptr;
    auto package = outside::webengine::WebExtension::make(canonical);
    if (!package) return nullptr;
    // FNV-1a of the whole path tells two folders of one name apart.
    std::uint64_t digest = 14695981039346656037ull;
    for (unsigned char c : canonical.string()) digest = (digest ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    return outside::desktop::Extension::webExtensionFolder(canonical, "unpacked." + canonical.filename().string() + "." + hex,
                                                           (*package)->displayName().value_or(canonical.filename().string()),
                                                           kUnpackedPlatformExtensionAttribute);
}

std::filesystem::path KRTVimbleExtension::baseURL() const {
    std::lock_guard lock(mutex_);
    return baseURL_;
}

std::shared_ptr<outside::desktop::Extension> KRTVimbleExtension::desqExtension() const {
    std::unique_lock lock(mutex_);
    while (!desqExtension_) {
        const bool tried = tried_;
        const auto folder = baseURL_;
        const auto name = name_;
        // Made without the lock: the browser's object reads the folder's manifest.
        lock.unlock();
        std::shared_ptr<outside::desktop::Extension> made;
        if (tried) made = unpackedPlatformExtension(folder);
        if (!made) made = platformExtension(folder, nsExtensionIdentifier(), name);
        lock.lock();
        // Kept, or tried, meanwhile: made again for what the extension is now.
        if (desqExtension_ || tried != tried_ || folder != baseURL_) continue;
        desqExtension_ = std::move(made);
        madeOnRead_ = true;
    }
    return desqExtension_;
}

void KRTVimbleExtension::beginTrying() {
    std::lock_guard lock(mutex_);
    if (tried_) return;
    tried_ = true;
    // An object made for it before it was staged is the generated one: made again on next read.
    if (madeOnRead_) desqExtension_.reset();
}

void KRTVimbleExtension::moveFolder(std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    baseURL_ = std::move(folder);
}

std::optional<std::string> KRTVimbleExtension::didKeep() {
    std::optional<std::string> triedAs;
    {
        std::lock_guard lock(mutex_);
        // A tried extension whose folder could not be tried stood as the generated one already.
        if (tried_ && desqExtension_ && desqExtension_->identifier() != nsExtensionIdentifier()) triedAs = desqExtension_->identifier();
        tried_ = false;
        stagingFolder_.reset();
        desqExtension_.reset();
        madeOnRead_ = false;
    }
    changes_.send();
    return triedAs;
}

void KRTVimbleExtension::setDesqExtension(std::shared_ptr<outside::desktop::Extension> extension) {
    if (!extension) return;
    {
        std::lock_guard lock(mutex_);
        if (desqExtension_ == extension) return;
        desqExtension_ = std::move(extension);
        madeOnRead_ = false;
    }
    changes_.send();
}

void KRTVimbleExtension::updateManifest(std::function<void()> completion) {
    outside::dispatch::Queue::global()->async([self = shared_from_this(), completion = std::move(completion)] {
        auto manifestPath = self->baseURL() / "manifest.json";
        auto bytes = outside::readFile(manifestPath, kMaximumManifestBytes);
        std::optional<Value> manifest;
        if (bytes) {
            auto decoded = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            if (decoded && decoded->isDictionary()) manifest = std::move(*decoded);
        }
        if (!manifest) {
            extensionLog().error("Failed to read the manifest of a generated extension at {}",
                                 {outside::log::Priv(manifestPath.string())});
        } else {
            auto& dictionary = *manifest->asDictionary();
            dictionary["name"] = Value(self->name());
            dictionary["description"] = Value(self->description());
            auto text = outside::json::encode(*manifest, true);
            outside::Status written = text ? outside::writeFileAtomically(
                                                 manifestPath, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()),
                                                 0644)
                                           : outside::Status(text.error());
            if (!written) {
                extensionLog().error("Failed to write the manifest of a generated extension: {}",
                                     {outside::log::Pub(written.error().debugDescription())});
            }
        }
        if (completion) completion();
    });
}

std::shared_ptr<KRTVimbleExtensionStagingFolder> KRTVimbleExtension::stagingFolder() const {
    std::lock_guard lock(mutex_);
    return stagingFolder_;
}

void KRTVimbleExtension::setStagingFolder(std::shared_ptr<KRTVimbleExtensionStagingFolder> folder) {
    std::lock_guard lock(mutex_);
    stagingFolder_ = std::move(folder);
}
