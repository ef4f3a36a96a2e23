#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"

namespace outside::marrowin {

std::filesystem::path nimbraAccountFilePath() { return outside::xdg::dataHome() / "lumora" / "nimbra" / "account.json"; }

bool nimbraAccountFlag(std::string_view key) {
    auto bytes = outside::readFile(nimbraAccountFilePath(), 64u << 10);
    if (!bytes) return false;
    auto value = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!value) return false;
    const auto* flag = value->find(std::string(key));
    return flag && flag->asBool().value_or(false);
}

}  // namespace outside::marrowin
