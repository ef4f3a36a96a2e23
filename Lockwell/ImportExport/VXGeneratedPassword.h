// One generated password as the password manager lists it: the browser's record and the
// identity copied from it when the value was made (its host, or the private-browsing
// sentinel for a page without a protection space; its password; when it was made), with the
// title and subtitle the log shows.
//
// A value; values are snapshots made afresh on every reload of the store. Safe to share
// between threads (the record is immutable).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedPassword.h"

struct VXGeneratedPassword {
    struct ID {
        std::string host;
        std::string password;
        outside::Date generationDate;
        friend bool operator==(const ID&, const ID&) = default;
    };

    ID id;
    KRTGeneratedPasswordPtr generatedPassword;

    // The value of a record; the record must not be null.
    static VXGeneratedPassword make(KRTGeneratedPasswordPtr record);

    // The site's high-level domain, "from Private Browsing", "<name> app" or "from unknown app".
    std::string title() const;
    // When it was made: today's date word and the time for a password of the current day,
    // else how long ago ("3 days ago"), measured from `now`.
    std::string subtitle() const;
    std::string subtitle(outside::Date now) const;

    // Whether the record's protection-space host contains `term`, compared without regard to
    // case (full Unicode case folding). False without a protection space or for an empty term.
    bool protectionSpaceHostContains(const std::string& term) const;

    // Equal identities and equal records (by the record's own equality).
    friend bool operator==(const VXGeneratedPassword& a, const VXGeneratedPassword& b);
};

template <>
struct std::hash<VXGeneratedPassword::ID> {
    std::size_t operator()(const VXGeneratedPassword::ID& id) const noexcept;
};
template <>
struct std::hash<VXGeneratedPassword> {
    std::size_t operator()(const VXGeneratedPassword& value) const noexcept;
};
