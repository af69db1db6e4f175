/*
 * Records each address before answering, so failed opens are listed too.
 */
#include "support/FakeBrowser.h"

bool FakeBrowser::open(const std::string& url) {
    opened_.push_back(url);
    return !failing_;
}
