/*
 * Hooks the review list into the word exercise and the side menu through their factories, and
 * gives both a shared day, list and change signal.
 */
#include "app/review/ReviewFeature.h"

#include "app/Config.h"
#include "app/review/ReviewMenuRow.h"
#include "app/review/VerdictMarks.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordEstimateGroup.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "device/Clock.h"
#include "device/Services.h"

namespace {
constexpr const char* kFeature = "review";
tk::Observable<int> revision{0};
}  // namespace

// Uninstalling first keeps a repeated install from adding a second menu row.
void ReviewFeature::install() {
    uninstall();
    WordEstimateGroup::addonFactory = [] { return std::make_unique<VerdictMarks>(); };
    SlideBar::featureRows.push_back({kFeature, [] { return std::make_unique<ReviewMenuRow>(); }});
}

// Removes only this feature's rows; others in the shared list stay.
void ReviewFeature::uninstall() {
    WordEstimateGroup::addonFactory = nullptr;
    std::erase_if(SlideBar::featureRows,
                  [](const SlideBar::FeatureRow& row) { return row.feature == kFeature; });
}

std::optional<int> ReviewFeature::today() {
    const device::Clock* clock = device::Services::current().clock;
    return clock != nullptr ? std::optional<int>(clock->today()) : std::nullopt;
}

ReviewList ReviewFeature::list() {
    return ReviewList(Config::per);
}

tk::Observable<int>& ReviewFeature::changes() {
    return revision;
}

// ReviewList does not call this itself, so code that changes the list has to.
void ReviewFeature::changed() {
    revision = revision.get() + 1;
}
