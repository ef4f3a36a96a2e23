/*
 * Reads and writes the contacts file and answers lookups over it. Reads go through contactList(),
 * which loads the bytes and hands them to fromJSON; the first malformed member ends parsing with
 * an error, so a caller gets a whole list or none. save() runs the other way, through toJSON and
 * an atomic write, then announces the change. No list is cached between calls: the store holds a
 * path and a configuration, and a holder of an earlier list compares revision() to learn that it
 * is stale.
 */
#include "Outside/Contacts/ContactStore.h"

#include <sys/stat.h>

#include <cerrno>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Contacts/HandleNormalization.h"

namespace outside::contacts {

namespace {

// 16 MiB (16 shifted left by 20 bits is 16,777,216 bytes). It bounds both the file read and the
// JSON decoder's input, so raising it for one alone would gain nothing.
constexpr std::size_t kMaxFileBytes = 16u << 20;

Error malformed(std::string what) {
    return Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(ErrorCode::Malformed), std::move(what));
}

// An absent key gives an empty string, not an error, so a file may leave members out; a member
// that is present but not text is malformed.
Result<std::string> stringMember(const Value& object, std::string_view key) {
    const Value* v = object.find(key);
    if (!v) return std::string();
    if (!v->asString()) return malformed(std::string(key) + " is not a string");
    return *v->asString();
}

// An absent key gives an empty list. One element that is not text refuses the whole list, since
// skipping it would lose it at the next save.
Result<std::vector<std::string>> stringsMember(const Value& object, std::string_view key) {
    std::vector<std::string> out;
    const Value* v = object.find(key);
    if (!v) return out;
    if (!v->asArray()) return malformed(std::string(key) + " is not a list");
    for (const auto& element : *v->asArray()) {
        if (!element.asString()) return malformed(std::string(key) + " holds something other than text");
        out.push_back(*element.asString());
    }
    return out;
}

Value strings(const std::vector<std::string>& list) {
    Value::Array array;
    for (const auto& s : list) array.push_back(Value(s));
    return Value(std::move(array));
}

}  // namespace

Result<ContactList> ContactList::fromJSON(std::string_view text) {
    // The deepest shape read here has four levels: file object, contacts list, contact object,
    // address list. A format nested further needs a higher maxDepth.
    auto value = json::decode(text, DecodeLimits{.maxDepth = 4, .maxInputBytes = kMaxFileBytes});
    if (!value) return value.error();
    if (!value->asDictionary()) return malformed("the contacts file is not an object");
    ContactList list;
    auto code = stringMember(*value, "countryCode");
    if (!code) return code.error();
    list.countryCode = *code;
    auto me = stringMember(*value, "me");
    if (!me) return me.error();
    list.meIdentifier = *me;
    if (const Value* groups = value->find("groups")) {
        if (!groups->asArray()) return malformed("groups is not a list");
        for (const auto& entry : *groups->asArray()) {
            if (!entry.asDictionary()) return malformed("a group is not an object");
            auto id = stringMember(entry, "identifier");
            auto name = stringMember(entry, "name");
            auto members = stringsMember(entry, "members");
            // The members are all read before the first is checked, so with several bad ones the
            // identifier's error is the one reported.
            if (!id) return id.error();
            if (!name) return name.error();
            if (!members) return members.error();
            list.groups.push_back(ContactGroup{*id, *name, *members});
        }
    }
    const Value* contacts = value->find("contacts");
    // The groups are parsed by now, so a file without contacts still returns its country code, own
    // identifier and groups.
    if (!contacts) return list;
    if (!contacts->asArray()) return malformed("contacts is not a list");
    for (const auto& entry : *contacts->asArray()) {
        if (!entry.asDictionary()) return malformed("a contact is not an object");
        Contact c;
        auto id = stringMember(entry, "identifier");
        auto given = stringMember(entry, "givenName");
        auto family = stringMember(entry, "familyName");
        auto emails = stringsMember(entry, "emailAddresses");
        auto phones = stringsMember(entry, "phoneNumbers");
        auto middle = stringMember(entry, "middleName");
        auto nickname = stringMember(entry, "nickname");
        auto previousFamily = stringMember(entry, "previousFamilyName");
        // A missing identifier passes these checks as an empty string; only a wrong type stops the
        // parse.
        if (!id) return id.error();
        if (!given) return given.error();
        if (!family) return family.error();
        if (!emails) return emails.error();
        if (!phones) return phones.error();
        if (!middle) return middle.error();
        if (!nickname) return nickname.error();
        if (!previousFamily) return previousFamily.error();
        c.identifier = *id;
        c.givenName = *given;
        c.familyName = *family;
        c.emailAddresses = *emails;
        c.phoneNumbers = *phones;
        c.middleName = *middle;
        c.nickname = *nickname;
        c.previousFamilyName = *previousFamily;
        list.contacts.push_back(std::move(c));
    }
    return list;
}

// Builds the file from the list's own fields alone. A field added to Contact must be added both
// here and in fromJSON, or a save drops it.
std::string ContactList::toJSON() const {
    Value::Array array;
    for (const auto& c : contacts) {
        Value::Dictionary entry{{"identifier", Value(c.identifier)},
                                {"givenName", Value(c.givenName)},
                                {"familyName", Value(c.familyName)},
                                {"emailAddresses", strings(c.emailAddresses)},
                                {"phoneNumbers", strings(c.phoneNumbers)}};
        // Written only when present, so files of contacts without them read as before.
        for (const auto& [key, part] : {std::pair<const char*, const std::string*>{"middleName", &c.middleName},
                                        {"nickname", &c.nickname},
                                        {"previousFamilyName", &c.previousFamilyName}})
            if (!part->empty()) entry[key] = Value(*part);
        array.push_back(Value(std::move(entry)));
    }
    Value::Dictionary file{{"countryCode", Value(countryCode)}, {"contacts", Value(std::move(array))}};
    // An empty own identifier and an empty group list are left out; fromJSON turns the missing
    // keys back into the same empty values.
    if (!meIdentifier.empty()) file["me"] = Value(meIdentifier);
    if (!groups.empty()) {
        Value::Array groupArray;
        for (const auto& g : groups)
            groupArray.push_back(Value(Value::Dictionary{
                {"identifier", Value(g.identifier)}, {"name", Value(g.name)}, {"members", strings(g.memberIdentifiers)}}));
        file["groups"] = Value(std::move(groupArray));
    }
    auto text = json::encode(Value(std::move(file)), true);
    return text ? *text : std::string("{}");
}

// The pointer goes into contacts, so it lasts only until that vector changes or the list is
// destroyed. The empty check comes first because a contact stored without an identifier reads as
// empty and would otherwise match when none is chosen.
const Contact* ContactList::me() const {
    if (meIdentifier.empty()) return nullptr;
    for (const auto& contact : contacts)
        if (contact.identifier == meIdentifier) return &contact;
    return nullptr;
}

// With duplicate identifiers the first in list order wins. The pointer is borrowed from contacts,
// as in me().
const Contact* ContactList::contact(std::string_view identifier) const {
    for (const auto& c : contacts)
        if (c.identifier == identifier) return &c;
    return nullptr;
}

// The empty path marks the user's own file: file() then works out the location at each call.
std::shared_ptr<ContactStore> ContactStore::defaultStore() { return std::make_shared<ContactStore>(std::filesystem::path()); }

std::shared_ptr<ContactStore> ContactStore::defaultStoreWithConfiguration(Configuration configuration) {
    auto store = defaultStore();
    store->configuration_ = std::move(configuration);
    return store;
}

std::filesystem::path ContactStore::file() const {
    return file_.empty() ? xdg::dataHome() / "lumora" / "contacts" / "contacts.json" : file_;
}

ContactStore::ContactStore(std::filesystem::path file) : file_(std::move(file)) {}

Result<ContactList> ContactStore::contactList() const {
    auto data = readFile(file(), kMaxFileBytes);
    if (!data) {
        // Only a file that does not exist counts as no contacts. Other failures, such as a denied
        // read, stay errors, so a caller that edits and saves the list does not start from an
        // empty one.
        if (data.error().is(kPOSIXErrorDomain, ENOENT)) return ContactList{};
        return data.error();
    }
    return ContactList::fromJSON(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

std::optional<std::string> ContactStore::revision() const {
    // A save writes a new file in place of the old one: its inode, time and size together
    // tell a changed list from the one read before.
    struct stat st {};
    if (::stat(file().c_str(), &st) != 0) return std::nullopt;
    // The nanoseconds are not zero-padded, so the text serves for equality tests only and does not
    // sort by time.
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
           std::to_string(st.st_size);
}

Status ContactStore::save(const ContactList& list) const {
    const auto path = file();
    // The directory may not exist before the first save, and the write needs it.
    if (auto made = createDirectories(path.parent_path()); !made) return made;
    auto text = list.toJSON();
    auto written = writeFileAtomically(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // Posted only once the write has succeeded, so an observer that reads the list in response
    // finds the new contents.
    if (written) NotificationCenter::defaultCenter().post(kDidChangeNotification, nullptr, {{"file", Value(path.string())}});
    return written;
}

Result<std::optional<Contact>> ContactStore::firstContactMatchingHandle(std::string_view handle) const {
    if (handle.empty()) return std::optional<Contact>();
    auto list = contactList();
    if (!list) return list.error();
    const bool isPhone = handle.front() == '+';
    for (const auto& contact : list->contacts) {
        if (isPhone) {
            for (const auto& number : contact.phoneNumbers) {
                // A number stored without its own calling code takes the list's: "020 7946 0000"
                // with "44" loses its first "0" and becomes "+442079460000". With an empty
                // countryCode such a number cannot match.
                if (normalizedPhoneHandle(number, list->countryCode) == handle) return std::optional<Contact>(contact);
            }
        } else {
            for (const auto& address : contact.emailAddresses) {
                if (normalizedEmailHandle(address) == handle) return std::optional<Contact>(contact);
            }
        }
    }
    return std::optional<Contact>();
}

}  // namespace outside::contacts
