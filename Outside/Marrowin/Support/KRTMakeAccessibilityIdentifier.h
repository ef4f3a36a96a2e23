// One accessibility identifier from a name and string attributes: "name[key=value,...]", the
// attributes in key order; a name without attributes stays as it is. Any thread.
#pragma once

#include <map>
#include <string>

std::string KRTMakeAccessibilityIdentifier(const std::string& name, const std::map<std::string, std::string>& attributes);
