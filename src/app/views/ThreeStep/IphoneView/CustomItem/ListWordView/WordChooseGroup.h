#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/Node.h"
#include "toolkit/Subscription.h"

namespace tk {
class ListData;
class Scroller;
}  // namespace tk

class Render1;

// The word area of the word exercise: `wordList`, a vertical list of rows of word tiles. setAc
// lays a line's words out greedily in rows narrower than Config::systemWidth, keeping their order,
// one word per layout pass: the rows (Config::ac1) fill themselves from Config::dataAc and report
// "update" when one closes or the words run out. Once every word is placed the rows are saved in
// `copyAc`, from which reset and replay show the same arrangement again.
class WordChooseGroup : public tk::Node {
public:
    explicit WordChooseGroup(std::string name = "wordGroup");
    ~WordChooseGroup() override;

    // Lays out `words` (already shuffled) from the first row.
    void setAc(const std::vector<std::string>& words);
    // Every tile back unchosen in the saved arrangement; while the layout still runs, the words
    // are laid out again.
    void refreshBegin();
    // Hides and empties the list before the verdict (only once a line was given).
    void nextClean();
    // After the verdict: the saved rows again, or a new layout when none were saved.
    void resetting();
    // Drops the rows and the saved arrangement and hides the list (only once a line was given).
    void clean();

    // Text size and measures of the tiles and rows.
    void setMetrics(double fontSize, double tileHeight, double gap, double rowGap);

    // Null until the first setAc and after clean; empty while the layout runs.
    const std::shared_ptr<tk::ListData>& copyAc() const { return copyAc_; }
    const std::vector<std::string>& copyAc1() const { return copyAc1_; }
    // The rows shown, top to bottom.
    std::size_t rowCount() const { return rows_.size(); }
    Render1* rowAt(std::size_t index) const;
    // Rows are addressed by index ("wordGroup/1"), their tiles below them ("wordGroup/1/0").
    tk::Node* childForPath(const std::string& segment) override;

    tk::Scroller* wordList = nullptr;

protected:
    void onResize() override;

private:
    void show(std::shared_ptr<tk::ListData> rows);
    void detach();
    void syncRows();
    void placeRows();
    void updated(Render1* sender);

    double fontSize_ = 34;
    double tileHeight_ = 64;
    double gap_ = 12;
    double rowGap_ = 14;
    std::shared_ptr<tk::ListData> copyAc_;
    std::vector<std::string> copyAc1_;
    std::shared_ptr<tk::ListData> shown_;
    tk::Subscription shownChange_;
    std::vector<Render1*> rows_;
};
