// The user's contacts, kept in one JSON file, <dataHome>/lumora/contacts/contacts.json
// (directory 0700, file 0600, written atomically):
//
//   {"countryCode": "44",
//    "contacts": [{"identifier": "c1", "givenName": "Ada", "familyName": "Park",
//                  "emailAddresses": ["ada@example.com"], "phoneNumbers": ["020 7946 0000"],
//                  "middleName": "Lin", "nickname": "Addie", "previousFamilyName": "Moss"}],
//    "groups": [{"identifier": "g1", "name": "Family", "members": ["c1"]}],
//    "me": "c1"}
//
// "me", when present, is the identifier of the user's own contact, the one chosen as theirs.
// "groups", when present, are the user's contact groups (a file without it has none; it is
// written only when there are groups, so files without groups read as before).
// "middleName", "nickname" and "previousFamilyName" are written only for a contact that has
// them. "countryCode" is the calling code that numbers written without one belong to. The file is
// read again on every question, so changes made by another program count at once; one that
// does not parse is an error, never replaced by a read. No file: no contacts.
//
// Thread-safe: a store is a path.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Contacts/Contact.h"

namespace outside::contacts {

inline constexpr std::string_view kErrorDomain = "com.zantic.outside.Contacts";
enum class ErrorCode : std::int64_t { Malformed = 1 };

struct ContactList {
    std::string countryCode;
    std::vector<Contact> contacts;
    // The identifier of the user's own contact; empty when none is chosen.
    std::string meIdentifier;
    // The user's contact groups. (Last, with its initializer, so that brace lists naming only
    // the members above stay complete.)
    std::vector<ContactGroup> groups = {};

    // The user's own contact, or nothing when none is chosen or it is not in the list.
    const Contact* me() const;
    // The contact with this identifier, or nothing.
    const Contact* contact(std::string_view identifier) const;

    static Result<ContactList> fromJSON(std::string_view text);
    std::string toJSON() const;
};

class ContactStore {
public:
    // The store of the user's data directory, found again on every read (so a process-wide
    // holder follows a home moved for tests). Cheap: it holds at most a path.
    static std::shared_ptr<ContactStore> defaultStore();
    explicit ContactStore(std::filesystem::path file);

    // How a store is opened: the application whose identity contact access assumes (its
    // bundle identifier; empty: this program's own). This desktop keeps no per-application
    // permission for the contacts, so the identity is carried for whoever asks, and every
    // identity reads the same contacts.
    struct Configuration {
        std::string assumedIdentity;
    };
    // The user's store, opened with `configuration`.
    static std::shared_ptr<ContactStore> defaultStoreWithConfiguration(Configuration configuration);
    const Configuration& configuration() const { return configuration_; }

    // Posted on the process's notification centre (NotificationCenter::defaultCenter) after
    // every save made here, with the saved file's path as "file"; another process's changes
    // show in revision().
    static constexpr const char* kDidChangeNotification = "ContactStoreDidChangeNotification";

    Result<ContactList> contactList() const;
    Status save(const ContactList& list) const;
    // Changes whenever the stored contacts change (a save here or by another process): what a
    // holder of contacts read earlier compares to know it must read them again. Nothing when
    // no contacts are stored.
    std::optional<std::string> revision() const;
    // The first contact with this e-mail handle or phone handle among its own addresses
    // (compared in normalised form); nothing for an empty handle.
    Result<std::optional<Contact>> firstContactMatchingHandle(std::string_view handle) const;

private:
    std::filesystem::path file() const;
    std::filesystem::path file_;  // empty: the user's
    Configuration configuration_;
};

}  // namespace outside::contacts
