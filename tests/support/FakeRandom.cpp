/*
 * Replays a sequence by draw count modulo its length; an empty one gives 0.
 */
#include "support/FakeRandom.h"

double FakeRandom::next() {
    if (sequence_.empty()) {
        ++draws_;
        return 0;
    }
    return sequence_[draws_++ % sequence_.size()];
}

void FakeRandom::setSequence(std::vector<double> sequence) {
    sequence_ = std::move(sequence);
    draws_ = 0;
}
