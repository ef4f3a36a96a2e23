// One parsed version of the list of sites allowed to use autoplay quirks: domain to a set of
// quirk type bits (0 to 7). Immutable; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"

class KRTAutoplayQuirkWhitelistSnapshot {
public:
    // Reads a property list dictionary of domain to number. Anything else (not a property list,
    // not a dictionary, a value that is not a number whose unsigned value is 0 to 7: a real
    // number counts by its whole part, 1.5 as 1) yields no snapshot and a corrupt-file error.
    static std::shared_ptr<KRTAutoplayQuirkWhitelistSnapshot> initWithSnapshotData(const outside::Data& data,
                                                                                   std::optional<outside::Error>* error = nullptr);

    // The quirk type stored for exactly `domain`; 0 when none (subdomains are not looked up).
    std::uint64_t quirkTypeForDomain(const std::string& domain) const;
    // The list as a binary property list.
    outside::Data snapshotData() const;

    // Equal when the lists are, value for value as read.
    bool operator==(const KRTAutoplayQuirkWhitelistSnapshot& other) const { return domainsToQuirkTypes_ == other.domainsToQuirkTypes_; }
    // Equal snapshots hash alike.
    std::size_t hash() const;

    static constexpr std::uint64_t kMaxQuirkType = 7;

private:
    KRTAutoplayQuirkWhitelistSnapshot(outside::Value::Dictionary domains, std::map<std::string, std::uint64_t> types)
        : domainsToQuirkTypes_(std::move(domains)), quirkTypes_(std::move(types)) {}
    // The list as read, and each domain's unsigned quirk type.
    outside::Value::Dictionary domainsToQuirkTypes_;
    std::map<std::string, std::uint64_t> quirkTypes_;
};

template <>
struct std::hash<KRTAutoplayQuirkWhitelistSnapshot> {
    std::size_t operator()(const KRTAutoplayQuirkWhitelistSnapshot& snapshot) const { return snapshot.hash(); }
};

// The signal the browser records for a site after a media autoplay event (0 prevented, 1 a
// prevented media played, 2 autoplayed past the threshold, 3 the user interfered) with the
// engine's flag bits: 2 against autoplay, 3 in favour, else `currentSignal` unchanged.
std::int64_t KRTSignalToSendForAutoplayEventWithFlags(std::int64_t event, std::uint64_t flags, std::int64_t currentSignal);
