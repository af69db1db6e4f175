#pragma once

#include <vector>

#include "toolkit/Node.h"
#include "toolkit/Subscription.h"

namespace tk {
class Rect;
}

namespace practice {

// A ring of dots laid over a play control while the shadowing wait runs: the dots go out one by
// one, clockwise from the top, as the wait passes. Takes no touches: the control beneath works.
class CountdownRing : public tk::Node {
public:
    static constexpr int kDots = 24;

    CountdownRing();

    // Shows the ring full and empties it over `ms`.
    void start(double ms);
    // Hides the ring.
    void stop();
    // The part of the wait still to come, 0 to 1 (0 when stopped).
    double left() const { return left_; }
    int dotsLit() const;

protected:
    void onResize() override;

private:
    void tick();

    std::vector<tk::Rect*> dots_;
    double startedAt_ = 0;
    double ms_ = 0;
    double left_ = 0;
    tk::Subscription timer_;
};

}  // namespace practice
