// Font configuration keeps process-lifetime caches that the leak checker reports at exit, and
// on an X server (under-xvfb.sh) the session bus library keeps the read buffer of the
// connection Qt's platform integration opens; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n"
           "leak:libdbus-1.so\n";
}
