#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/SoundService.h"

// The sound device in virtual time. Whether a file loads, and how long it is, is set per path; a
// load completes on a task of the current scheduler. A playing clip's position follows the
// scheduler's clock and, unless auto-finish is off, it ends by itself at its length; a test can
// also end it at any moment. Loads, plays, stops and ends are logged.
class FakeSound : public device::SoundService {
public:
    struct Entry {
        enum class Kind { Load, Loaded, LoadFailed, Play, Stop, End } kind;
        std::string path;
        double atMs = 0;        // scheduler time
        double positionMs = 0;  // Play: where it started; Stop, End: where it was
        double tempo = 1;       // the clip's tempo when it was asked for
    };
    class Clip;
    struct State;

    FakeSound();
    ~FakeSound() override;

    std::unique_ptr<device::Sound> createSound() override;

    // Test side. `path` loads, with this length.
    void setLoadable(const std::string& path, double lengthMs);
    // `path` fails to load.
    void setUnloadable(const std::string& path);
    // Paths nobody set: load with `lengthMs` when `ok`, else fail (the default).
    void setDefault(bool ok, double lengthMs = 1000);
    // Off: clips play on past their length until finished by the test.
    void setAutoFinish(bool on);

    const std::vector<Entry>& log() const;
    int count(Entry::Kind kind) const;
    // Paths of the plays, in order.
    std::vector<std::string> played() const;
    void clearLog();
    // Live clips, in creation order.
    std::vector<Clip*> clips() const;
    std::vector<Clip*> playing() const;
    // Ends the playing clips (of `path`, when given) now, end notices included; how many ended.
    int finishAll();
    int finish(const std::string& path);

private:
    std::shared_ptr<State> state_;
};

class FakeSound::Clip : public device::Sound {
public:
    explicit Clip(std::shared_ptr<State> state);
    ~Clip() override;

    void load(const std::string& localPath, std::function<void(bool ok)> done) override;
    bool loaded() const override { return loaded_; }
    void play(double startMs) override;
    void stop() override;
    bool playing() const override { return playing_; }
    double positionMs() const override;
    double lengthMs() const override { return loaded_ ? length_ : 0; }
    void setOnEnd(std::function<void()> onEnd) override { onEnd_ = std::move(onEnd); }
    // As the real one: a load stretches the set length by 1 / tempo, unless under 50 ms.
    void setTempo(double tempo) override { tempo_ = tempo; }
    double tempo() const { return tempo_; }

    // Test side: playback reaches the end now; the end notice is called at once.
    void finishSound();
    const std::string& path() const { return path_; }

private:
    void armEnd();
    void disarmEnd();
    void note(Entry::Kind kind, double positionMs) const;

    std::shared_ptr<State> state_;
    std::shared_ptr<bool> alive_;
    std::string path_;
    bool loaded_ = false;
    double length_ = 0;
    bool playing_ = false;
    double startPos_ = 0;   // position at play() or stop()
    double startedAt_ = 0;  // scheduler time of play()
    unsigned loadGeneration_ = 0;
    unsigned playGeneration_ = 0;
    double tempo_ = 1;
    std::function<void()> onEnd_;
};
