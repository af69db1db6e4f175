// Leaks of system libraries that are not ours to fix, for LeakSanitizer in the sanitizer build:
// fontconfig keeps its pattern cache for the life of the process. Unused without sanitizers.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
