// The date-ordered listing of a bookmarks zone dump: every fetched bookmark record, oldest
// change first, marked against the local bookmark database (deleted remotely but still here,
// missing here, local copy of the record out of date), then the local items of the deleted
// records. The test tool reads it to see which device's change won and which never arrived.
#pragma once

#include <string>
#include <vector>

#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Nimbra/QSRecord.h"

// Opens the local database for reading and closes it without saving.
std::string lumora_bookmarkDateListing(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs,
                                       const KRTBookmarkDBAccess& accessor);
