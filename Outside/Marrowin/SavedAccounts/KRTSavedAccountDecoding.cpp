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
#include <bit>
#include <cstring>
#include <cstdlib>

#include "Outside/Base/CBORCursor.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"

using outside::Date;
using outside::cbor::Cursor;
using outside::marrowin::ProtectionSpace;

namespace {

// A key of at most sixteen bytes as its length and two words of its bytes (the first in the
// low byte, zeros after the end), so that a key is compared with a name in three comparisons.
struct KeyWords {
    std::uint64_t low = 0, high = 0;
    std::size_t size = 0;
    friend constexpr bool operator==(const KeyWords&, const KeyWords&) = default;
};

constexpr std::size_t kLongestKey = 16;

constexpr KeyWords keyWords(std::string_view text) {
    KeyWords words{.size = text.size()};
    for (std::size_t i = 0; i < text.size() && i < kLongestKey; ++i) {
        (i < 8 ? words.low : words.high) |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i % 8));
    }
    return words;
}

// The names of one map's keys, sorted bytewise (the order in which the encoder writes them, as
// Value dictionaries keep them).
template <std::size_t N>
struct KeyTable {
    static_assert(N <= 64);
    explicit consteval KeyTable(const std::array<std::string_view, N>& names) {
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i].empty() || names[i].size() > kLongestKey) throw "a key name must have 1 to 16 bytes";
            words[i] = keyWords(names[i]);
        }
    }
    std::array<KeyWords, N> words{};
};

// The keys of one map. take() looks on from the last key found, so a record written by
// encoded() costs about one comparison per name of the table; keys in another order are found
// too.
template <std::size_t N>
class Keys {
public:
    explicit constexpr Keys(const KeyTable<N>& table) : table_(table) {}

    // The key's index; -1 for a key not in the table or one this map already had (the tree
    // decoder refuses a repeated key, and an unknown one is the tree's to read). `end` is the
    // end of the input the key lies in.
    int take(std::string_view key, const std::uint8_t* end) {
        if (key.empty() || key.size() > kLongestKey) return -1;
        const KeyWords words = wordsOf(key, end);
        for (std::size_t n = 0; n < N; ++n) {
            const std::size_t i = next_ + n < N ? next_ + n : next_ + n - N;
            if (!(table_.words[i] == words)) continue;
            if (seen_ & (std::uint64_t{1} << i)) return -1;
            seen_ |= std::uint64_t{1} << i;
            next_ = i + 1;
            return static_cast<int>(i);
        }
        return -1;
    }

private:
    // Two loads where the input holds sixteen bytes from the key on, else byte by byte.
    static KeyWords wordsOf(std::string_view key, const std::uint8_t* end) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(key.data());
        if constexpr (std::endian::native == std::endian::little) {
            if (end - p >= static_cast<std::ptrdiff_t>(kLongestKey)) {
                KeyWords words{.size = key.size()};
                std::memcpy(&words.low, p, 8);
                std::memcpy(&words.high, p + 8, 8);
                const std::size_t lowBytes = key.size() < 8 ? key.size() : 8;
                const std::size_t highBytes = key.size() - lowBytes;
                words.low &= lowBytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * lowBytes)) - 1;
                words.high &= highBytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * highBytes)) - 1;
                return words;
            }
        }
        return keyWords(key);
    }

    const KeyTable<N>& table_;
    std::size_t next_ = 0;
    std::uint64_t seen_ = 0;
};

// What a record made from stored bytes needs before its texts and lists are decoded: views
// into the bytes read.
struct StoredViews {
    std::string_view id, user, customTitle, firstHost, signInServiceName, group;
    bool hasGenerators = false;
};

// Reads one record; nothing as soon as it meets what it leaves to the value tree. With `Fill`
// it makes every field; without, it makes the same checks but keeps only the numbers, dates
// and markers, and views of the texts that sorting and titles read.
template <bool Fill>
class RecordReader {
public:
    // `checkedBefore`: the same bytes were read through by a reader without `Fill`, so their
    // texts are known to be well-formed UTF-8 and are not checked again.
    RecordReader(std::span<const std::uint8_t> bytes, KRTSavedAccount::CommonFields& common,
                 KRTSavedAccount::OccasionalFields& occasional, bool checkedBefore = false)
        : in_(bytes), end_(bytes.data() + bytes.size()), c_(common), o_(occasional), checkedBefore_(checkedBefore) {}

    // Reads the record into the two parts; false where decodeFieldsFromCBOR leaves it to the
    // value tree.
    bool read() {
        if (!record() || !in_.atEnd() || elements_ > outside::DecodeLimits{}.maxElements) return false;
        KRTSavedAccount::completeDecodedForm(o_, form_);
        // decodeFields refuses a record without an identifier; let it say so.
        return !views_.id.empty();
    }

    const StoredViews& views() const { return views_; }

private:
    // Reads a map of text keys, calling `value(index)` for each key of `table`.
    template <std::size_t N, typename Value>
    bool map(const KeyTable<N>& table, Value value) {
        std::uint64_t count = 0;
        if (!in_.map(count)) return false;
        elements_ += count;
        Keys<N> keys(table);
        for (std::uint64_t i = 0; i < count; ++i) {
            // A key is only compared with the table's ASCII names; one equal to none of them
            // sends the record to the value tree, which checks its UTF-8.
            std::string_view key;
            if (!in_.uncheckedText(key)) return false;
            const int index = keys.take(key, end_);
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
        if (!(checkedBefore_ ? in_.uncheckedText(v) : in_.text(v))) return false;
        if constexpr (Fill) out.assign(v);
        if (view) *view = v;
        return true;
    }
    bool text(std::optional<std::string>& out, std::string_view* view = nullptr) { return text(out.emplace(), view); }
    bool date(std::optional<Date>& out) { return in_.date(out.emplace()); }
    // A passkey's credential identifier: its Base64 text, or the identifier's bytes that a
    // record stored before the text form keeps (read as their Base64 text).
    bool credentialID(std::string& out) {
        const Cursor before = in_;
        if (text(out)) return true;
        in_ = before;
        std::span<const std::uint8_t> v;
        if (!in_.bytes(v)) return false;
        if constexpr (Fill) out = outside::base64Encode(v);
        return true;
    }
    bool data(outside::Data& out) {
        std::span<const std::uint8_t> v;
        if (!in_.bytes(v)) return false;
        if constexpr (Fill) out.assign(v.begin(), v.end());
        return true;
    }
    // A list element: appended when filling, else read into a scratch value that nothing
    // reads afterwards (its texts stay empty, so nothing is allocated).
    template <typename T>
    static T& element(std::vector<T>& list, T& scratch) {
        if constexpr (Fill) {
            return list.emplace_back();
        } else {
            return scratch;
        }
    }

    bool record() {
        static constexpr KeyTable<37> table{std::array<std::string_view, 37>{
            "contributor", "created", "deleted", "extraSites", "form", "group", "hidden", "history", "id", "lastUsed",
            "modified", "neverSave", "notes", "oneTimeSharable", "passkeyCreated", "password", "pkID", "pkKey",
            "pkRP", "pkUser", "recoveryKey", "rev", "rkDevice", "rkSerial", "service", "siwz", "spaces", "title", "totp",
            "upgrade", "user", "pkBlob", "pkBlobSize", "pkPRF", "pkPRFNoUV", "pkShared", "sharedHistory"}};
        return map(table, [&](int key) {
            switch (key) {
                case 0: return text(o_.originalContributorParticipantID);
                case 1: return date(c_.creationDate);
                case 2: return date(c_.recentlyDeletedDate);
                case 3: {
                    std::string scratch;
                    return array([&] { return text(element(c_.additionalSites, scratch)); });
                }
                case 4: return in_.unsignedInteger(form_);
                case 5: return text(o_.sharedGroupID.emplace().rawValue, &views_.group);
                case 6: return in_.unsignedInteger(c_.hiddenWarningIssueTypes.emplace());
                case 7: return history(o_.historyItems);
                case 8: return text(c_.uniqueIdentifier, &views_.id);
                case 9: return date(c_.lastUsedDate);
                case 10: return date(c_.lastModifiedDate);
                case 11: return in_.boolean(c_.userIsNeverSaveMarker);
                case 12: return text(o_.notesEntry);
                case 13: return in_.boolean(c_.isOneTimeSharable);
                case 14: return date(o_.creationDateForPasskey);
                case 15: return text(c_.password);
                case 16: return credentialID(o_.passkeyCredentialID.emplace().rawValue);
                case 17: return data(o_.passkeyPrivateKey.emplace());
                case 18: return text(o_.passkeyRelyingPartyID.emplace().rawValue);
                case 19: return text(o_.passkeyUserHandle);
                case 20: return in_.boolean(c_.isDiskwardRecoveryKey);
                case 21: return in_.unsignedInteger(c_.revision);
                case 22: return deviceInfo(o_.diskwardRecoveryKeyDeviceInfo.emplace(KRTSavedAccount::DiskwardRecoveryKeyDeviceInfo{}));
                case 23: return text(o_.recoveryKeySerialNumber);
                case 24: return text(o_.serviceName);
                case 25: return signInRecord(o_.signInWithZanticAccount.emplace(KRTSavedAccount::SignInWithZanticRecord{}));
                case 26: {
                    ProtectionSpace scratch;
                    return array([&] { return protectionSpace(element(c_.protectionSpaces, scratch)); });
                }
                case 27: return text(c_.customTitle, &views_.customTitle);
                case 28: return array([&] {
                    views_.hasGenerators = true;
                    return generator(c_.totpGenerators);
                });
                case 29: return upgradeInfo(o_.automaticSecurityUpgradeInfo.emplace());
                case 30: return text(c_.user, &views_.user);
                case 31: return data(o_.passkeyLargeBlob.emplace());
                case 32: return in_.unsignedInteger(o_.passkeyLargeBlobSize.emplace());
                case 33: return data(o_.passkeyPRFWithUV.emplace());
                case 34: return data(o_.passkeyPRFWithoutUV.emplace());
                case 35: return date(o_.lastOneTimeShareDateForPasskey);
                case 36: return history(o_.sharedHistoryItems);
            }
            return false;
        });
    }

    bool protectionSpace(ProtectionSpace& space) {
        static constexpr KeyTable<4> table{std::array<std::string_view, 4>{"host", "port", "protocol", "realm"}};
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
        static constexpr KeyTable<10> table{std::array<std::string_view, 10>{
            "client", "created", "developer", "email", "eula", "privacy", "scopes", "service", "share", "user"}};
        return map(table, [&](int key) {
            switch (key) {
                case 0: return text(record.clientID.rawValue);
                case 1: return date(record.creationDate);
                case 2: return text(record.localizedAppDeveloperName);
                case 3: return text(record.privateEmail);
                case 4: return in_.boolean(record.hasEULA);
                case 5: return text(record.privacyPolicyURL);
                case 6: return in_.unsignedInteger(record.sharedScopes);
                case 7: return text(record.serviceName, &views_.signInServiceName);
                case 8: return shareInfo(record.shareInfo.emplace());
                case 9: return text(record.userID.rawValue);
            }
            return false;
        });
    }

    bool shareInfo(KRTSavedAccount::SignInWithZanticRecord::ShareInfo& info) {
        static constexpr KeyTable<2> table{std::array<std::string_view, 2>{"group", "participant"}};
        return map(table, [&](int key) {
            switch (key) {
                case 0: return text(info.groupID.rawValue);
                case 1: return text(info.participantID);
            }
            return false;
        });
    }

    bool deviceInfo(KRTSavedAccount::DiskwardRecoveryKeyDeviceInfo& info) {
        static constexpr KeyTable<3> table{std::array<std::string_view, 3>{"model", "type", "variant"}};
        return map(table, [&](int key) {
            switch (key) {
                case 0: return text(info.model);
                case 1: return text(info.deviceTypeIdentifier);
                case 2: return text(info.variant);
            }
            return false;
        });
    }

    bool upgradeInfo(KRTAutomaticSecurityUpgradeInfo& info) {
        static constexpr KeyTable<3> table{std::array<std::string_view, 3>{"error", "errorDate", "supported"}};
        return map(table, [&](int key) {
            switch (key) {
                case 0: return in_.integer(info.lastUpgradeError.emplace().rawValue);
                case 1: return date(info.lastUpgradeErrorDate);
                case 2: return in_.boolean(info.supportsAutomaticUpgrades);
            }
            return false;
        });
    }

    // A generator's parameters; one that makes no generator is left out, as decodeFields does.
    bool generator(std::vector<KRTTOTPGenerator>& out) {
        static constexpr KeyTable<7> table{
            std::array<std::string_view, 7>{"account", "algorithm", "digits", "issuer", "key", "period", "start"}};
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

    // A history list; a record stored without an identifier is known by its position.
    bool history(std::vector<KRTSavedAccountPasswordHistoryItem>& items) {
        KRTSavedAccountPasswordHistoryItem scratch;
        if (!array([&] { return historyItem(element(items, scratch)); })) return false;
        if constexpr (Fill) {
            for (std::size_t n = 0; n < items.size(); ++n) {
                auto& item = items[n];
                if (item.identifier().empty()) item.setIdentifier(KRTSavedAccountPasswordHistoryItem::identifierForPosition(n));
            }
        }
        return true;
    }

    bool historyItem(KRTSavedAccountPasswordHistoryItem& item) {
        static constexpr KeyTable<7> table{
            std::array<std::string_view, 7>{"date", "password", "type", "id", "oldPassword", "groupEvent", "groupName"}};
        return map(table, [&](int key) {
            std::int64_t type = 0;
            outside::Date date;
            std::string identifier;
            switch (key) {
                case 0:
                    if (!in_.date(date)) return false;
                    item.setDate(date);
                    return true;
                case 1: return text(item.password);
                case 2:
                    if (!in_.integer(type)) return false;
                    item.setType(KRTSavedAccountHistoryTypeForStoredCode(type));
                    return true;
                case 3:
                    if (!text(identifier)) return false;
                    item.setIdentifier(std::move(identifier));
                    return true;
                case 4: return text(item.oldPassword);
                case 5: return text(item.sharedGroupEventType);
                case 6: return text(item.sharedGroupName);
            }
            return false;
        });
    }

    Cursor in_;
    const std::uint8_t* end_;
    KRTSavedAccount::CommonFields& c_;
    KRTSavedAccount::OccasionalFields& o_;
    const bool checkedBefore_;
    StoredViews views_;
    // The form the record names; 1 for one that names none.
    std::uint64_t form_ = 1;
    // Array elements and map entries so far, limited as the tree decoder limits them.
    std::size_t elements_ = 0;
};

}  // namespace

std::optional<KRTSavedAccount::Fields> KRTSavedAccount::decodeFieldsFromCBOR(std::span<const std::uint8_t> encoded) {
    if (encoded.size() <= outside::DecodeLimits{}.maxInputBytes) {
        Fields f;
        if (RecordReader<true>(encoded, f, f).read()) return f;
    }
    auto value = outside::cbor::decode(encoded);
    return value ? decodeFields(*value) : std::nullopt;
}

struct KRTSavedAccount::Stored {
    outside::crypto::SecureBytes bytes;
    std::span<const std::uint8_t> encoded;
    std::string_view persistentIdentifier;
};

std::shared_ptr<const KRTSavedAccount> KRTSavedAccount::makeFromStored(std::span<const std::uint8_t> encoded,
                                                                       std::string_view persistentIdentifier) {
    outside::crypto::SecureBytes bytes(encoded.begin(), encoded.end());
    const std::span<const std::uint8_t> copied(bytes.data(), bytes.size());
    return makeFromStored(std::move(bytes), copied, persistentIdentifier);
}

std::shared_ptr<const KRTSavedAccount> KRTSavedAccount::makeFromStored(outside::crypto::SecureBytes&& bytes,
                                                                       std::span<const std::uint8_t> encoded,
                                                                       std::string_view persistentIdentifier) {
    if (encoded.size() <= outside::DecodeLimits{}.maxInputBytes) {
        auto record = std::make_shared<const KRTSavedAccount>(Stored{std::move(bytes), encoded, persistentIdentifier});
        if (record->stored_) return record;
        // The record's bytes are the tree's to read; they go (wiped) with it.
        auto value = outside::cbor::decode(encoded);
        auto fields = value ? decodeFields(*value) : std::nullopt;
        if (!fields) return nullptr;
        fields->persistentIdentifier = persistentIdentifier;
        return make(std::move(*fields));
    }
    auto value = outside::cbor::decode(encoded);
    auto fields = value ? decodeFields(*value) : std::nullopt;
    if (!fields) return nullptr;
    fields->persistentIdentifier = persistentIdentifier;
    return make(std::move(*fields));
}

KRTSavedAccount::KRTSavedAccount(Stored&& stored) : storedBytes_(std::move(stored.bytes)) {
    // An identifier too long to keep here sends the record the long way (makeFromStored).
    if (stored.persistentIdentifier.size() > sizeof(storedPersistentID_)) return;
    // Read straight into this record's numbers, dates and markers; the occasional part only
    // says which of its fields are present, and no text is made.
    CommonFields read;
    OccasionalFields presence;
    RecordReader<false> reader(stored.encoded, read, presence);
    if (!reader.read()) return;
    const auto& views = reader.views();
    marks_ = Marks::of(read);
    stored_ = stored.encoded.data();
    storedEncodedSize_ = stored.encoded.size();
    std::copy(stored.persistentIdentifier.begin(), stored.persistentIdentifier.end(), storedPersistentID_);
    storedPersistentIDSize_ = static_cast<std::uint8_t>(stored.persistentIdentifier.size());
    storedID_ = views.id;
    storedUser_ = views.user;
    storedHasGenerators_ = views.hasGenerators;
    storedGroup_ = views.group;
    storedHasGroup_ = presence.sharedGroupID.has_value();
    // As userVisibleDomainView() and effectiveTitleView() answer once the fields are decoded.
    const auto host = views.firstHost;
    storedDomain_ = host.rfind("www.", 0) == 0 ? host.substr(4) : host;
    if (storedDomain_.empty() && presence.signInWithZanticAccount) storedDomain_ = views.signInServiceName;
    storedTitle_ = views.customTitle.empty() ? storedDomain_ : views.customTitle;
    setSortKey();
}

void KRTSavedAccount::fillFromStored() const {
    Fields f;
    if (!RecordReader<true>({stored_, storedEncodedSize_}, f, f, /*checkedBefore=*/true).read()) {
        // The same bytes were read through when the record was made; they cannot fail now.
        std::abort();
    }
    f.persistentIdentifier.assign(storedPersistentID_, storedPersistentIDSize_);
    if (!f.OccasionalFields::empty()) {
        occasional_ = std::make_shared<const OccasionalFields>(std::move(static_cast<OccasionalFields&>(f)));
    }
    common_ = std::make_unique<const CommonFields>(std::move(static_cast<CommonFields&>(f)));
}
