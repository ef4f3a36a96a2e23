// The "read" and "source" commands of lumora-privacy-lists: a list as the browser gets it from
// the web privacy library's resources interface. Each runs the main queue until its answer came.
#pragma once

#include "Cloakwise/RemoteList.h"

namespace privacy_lists {

// Prints the list's entries, one a line (a content rule list, or the tracking domains with
// `json`, as its JSON); with `afterUpdates` the service updates the list first. The exit status.
int readList(Backend::RemoteList list, bool afterUpdates, bool json);

// Prints the list's source text; the exit status.
int printListSource(Backend::RemoteList list, bool afterUpdates);

}  // namespace privacy_lists
