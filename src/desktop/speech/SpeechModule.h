#pragma once

namespace device {
class SpeechAnalyzer;
}

// The speech module (the CMU recognizer and aubio) is a shared object loaded at the first
// analysis, so that the start pays for neither.
extern "C" {
// Makes the module's analyzer on the installed model; the caller owns it. Called on the
// user-interface thread, after the Qt application object exists.
device::SpeechAnalyzer* ceCreateSpeechAnalyzer();
}
