#pragma once

#include <cstdint>

#include "toolkit/Node.h"

namespace tk {

// A spinning wait indicator; the window animates it while it is on show.
class BusyIndicator : public Node {
public:
    explicit BusyIndicator(std::string name = {}) : Node(std::move(name), NodeKind::Busy) {
        setMouseEnabled(false);
    }
    std::uint32_t color = 0xFFFFFF;
};

}  // namespace tk
