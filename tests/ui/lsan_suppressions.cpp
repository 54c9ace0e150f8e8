// fontconfig (reached through cairo's text for the drawn art) keeps its configuration cache
// for the life of the process; LeakSanitizer reports it at exit. Not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
