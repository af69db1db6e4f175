/*
 * Shows a wait as a circle of dots and works out what remains from the scheduler's clock at each
 * tick. Starting records the time and sets a repeating timer; each tick updates the remaining part
 * and hides the dots already spent. The ring does not hide itself when the wait runs out: its
 * owner must stop it.
 */
#include "app/practice/CountdownRing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "toolkit/Rect.h"
#include "toolkit/Scheduler.h"

namespace practice {

namespace {

constexpr std::uint32_t kLit = 0xFF9933;
// Often enough that a dot goes out on time for a short line, seldom enough to cost nothing.
constexpr double kTickMs = 40;

}  // namespace

CountdownRing::CountdownRing() : tk::Node("shadowRing") {
    setMouseEnabled(false);
    for (int i = 0; i < kDots; ++i) {
        auto* dot = add<tk::Rect>("dot", kLit);
        dot->setMouseEnabled(false);
        dots_.push_back(dot);
    }
    setVisible(false);
}

void CountdownRing::onResize() {
    const double size = std::min(width(), height());
    const double dot = std::max(2.0, size * 0.09);
    // Half a dot is kept inside the edge: a size of 100 gives dots of 9 on a radius of 45.5.
    const double radius = (size - dot) / 2;
    const double cx = width() / 2, cy = height() / 2;
    for (int i = 0; i < kDots; ++i) {
        // Angle 0 points right, so the quarter turn back puts dot 0 at the top. With y growing
        // downwards, dot 6 of 24 is at the right.
        const double a = 2 * std::numbers::pi * i / kDots - std::numbers::pi / 2;
        dots_[i]->setSize(dot, dot);
        dots_[i]->setCornerRadius(dot / 2);
        dots_[i]->move(cx + radius * std::cos(a) - dot / 2, cy + radius * std::sin(a) - dot / 2);
    }
}

void CountdownRing::start(double ms) {
    ms_ = std::max(0.0, ms);
    // Measuring from this moment, not counting ticks, keeps a late tick from lengthening the wait.
    startedAt_ = tk::Scheduler::current().now();
    left_ = 1;
    setVisible(true);
    tick();
    timer_ = tk::Scheduler::current().setTimer(kTickMs, 0, [this](int) { tick(); });
}

void CountdownRing::stop() {
    timer_.reset();
    left_ = 0;
    setVisible(false);
}

int CountdownRing::dotsLit() const {
    // A dot stays lit until its whole share has passed: 0.51 left is 12.24, so 13 dots. The small
    // subtraction keeps a rounding error just above 12 from lighting a thirteenth.
    return static_cast<int>(std::ceil(left_ * kDots - 1e-9));
}

void CountdownRing::tick() {
    const double passed = tk::Scheduler::current().now() - startedAt_;
    // A wait of 0 counts as over at once, which also avoids dividing by zero.
    left_ = ms_ > 0 ? std::clamp(1 - passed / ms_, 0.0, 1.0) : 0;
    // The dots that went out are the first ones clockwise from the top.
    const int lit = dotsLit();
    for (int i = 0; i < kDots; ++i) {
        dots_[i]->setVisible(i >= kDots - lit);
    }
}

}  // namespace practice
