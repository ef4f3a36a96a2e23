#include "Lockwell/AddAccount/VXEditableCredentialAutoFillSource.h"

namespace {

void feed(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }

}  // namespace

int VXEditableCredentialAutoFillSource::SourceType::caseNumber() const {
    struct Number {
        int operator()(const SavedAccountWebsite&) const { return 0; }
        int operator()(const PasskeyRelyingParty&) const { return 1; }
        int operator()(const AdditionalWebsite&) const { return 2; }
        int operator()(const App&) const { return 3; }
    };
    return std::visit(Number{}, value);
}

void VXEditableCredentialAutoFillSource::SourceType::hashInto(std::size_t& seed) const {
    feed(seed, static_cast<std::size_t>(caseNumber()));
    if (const auto* site = std::get_if<SavedAccountWebsite>(&value)) feed(seed, std::hash<std::string>{}(site->internalSite));
    if (const auto* app = std::get_if<App>(&value)) feed(seed, std::hash<std::string>{}(app->name));
}

void VXEditableCredentialAutoFillSource::hashInto(std::size_t& seed) const {
    feed(seed, std::hash<outside::UUID>{}(id));
    feed(seed, std::hash<std::string>{}(website));
    type.hashInto(seed);
}
