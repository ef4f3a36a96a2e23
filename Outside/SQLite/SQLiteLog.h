// The log handle of the SQLite wrapper (internal).
#pragma once

#include "Outside/Log/Log.h"

namespace outside::sqlite {

const outside::log::Handle& sqliteLog();

}  // namespace outside::sqlite
