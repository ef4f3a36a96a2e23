// The HEVC encoder under libheif keeps about a kilobyte per encoder it opens, which the leak
// checker reports at exit; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\n"; }
