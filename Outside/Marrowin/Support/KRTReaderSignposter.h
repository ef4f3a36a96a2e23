// The reader's signposter, over the reader's and translation's log handles (`KRTLog`). A signpost interval is a
// tracing activity of its own, named after the operation it brackets and made under the
// activity current when it begins (so the inner steps of an operation are its children); its
// begin and end are debug records on its handle (the reader's unless another is given) written
// inside that activity, so one operation's records can be
// read together however operations interleave. A signpost event is a record of the same kind
// inside an activity of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTLog.h"

inline const outside::log::Handle& KRTReaderLog() { return KRTLog::reader(); }
inline const outside::log::Handle& KRTTranslationLog() { return KRTLog::translation(); }

struct KRTReaderSignpostInterval {
    // Its identifier, unique in the process, is the interval's.
    outside::log::Activity activity;
    const outside::log::Handle* handle = &KRTReaderLog();
    const std::string& name() const { return activity.name(); }
    std::uint64_t identifier() const { return activity.identifier(); }
};

KRTReaderSignpostInterval KRTReaderSignpostBegin(std::string_view name, const outside::log::Handle& handle = KRTReaderLog());
// Ends the interval under `name` (its own name when none is given).
void KRTReaderSignpostEnd(const KRTReaderSignpostInterval& interval, std::string_view name = {});
void KRTReaderSignpostEvent(std::string_view name, const std::string& message);
