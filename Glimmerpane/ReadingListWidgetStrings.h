// The widget's texts are looked up with `KRTLookUpLocalizedString`, which in this library reads
// the extension's own string table (the "Glimmerpane" bundle; see its build), the English text
// when the table lacks it.
#pragma once

#include <string>
#include <string_view>

// `text` (UTF-8) in upper case, by the rules of the person's first preferred language.
std::string glimmerpaneUppercased(std::string_view text);
