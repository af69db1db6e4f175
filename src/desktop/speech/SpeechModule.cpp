/*
 * Builds the analyzer on the installed model, behind an unmangled symbol name.
 */
#include "desktop/speech/SpeechModule.h"

#include "desktop/speech/ThreadedSpeechAnalyzer.h"

extern "C" device::SpeechAnalyzer* ceCreateSpeechAnalyzer() {
    return new desktop::ThreadedSpeechAnalyzer(desktop::SpeechModel::installed());
}
