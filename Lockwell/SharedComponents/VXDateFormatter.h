// The date formatters that list rows and detail views share: a short date, a medium date
// that says "Today" or "Yesterday" for near dates, and a short time, in the user's language
// and time zone (ICU). Each shared formatter is made once per process on first use.
//
// Thread-safe: format() takes a lock (ICU formatters are not reentrant).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Outside/Dispatch/Date.h"

class VXDateFormatter {
public:
    enum class Style { none, shortStyle, medium, longStyle };
    // How words of a formatted date are capitalised: `dynamic` as where the text is shown (a
    // date shown on its own, as every formatted string here is, starts with a capital:
    // "Today", "Aujourd’hui"); `standard` as the language writes them mid-sentence.
    enum class Context { standard, dynamic };

    // `locale` and `timeZone` empty: the user's.
    VXDateFormatter(Style dateStyle, Style timeStyle, bool relative, std::string locale = {}, std::string timeZone = {},
                    Context context = Context::dynamic);
    ~VXDateFormatter();
    VXDateFormatter(const VXDateFormatter&) = delete;
    VXDateFormatter& operator=(const VXDateFormatter&) = delete;

    std::string format(outside::Date date) const;
    Context context() const { return context_; }
    bool doesRelativeDateFormatting() const;
    // Switches the words for near dates ("Today", "Yesterday") on or off for every later format.
    void setDoesRelativeDateFormatting(bool relative);
    Style dateStyle() const;
    void setDateStyle(Style style);

    // The library's one shared date formatter: no time, a short date (a medium date when the
    // Vitrelle design generation is on), dynamic. Callers switch its relative formatting on
    // before use, and it stays on for every later user. Main queue.
    static VXDateFormatter& sharedDateFormatter();
    // The same formatter under the name the list rows and the app's detail views know it by.
    static VXDateFormatter& shortDateFormatter() { return sharedDateFormatter(); }
    // Medium date, relative for near ones. Dynamic.
    static const VXDateFormatter& relativeMediumDateFormatter();
    // Short time, no date. Standard.
    static const VXDateFormatter& shortTimeFormatter();

    struct Impl;

private:
    void open();  // (re)makes the ICU formatter from the fields below; under mutex_ once shared
    template <class T>
    T read(const T VXDateFormatter::*field) const;
    // Sets the field and makes the ICU formatter again, unless it holds that value already.
    template <class T>
    void reopenWith(T VXDateFormatter::*field, T value);

    std::unique_ptr<Impl> impl_;
    Style dateStyle_;
    Style timeStyle_;
    bool relative_;
    std::string locale_;
    std::string timeZone_;
    Context context_;
    mutable std::mutex mutex_;
};
