// The text to show for an English text: looked up in the string tables of the calling
// library's bundle (by default the library the call is compiled in, see KRT_CALLING_LIBRARY_HANDLE) by `key`
// (by the English text when no key is given), in the user's languages; the English text when
// no table has it or the bundle is not installed. `comment` tells translators where the text
// stands; it does not take part in the look-up. Never fails. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/LocalizedPluralFormat.h"

// The library whose string tables a look-up reads: the name of its bundle.
struct KRTLibraryHandle {
    std::string_view bundleName;
    static constexpr KRTLibraryHandle marrowin() { return {"Marrowin"}; }
};

// The library being compiled: a library with a table of its own names its bundle in its build
// (KRT_CALLING_LIBRARY_BUNDLE); every other caller reads the core library's. A macro, so that
// the default is made at each call, in the caller's own compilation (an inline function whose
// body changed with the build setting would be one function to the linker, whichever body won).
#ifdef KRT_CALLING_LIBRARY_BUNDLE
#define KRT_CALLING_LIBRARY_HANDLE (KRTLibraryHandle{KRT_CALLING_LIBRARY_BUNDLE})
#else
#define KRT_CALLING_LIBRARY_HANDLE (KRTLibraryHandle::marrowin())
#endif

// A localised-string literal: an English text as the source writes it, which a look-up takes as
// its key (unless another key is named) and as its development-language value.
using KRTLocalizedStringLiteral = std::string_view;

std::string KRTLookUpLocalizedString(KRTLocalizedStringLiteral englishText, std::optional<std::string_view> key = std::nullopt,
                                     std::optional<std::string_view> comment = std::nullopt,
                                     KRTLibraryHandle library = KRT_CALLING_LIBRARY_HANDLE);

// The text under `key` in a library's string table `table` (its default table when none), in
// the user's languages; `key` itself when no table has it or the bundle is not installed: a
// look-up by key alone, for texts whose key is not their English text. Never fails.
// Thread-safe.
std::string KRTLocalizedString(std::string_view key, KRTLibraryHandle library = KRT_CALLING_LIBRARY_HANDLE,
                               std::optional<std::string_view> table = std::nullopt);

// The entry under `key` alone as a format: its text ("%#@numberOfAccounts@") and the forms of
// each plural variable it names, which the table keeps under "<key>#<name>", with the language
// of the table that has the key; outside::formatLocalized() then chooses each variable's form
// for its count. `key` itself, with no variables, when no table has the entry or the bundle is
// not installed. Never fails. Thread-safe.
outside::LocalizedPluralFormat KRTLookUpLocalizedFormat(std::string_view key, KRTLibraryHandle library = KRT_CALLING_LIBRARY_HANDLE);

// The plural entry under `key` chosen for `count` (a format holding the count's placeholder,
// "%lu Items"), from the same string tables; none when no table has the entry or the bundle is
// not installed. Never fails. Thread-safe.
std::optional<std::string> KRTLookUpLocalizedPluralString(std::string_view key, std::uint64_t count,
                                                          KRTLibraryHandle library = KRT_CALLING_LIBRARY_HANDLE);

// A plural variable of a text's plural entry: its name in the entry's format
// ("%#@numberOfAccounts@"), the format specifier of its count ("lu"), and its English forms for
// one and for any other count. Declared beside the look-up of the text it belongs to, as the
// development-language entry of the string table must hold it; it is not handed to the look-up
// (the table's entry under the key, KRTLookUpLocalizedFormat, carries the forms).
struct KRTLocalizedPluralVariable {
    std::string_view name;
    std::string_view formatSpecifier;
    std::string_view one;
    std::string_view other;
};
#define UI_STRING_PLURAL_VAR(name, formatSpecifier, one, other) (KRTLocalizedPluralVariable{name, formatSpecifier, one, other})
