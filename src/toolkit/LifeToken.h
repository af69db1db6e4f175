#pragma once

#include <memory>

namespace tk {

// Guards a callback against the end of what it calls back into. The owner keeps the token; the
// callback keeps a watch and does nothing once it has expired: when the owner is destroyed, or
// when the owner renews the token because the work the callback belongs to was stopped or
// replaced.
class LifeToken {
public:
    LifeToken() : life_(std::make_shared<char>(0)) {}
    LifeToken(const LifeToken&) = delete;
    LifeToken& operator=(const LifeToken&) = delete;

    std::weak_ptr<void> watch() const { return life_; }
    // Expires every watch handed out so far; later watches live on.
    void renew() { life_ = std::make_shared<char>(0); }

private:
    std::shared_ptr<char> life_;
};

}  // namespace tk
