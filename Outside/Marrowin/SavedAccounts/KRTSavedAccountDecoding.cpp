// Decoding a stored record straight from its CBOR into the record's fields. A store opening
// tens of thousands of records would otherwise spend most of its time building and freeing
// a value tree per record (a map node and a string for every key and value).
//
// The direct reader takes only the shapes encoded() writes; anything else (an unknown key, a
// null, a value of another type, a repeated key, malformed bytes) sends the whole record
// through the value tree, whose decoder and decodeFields(const Value&) give the answer. So
// both roads agree on every input: the direct one accepts only what the tree accepts, and
// fills what decodeFields would fill.
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

#include <array>
#include <cstdlib>

#include "Outside/Base/CBORCursor.h"
#include "Outside/Base/Coding.h"
#include "Outside/Crypto/SecureBytes.h"

using outside::Date;
using outside::cbor::Cursor;
using outside::marrowin::ProtectionSpace;

namespace {

// The keys of one map, in the order the encoder writes them (bytewise, as Value dictionaries
// keep them). take() looks on from the last key found, so a record written by encoded() costs
// one comparison per key; keys in another order are found too.
template <std::size_t N>
class Keys {
public:
    explicit constexpr Keys(const std::array<std::string_view, N>& names) : names_(names) {}

    // The key's index; -1 for a key not in the table or one this map already had (the tree
    // decoder refuses a repeated key, and an unknown one is the tree's to read).
    int take(std::string_view key) {
        for (std::size_t n = 0; n < N; ++n) {
            const std::size_t i = (next_ + n) % N;
            if (names_[i] != key) continue;
            if (seen_ & (std::uint64_t{1} << i)) return -1;
            seen_ |= std::uint64_t{1} << i;
            next_ = i + 1;
            return static_cast<int>(i);
        }
        return -1;
    }

private:
    static_assert(N <= 64);
    const std::array<std::string_view, N>& names_;
    std::size_t next_ = 0;
    std::uint64_t seen_ = 0;
};

// What a record made from stored bytes needs before its texts and lists are decoded: views
// into the bytes read.
struct StoredViews {
    std::string_view id, user, customTitle, firstHost, serviceName;
    bool hasGenerators = false;
};

// Reads one record; nothing as soon as it meets what it leaves to the value tree. With `Fill`
// it makes every field; without, it makes the same checks but keeps only the numbers, dates
// and markers, and views of the texts that sorting and titles read.
template <bool Fill>
class RecordReader {
public:
    explicit RecordReader(std::span<const std::uint8_t> bytes) : in_(bytes) {}

    std::optional<KRTSavedAccount::Fields> read() {
        KRTSavedAccount::Fields f;
        if (!readInto(f)) return std::nullopt;
        return f;
    }

    // Reads into `f`; false where read() answers nothing.
    bool readInto(KRTSavedAccount::Fields& f) {
        if (!record(f) || !in_.atEnd() || elements_ > outside::DecodeLimits{}.maxElements) return false;
        // decodeFields refuses a record without an identifier; let it say so.
        return !views_.id.empty();
    }

    const StoredViews& views() const { return views_; }

private:
    // Reads a map of text keys, calling `value(index)` for each key of `table`.
    template <std::size_t N, typename Value>
    bool map(const std::array<std::string_view, N>& table, Value value) {
        std::uint64_t count = 0;
        if (!in_.map(count)) return false;
        elements_ += count;
        Keys<N> keys(table);
        for (std::uint64_t i = 0; i < count; ++i) {
            // A key is only compared with the table's ASCII names; one equal to none of them
            // sends the record to the value tree, which checks its UTF-8.
            std::string_view key;
            if (!in_.uncheckedText(key)) return false;
            const int index = keys.take(key);
            if (index < 0 || !value(index)) return false;
        }
        return true;
    }

    template <typename Element>
    bool array(Element element) {
        std::uint64_t count = 0;
        if (!in_.array(count)) return false;
        elements_ += count;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!element()) return false;
        }
        return true;
    }

    bool text(std::string& out, std::string_view* view = nullptr) {
        std::string_view v;
        if (!in_.text(v)) return false;
        if constexpr (Fill) out.assign(v);
        if (view) *view = v;
        return true;
    }
    bool text(std::optional<std::string>& out, std::string_view* view = nullptr) { return text(out.emplace(), view); }
    bool date(std::optional<Date>& out) { return in_.date(out.emplace()); }
    bool data(outside::Data& out) {
        std::span<const std::uint8_t> v;
        if (!in_.bytes(v)) return false;
        if constexpr (Fill) out.assign(v.begin(), v.end());
        return true;
    }
    // A list element: appended when filling, else read into a scratch value of its own
    // (whose texts stay empty, so nothing is allocated).
    template <typename T>
    static T& element(std::vector<T>& list, T& scratch) {
        if constexpr (Fill) {
            return list.emplace_back();
        } else {
            scratch = T{};
            return scratch;
        }
    }

    bool record(KRTSavedAccount::Fields& f) {
        static constexpr std::array<std::string_view, 26> table{
            "contributor", "created", "deleted", "extraSites", "group", "hidden", "history", "id", "lastUsed",
            "modified", "neverSave", "notes", "oneTimeSharable", "passkeyCreated", "password", "pkID", "pkKey",
            "pkRP", "pkUser", "recoveryKey", "rev", "siwz", "spaces", "title", "totp", "user"};
        return map(table, [&](int key) {
            switch (key) {
                case 0: return text(f.originalContributorParticipantID);
                case 1: return date(f.creationDate);
                case 2: return date(f.recentlyDeletedDate);
                case 3: return array([&] {
                    std::string scratch;
                    return text(element(f.additionalSites, scratch));
                });
                case 4: return text(f.sharedGroupID.emplace().rawValue);
                case 5: return in_.unsignedInteger(f.hiddenWarningIssueTypes.emplace());
                case 6: return array([&] {
                    KRTSavedAccountPasswordHistoryItem scratch;
                    return historyItem(element(f.historyItems, scratch));
                });
                case 7: return text(f.uniqueIdentifier, &views_.id);
                case 8: return date(f.lastUsedDate);
                case 9: return date(f.lastModifiedDate);
                case 10: return in_.boolean(f.userIsNeverSaveMarker);
                case 11: return text(f.notesEntry);
                case 12: return in_.boolean(f.isOneTimeSharable);
                case 13: return date(f.creationDateForPasskey);
                case 14: return text(f.password);
                case 15: return data(f.passkeyCredentialID.emplace().rawValue);
                case 16: return data(f.passkeyPrivateKey.emplace());
                case 17: return text(f.passkeyRelyingPartyID.emplace().rawValue);
                case 18: return text(f.passkeyUserHandle);
                case 19: return in_.boolean(f.isDiskwardRecoveryKey);
                case 20: return in_.unsignedInteger(f.revision);
                case 21: return signInRecord(f.signInWithZanticAccount.emplace(KRTSavedAccount::SignInWithZanticRecord{}));
                case 22: return array([&] {
                    ProtectionSpace scratch;
                    return protectionSpace(element(f.protectionSpaces, scratch));
                });
                case 23: return text(f.customTitle, &views_.customTitle);
                case 24: return array([&] {
                    views_.hasGenerators = true;
                    return generator(f.totpGenerators);
                });
                case 25: return text(f.user, &views_.user);
            }
            return false;
        });
    }

    bool protectionSpace(ProtectionSpace& space) {
        static constexpr std::array<std::string_view, 4> table{"host", "port", "protocol", "realm"};
        return map(table, [&](int key) {
            std::int64_t port = 0;
            switch (key) {
                case 0: {
                    std::string_view host;
                    if (!text(space.host, &host)) return false;
                    if (views_.firstHost.empty()) views_.firstHost = host;
                    return true;
                }
                case 1:
                    if (!in_.integer(port)) return false;
                    space.port = static_cast<int>(port);
                    return true;
                case 2: return text(space.protocol);
                case 3: return text(space.realm);
            }
            return false;
        });
    }

    bool signInRecord(KRTSavedAccount::SignInWithZanticRecord& record) {
        static constexpr std::array<std::string_view, 4> table{"client", "email", "service", "user"};
        return map(table, [&](int key) {
            switch (key) {
                case 0: return text(record.clientID.rawValue);
                case 1: return text(record.privateEmail);
                case 2: return text(record.serviceName, &views_.serviceName);
                case 3: return text(record.userID.rawValue);
            }
            return false;
        });
    }

    // A generator's parameters; one that makes no generator is left out, as decodeFields does.
    bool generator(std::vector<KRTTOTPGenerator>& out) {
        static constexpr std::array<std::string_view, 7> table{"account", "algorithm", "digits", "issuer",
                                                              "key", "period", "start"};
        outside::Data key;
        std::optional<Date> start;
        std::int64_t period = KRTTOTPGenerator::kDefaultCodeGenerationPeriod;
        std::int64_t digits = KRTTOTPGenerator::kDefaultNumberOfDigits;
        std::int64_t algorithm = 0;
        std::optional<std::string> issuer, account;
        const bool read = map(table, [&](int k) {
            switch (k) {
                case 0: return text(account);
                case 1: return in_.integer(algorithm);
                case 2: return in_.integer(digits);
                case 3: return text(issuer);
                case 4: return data(key);
                case 5: return in_.integer(period);
                case 6: return date(start);
            }
            return false;
        });
        if (!read) return false;
        if constexpr (!Fill) return true;
        auto made = KRTTOTPGenerator::initWithKeyData(std::move(key), start.value_or(Date::fromUnixSeconds(0)), period, digits,
                                                      algorithm, std::move(issuer), std::move(account), std::nullopt);
        if (made) out.push_back(std::move(*made));
        return true;
    }

    bool historyItem(KRTSavedAccountPasswordHistoryItem& item) {
        static constexpr std::array<std::string_view, 3> table{"date", "password", "type"};
        return map(table, [&](int key) {
            std::int64_t type = 0;
            switch (key) {
                case 0: return in_.date(item.date);
                case 1: return text(item.password);
                case 2:
                    if (!in_.integer(type)) return false;
                    item.type = static_cast<KRTSavedAccountSidecarHistoryItemType>(type);
                    return true;
            }
            return false;
        });
    }

    Cursor in_;
    StoredViews views_;
    // Array elements and map entries so far, limited as the tree decoder limits them.
    std::size_t elements_ = 0;
};

}  // namespace

std::optional<KRTSavedAccount::Fields> KRTSavedAccount::decodeFieldsFromCBOR(std::span<const std::uint8_t> encoded) {
    if (encoded.size() <= outside::DecodeLimits{}.maxInputBytes) {
        if (auto fields = RecordReader<true>(encoded).read()) return fields;
    }
    auto value = outside::cbor::decode(encoded);
    return value ? decodeFields(*value) : std::nullopt;
}

struct KRTSavedAccount::Stored {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::size_t cborSize = 0;
    // The numbers, dates and markers read; texts and lists empty.
    Fields scalars;
    StoredViews views;
};

std::shared_ptr<const KRTSavedAccount> KRTSavedAccount::makeFromStored(std::span<const std::uint8_t> encoded,
                                                                       std::string_view persistentIdentifier) {
    if (encoded.size() <= outside::DecodeLimits{}.maxInputBytes) {
        Stored stored;
        stored.cborSize = encoded.size();
        stored.size = encoded.size() + persistentIdentifier.size();
        stored.bytes.reset(new std::uint8_t[stored.size]);
        std::copy(encoded.begin(), encoded.end(), stored.bytes.get());
        std::copy(persistentIdentifier.begin(), persistentIdentifier.end(), stored.bytes.get() + encoded.size());
        RecordReader<false> reader({stored.bytes.get(), stored.cborSize});
        if (reader.readInto(stored.scalars)) {
            stored.views = reader.views();
            return std::make_shared<const KRTSavedAccount>(std::move(stored));
        }
        outside::crypto::secureWipe(stored.bytes.get(), stored.size);
    }
    auto value = outside::cbor::decode(encoded);
    auto fields = value ? decodeFields(*value) : std::nullopt;
    if (!fields) return nullptr;
    fields->persistentIdentifier = persistentIdentifier;
    return make(std::move(*fields));
}

KRTSavedAccount::KRTSavedAccount(Stored&& stored)
    : common_(std::move(static_cast<CommonFields&>(stored.scalars))),
      stored_(std::move(stored.bytes)),
      storedSize_(stored.size),
      storedCBORSize_(stored.cborSize),
      storedID_(stored.views.id),
      storedUser_(stored.views.user),
      storedHasGenerators_(stored.views.hasGenerators) {
    // As userVisibleDomainView() and effectiveTitleView() answer once the fields are decoded.
    const auto host = stored.views.firstHost;
    storedDomain_ = host.rfind("www.", 0) == 0 ? host.substr(4) : host;
    if (storedDomain_.empty() && stored.scalars.signInWithZanticAccount) storedDomain_ = stored.views.serviceName;
    storedTitle_ = stored.views.customTitle.empty() ? storedDomain_ : stored.views.customTitle;
    setSortKey();
}

void KRTSavedAccount::fillFromStored() const {
    Fields f;
    if (!RecordReader<true>({stored_.get(), storedCBORSize_}).readInto(f)) {
        // The same bytes were read through when the record was made; they cannot fail now.
        std::abort();
    }
    common_.uniqueIdentifier = std::move(f.uniqueIdentifier);
    common_.persistentIdentifier.assign(reinterpret_cast<const char*>(stored_.get()) + storedCBORSize_,
                                        storedSize_ - storedCBORSize_);
    common_.user = std::move(f.user);
    common_.password = std::move(f.password);
    common_.customTitle = std::move(f.customTitle);
    common_.protectionSpaces = std::move(f.protectionSpaces);
    common_.additionalSites = std::move(f.additionalSites);
    common_.totpGenerators = std::move(f.totpGenerators);
    if (!f.OccasionalFields::empty()) {
        occasional_ = std::make_shared<const OccasionalFields>(std::move(static_cast<OccasionalFields&>(f)));
    }
}
