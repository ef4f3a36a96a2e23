/*
 * Looser matching needs two words separated by spaces: "new yo" passes, "new " and " new" do not.
 */
#include "Outside/Velloway/Search/KRTURLCompletionMatch.h"

bool KRTCompletionQuery::lumora_allowsLooserMatchingInSearch() const {
    auto first = queryString_.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    auto gap = queryString_.find(' ', first);
    return gap != std::string::npos && queryString_.find_first_not_of(' ', gap) != std::string::npos;
}
