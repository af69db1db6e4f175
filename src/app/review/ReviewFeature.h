#pragma once

#include <optional>

#include "app/review/ReviewList.h"
#include "toolkit/Observable.h"

// The review list's place in the application: the marks on the word exercise's verdict panel
// and the side menu's "复习" entry, put in at start and taken out at the end.
class ReviewFeature {
public:
    ReviewFeature() = delete;

    static void install();
    static void uninstall();

    // The device's day, or nothing on a device without a calendar.
    static std::optional<int> today();
    // The list in the installation's store.
    static ReviewList list();
    // Goes up at every change of the list, for what shows its count.
    static tk::Observable<int>& changes();
    static void changed();
};
