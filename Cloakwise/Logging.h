// The library's system-log handles: subsystem "com.zantic.Cloakwise", one handle per category,
// each made once on first use (safe under concurrent first calls) and kept for the life of the
// process. The list service logs through the same handles.
#pragma once

#include "Outside/Log/Log.h"

const outside::log::Handle& UQOSLogAPI();
const outside::log::Handle& UQOSLogDatabase();
const outside::log::Handle& UQOSLogNetwork();
const outside::log::Handle& UQOSLogSandbox();
const outside::log::Handle& UQOSLogServer();
const outside::log::Handle& UQOSLogSharedMemory();
const outside::log::Handle& UQOSLogIPC();
