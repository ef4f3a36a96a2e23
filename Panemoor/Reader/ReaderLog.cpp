/*
 * Creates the two log handles on first use and writes signposts as debug records on the reader
 * handle, where a number from one process-wide counter ties an interval's end to its begin.
 */
#include "Panemoor/Reader/ReaderLog.h"

#include <atomic>

using outside::log::Pub;

const outside::log::Handle& KRTReaderLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "Reader");
    return handle;
}

const outside::log::Handle& KRTTranslationLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "Translation");
    return handle;
}

KRTReaderSignpostInterval KRTReaderSignpostBegin(std::string_view name) {
    static std::atomic<std::uint64_t> next{1};
    // The atomic increment gives overlapping intervals of one name different numbers; the first is
    // 1, so the struct's default 0 marks none.
    KRTReaderSignpostInterval interval{std::string(name), next++};
    KRTReaderLog().debug("begin {} #{}", {Pub(interval.name), Pub(interval.identifier)});
    return interval;
}

void KRTReaderSignpostEnd(const KRTReaderSignpostInterval& interval) {
    KRTReaderLog().debug("end {} #{}", {Pub(interval.name), Pub(interval.identifier)});
}

void KRTReaderSignpostEvent(std::string_view name, const std::string& message) {
    KRTReaderLog().debug("event {}: {}", {Pub(name), Pub(message)});
}
