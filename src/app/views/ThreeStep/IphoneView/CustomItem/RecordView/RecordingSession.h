#pragma once

#include <memory>

#include "app/views/ThreeStep/IphoneView/CustomItem/RecordView/RecordingPlayer.h"
#include "toolkit/Subscription.h"

namespace tk {
class BytesData;
}

class CustomMic;
class RecordControlGroup;
class RecordProgressGroup;

// The learner's recording behind a record button and its two play buttons: the shared
// microphone, a take that lasts while the button is held (counted in ticks, a minute at most), what
// the buttons show of it, and its playback. The recording step and the advanced lesson screen both
// record through one of these.
class RecordingSession {
public:
    static constexpr double kTickMs = 100;
    // A take ends by itself after this many ticks (60 s), as if the button were released.
    static constexpr unsigned kMaxTimes = 600;

    // When a take becomes the recording. AtPress: every press starts the recording afresh, and
    // whatever ends the take leaves what it took (nothing playable after a failed capture).
    // AtRelease: only a release with something recorded replaces the recording; anything else
    // that ends the take gives the recording from before the press back.
    enum class Replaces { AtPress, AtRelease };
    enum class Lift {
        None,      // no take was under way (a stop ended it)
        Nothing,   // no tick or no sample: the button has its picture from before the press back
        Recorded,  // the take is the recording and plays back
    };

    explicit RecordingSession(Replaces replaces);
    ~RecordingSession();
    RecordingSession(const RecordingSession&) = delete;
    RecordingSession& operator=(const RecordingSession&) = delete;

    // Takes the shared recorder unless held and asks the device again whether there is a
    // microphone: the record button shows the last answer now and follows the late one. The two
    // groups are the screen's, and live as long as it does.
    void open(RecordControlGroup& button, RecordProgressGroup& bars);
    // Ends a take under way and the playback, and hears no more from the recorder.
    void close();
    // As close, and lets the recorder go: the next open makes a new one.
    void releaseRecorder();

    // The button pressed: the playback stops and a take starts. False without a microphone to
    // record from (the button is dimmed and the recording stays), and before open or during a take
    // (nothing is done).
    bool press();
    // The button released (or the take's time up).
    Lift lift();
    // Silences the playback and stops counting. AtPress: a take under way ends there, microphone
    // and all. AtRelease: the microphone goes on until the release, which stores what it took
    // with the ticks counted up to the stop.
    void stop();
    // Ends a take under way for good, unstored, and forgets the press, so no release comes for
    // it: the line it was for keeps the recording it had (AtRelease).
    void abandon();
    // Plays the recording from its start, its bar following the ticks it counted.
    void play();

    // The recording to play, with its ticks; it stays until the next take replaces it.
    void setRecording(std::shared_ptr<tk::BytesData> bytes, unsigned times);
    const std::shared_ptr<tk::BytesData>& recordByte() const { return recordByte_; }
    unsigned times() const { return times_; }
    // From a press to its release (or to what ends the take).
    bool taking() const { return held_; }
    const RecordingPlayer& player() const { return player_; }

private:
    void endCapture();
    void brokeOff();
    // The take ends with nothing that replaces the recording.
    void cameToNothing();
    void answered();

    const Replaces replaces_;
    RecordControlGroup* button_ = nullptr;
    RecordProgressGroup* bars_ = nullptr;
    bool listening_ = false;  // to the recorder's notices, from open to close
    std::shared_ptr<CustomMic> mic_;
    std::shared_ptr<tk::BytesData> recordByte_;
    unsigned times_ = 0;
    // AtRelease: the recording from before the take under way.
    std::shared_ptr<tk::BytesData> keptByte_;
    unsigned keptTimes_ = 0;
    bool held_ = false;
    bool counting_ = false;  // the ticks of the take under way, until a stop
    tk::Subscription tickTimer_;
    RecordingPlayer player_;
};
