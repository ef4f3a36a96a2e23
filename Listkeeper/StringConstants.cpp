/*
 * Gives two lists format version 2 and the rest 1.
 */
#include "Listkeeper/StringConstants.h"

namespace Backend {

std::uint8_t listFormatVersion(RemoteList list) {
    return list == RemoteList::URL_FILTER || list == RemoteList::QUERY_PARAM ? 2 : 1;
}

}  // namespace Backend
