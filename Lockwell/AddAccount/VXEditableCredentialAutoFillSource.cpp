/*
 * Computes the hashes behind the std::hash specialisations, feeding each part in turn into one
 * running seed.
 */
#include "Lockwell/AddAccount/VXEditableCredentialAutoFillSource.h"

namespace {

// The result depends on the order of the feeds, and feeding 0 still changes a zero seed, so case
// number 0 leaves its mark.
void feed(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }

}  // namespace

int VXEditableCredentialAutoFillSource::SourceType::caseNumber() const { return static_cast<int>(value.index()); }

void VXEditableCredentialAutoFillSource::SourceType::hashInto(std::size_t& seed) const {
    feed(seed, static_cast<std::size_t>(caseNumber()));
    if (const auto* site = std::get_if<SavedAccountWebsite>(&value)) feed(seed, std::hash<std::string>{}(site->internalSite));
    if (const auto* app = std::get_if<App>(&value)) feed(seed, std::hash<std::string>{}(app->name));
}

void VXEditableCredentialAutoFillSource::hashInto(std::size_t& seed) const {
    feed(seed, std::hash<outside::UUID>{}(id_));
    feed(seed, std::hash<std::string>{}(website));
    type.hashInto(seed);
}
