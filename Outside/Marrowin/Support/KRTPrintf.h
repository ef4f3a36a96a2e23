// Formatted text for diagnosis listings, written to a file descriptor or to standard output.
//
// Each conversion of `format` takes the next argument, already as text: "%@" an object's
// description, and the number forms "%d", "%ld", "%lu", "%zd", "%zu" and "%f" the number's
// text; "%%" writes a percent sign. A conversion past the last argument writes "(null)", and
// arguments left over are not written. Thread-safe.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"

std::string KRTFormat(std::string_view format, std::initializer_list<std::string_view> arguments = {});

// Writes all of the formatted text to `fileDescriptor` (which stays open), going on after
// interruptions: the write's POSIX error, or none.
std::optional<outside::Error> KRTDPrintf(int fileDescriptor, std::string_view format, std::initializer_list<std::string_view> arguments = {});

// The same, to the process's standard output.
std::optional<outside::Error> KRTPrintf(std::string_view format, std::initializer_list<std::string_view> arguments = {});
