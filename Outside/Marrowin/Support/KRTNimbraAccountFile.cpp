#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"

#include <mutex>
#include <optional>
#include <span>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"

namespace outside::marrowin {

namespace {
constexpr std::size_t maximumAccountFileBytes = 64u << 10;

std::optional<Value> readAccountFile() {
    auto bytes = outside::readFile(nimbraAccountFilePath(), maximumAccountFileBytes);
    if (!bytes) return std::nullopt;
    auto value = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!value || !value->isDictionary()) return std::nullopt;
    return std::move(*value);
}
}  // namespace

std::filesystem::path nimbraAccountFilePath() { return outside::xdg::dataHome() / "lumora" / "nimbra" / "account.json"; }

bool nimbraAccountFlag(std::string_view key) {
    const auto value = readAccountFile();
    if (!value) return false;
    const auto* flag = value->find(key);
    return flag && flag->asBool().value_or(false);
}

std::optional<std::string> nimbraAccountString(std::string_view key) {
    const auto value = readAccountFile();
    if (!value) return std::nullopt;
    const auto* text = value->find(key);
    if (!text || !text->asString()) return std::nullopt;
    return *text->asString();
}

Status setNimbraAccountFlag(std::string_view key, bool value) {
    static std::mutex writing;
    std::lock_guard guard(writing);
    Value file = readAccountFile().value_or(Value(Value::Dictionary{}));
    file[key] = Value(value);
    auto text = outside::json::encode(file, true);
    if (!text) return text.error();
    const auto path = nimbraAccountFilePath();
    if (auto made = outside::createDirectories(path.parent_path()); !made) return made.error();
    return outside::writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

}  // namespace outside::marrowin
