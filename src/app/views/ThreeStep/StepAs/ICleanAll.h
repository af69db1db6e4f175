#pragma once

// Release before discarding or restarting on another lesson: stop the sound, cancel the timers,
// drop the listeners on shared objects, empty the working lists.
class ICleanAll {
public:
    virtual ~ICleanAll() = default;
    virtual void cleanAll() = 0;
};
