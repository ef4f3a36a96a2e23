// The HEVC encoder under libheif keeps a little memory per encoder it opens (the start page's
// background is stored as HEIC), which the leak checker reports at exit; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\n"; }
