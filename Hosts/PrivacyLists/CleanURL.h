// The "clean-url" command of lumora-privacy-lists. Runs on the calling thread.
#pragma once

namespace privacy_lists {

// Cleans `count` texts (standard input, line by line, when `count` is 0); the exit status.
int cleanURLs(int count, char** texts);

}  // namespace privacy_lists
