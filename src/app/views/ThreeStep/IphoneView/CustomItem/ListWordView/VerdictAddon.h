#pragma once

#include <string>

#include "toolkit/Node.h"

// What a feature of its own shows on the word exercise's verdict panel, below the sentences. The
// panel gives it the room it asks for and tells it each verdict; it changes nothing of the panel.
class VerdictAddon : public tk::Node {
public:
    using tk::Node::Node;

    // The height it needs at this width.
    virtual double heightFor(double width) const = 0;
    virtual void contrast(const std::string& correct, const std::string& built,
                          const std::string& verdict) = 0;
};
