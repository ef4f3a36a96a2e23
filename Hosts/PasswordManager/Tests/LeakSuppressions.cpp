// Font configuration keeps process-lifetime caches that the leak checker reports at exit;
// they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}
