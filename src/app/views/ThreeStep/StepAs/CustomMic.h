#pragma once

#include <functional>
#include <memory>

namespace device {
class Microphone;
}
namespace tk {
class BytesData;
}

// The one microphone recorder of the application, shared by every screen that records. It takes
// the device's default microphone; between startRecord and stopRecord every block the microphone
// delivers is appended to the buffer it was given, as 32-bit float samples in capture order.
class CustomMic {
public:
    // Only the recorder can make one of these, so only getInstance can build a recorder.
    class Token {
        friend class CustomMic;
        Token() = default;
    };

    static constexpr double kGain = 60;
    static constexpr double kIdleSilenceLevel = 100;

    // The recorder in use, made on first use (again after a cleanAll).
    static std::shared_ptr<CustomMic> getInstance();
    // Whether a recorder is in use, without making one.
    static bool hasInstance() { return instance_ != nullptr; }

    // Fails with the error "单例模式" unless given the recorder's own token.
    explicit CustomMic(const Token* token);
    ~CustomMic();
    CustomMic(const CustomMic&) = delete;
    CustomMic& operator=(const CustomMic&) = delete;

    // Starts filling `buffer`. False, with nothing attached, when there is no microphone or it
    // cannot be opened.
    bool startRecord(std::shared_ptr<tk::BytesData> buffer);
    void stopRecord();
    // Detaches, lets the microphone go and forgets the instance.
    void cleanAll();

    // A microphone to record from (it may still fail to open), as the device last found.
    bool available() const;
    // Asks the device again whether there is a microphone; onAvailableChange hears the answer.
    void recheck();
    // Called when a capture under way breaks off; the recorder has stopped by then.
    std::function<void()> onFailure;
    // Called, later, when the device answered whether there is a microphone (available() may
    // have changed).
    std::function<void()> onAvailableChange;

private:
    static const Token& ownToken();
    static std::shared_ptr<CustomMic> instance_;

    void samples(const float* data, std::size_t count);
    void hearAnswers(const std::weak_ptr<CustomMic>& self);

    device::Microphone* microphone_ = nullptr;
    bool attached_ = false;
    bool canRecord_ = false;
    std::shared_ptr<tk::BytesData> buffer_;
};
