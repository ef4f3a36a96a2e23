// The reader's log handles and its signposts: named intervals and events written as debug
// records on the reader handle, so one operation's start and end can be read together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Log/Log.h"

const outside::log::Handle& KRTReaderLog();
const outside::log::Handle& KRTTranslationLog();

struct KRTReaderSignpostInterval {
    std::string name;
    std::uint64_t identifier = 0;
};

KRTReaderSignpostInterval KRTReaderSignpostBegin(std::string_view name);
void KRTReaderSignpostEnd(const KRTReaderSignpostInterval& interval);
void KRTReaderSignpostEvent(std::string_view name, const std::string& message);
