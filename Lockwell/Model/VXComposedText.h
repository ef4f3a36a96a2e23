// Text in its canonical composed form (NFC): two canonically equivalent texts (a precomposed
// "é" and "e" with a combining accent) give the same bytes, so comparing or hashing the
// composed forms treats them alike. UTF-8 byte order of composed texts is scalar-value order.
#pragma once

#include <string>

// The text unchanged when it is not valid UTF-8.
std::string vxComposedText(const std::string& text);
