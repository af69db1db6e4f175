// Leaks of system libraries that are not ours to fix, for LeakSanitizer in the sanitizer build:
// fontconfig keeps its pattern cache for the life of the process; pocketsphinx 5-prealpha's word
// segments of a grammar search (ps_seg_iter) keep a sphinxbase list node per word, some bytes per
// analysis, and its frames cannot be told apart without the slow unwinder. Unused without
// sanitizers.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libsphinxbase.so\n";
}
