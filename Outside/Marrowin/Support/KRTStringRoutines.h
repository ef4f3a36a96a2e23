// String routines of the core library that its callers share. Stateless; thread-safe.
#pragma once

#include <string_view>

// True for text of the form local@domain.tld: one "@", no white space, a non-empty local part
// and a domain of at least two non-empty dot-separated labels.
bool lumora_looksLikeEmailAddress(std::string_view text);
