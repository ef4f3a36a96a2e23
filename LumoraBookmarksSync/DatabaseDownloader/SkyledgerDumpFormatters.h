// The formatters of the texts the dump file holds: a date formatter with a fixed pattern and
// locale, and a person-name formatter. The downloader keeps one of each for the whole process
// (SkyledgerDatabaseDownloader::dumpDateFormatter() and dumpPersonNameFormatter()).
//
// Thread-safe: each formats under its own lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Nimbra/QSShareParticipant.h"

class SkyledgerDateFormatter {
public:
    // `dateFormat` is a date pattern ("yyyy-MM-dd HH:mm:ss ZZZ"), `locale` a locale identifier
    // ("en_US_POSIX"); dates are shown in the process's current time zone.
    SkyledgerDateFormatter(std::string dateFormat, std::string locale);
    ~SkyledgerDateFormatter();
    SkyledgerDateFormatter(const SkyledgerDateFormatter&) = delete;
    SkyledgerDateFormatter& operator=(const SkyledgerDateFormatter&) = delete;

    const std::string& dateFormat() const { return dateFormat_; }
    const std::string& locale() const { return locale_; }
    std::string stringFromDate(outside::Date date) const;

    struct Impl;

private:
    std::string dateFormat_;
    std::string locale_;
    std::unique_ptr<Impl> impl_;
    mutable std::mutex mutex_;
};

class SkyledgerPersonNameFormatter {
public:
    // The long style writes every name component the person has.
    enum class Style { longStyle };

    explicit SkyledgerPersonNameFormatter(Style style) : style_(style) {}
    Style style() const { return style_; }
    // The identity's name components (given name, family name) in the style; empty when it has
    // none.
    std::string stringFromPersonNameComponents(const QSUserIdentity& identity) const;

private:
    Style style_;
};
