#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/ItemRenderer.h"
#include "toolkit/Subscription.h"

namespace tk {
class ListData;
}

class Render2;

// One row of word tiles. Its item is a list of word items ({word}); `list` shows one Render2 per
// item, left to right with a gap, and follows the list's changes. The row fills itself from
// Config::dataAc: each time its last tile reports "widthChange" it takes that word off the front
// of dataAc while its laid-out width stays below Config::systemWidth and asks for the next word,
// else gives the word back and closes (`hasRemove`). On closing, and when the words run out, it
// sends "update" (plain, bubbling). A word as wide as a row on its own (its tile shrinks its text
// to fit one) stays alone in its row, so that the layout goes on. The word a closing row gave back
// has been measured and reported already: the next row takes it at once (placeCarried), so every
// layout pass places exactly one word, row breaks included.
class Render1 : public tk::ItemRenderer {
public:
    static constexpr const char* kUpdate = "update";

    Render1(double fontSize = 34, double gap = 12);
    ~Render1() override;

    bool hasRemove() const { return hasRemove_; }
    // True once the row closed by giving its last word back to Config::dataAc.
    bool gaveBack() const { return gaveBack_; }
    // Places the row's one word, which the previous row gave back in this same pass.
    void placeCarried();
    // The tiles' widths and the gaps between them.
    double laidOutWidth() const;
    std::size_t tileCount() const { return tiles_.size(); }
    Render2* tileAt(std::size_t index) const;
    // Tiles are addressed by index ("wordGroup/0/2").
    tk::Node* childForPath(const std::string& segment) override;

    tk::Node* list = nullptr;

protected:
    void dataChanged() override;
    void layout() override;

private:
    void sync();
    void widthChanged();
    void close();
    tk::Event& updateEvent();

    double fontSize_;
    double gap_;
    std::shared_ptr<tk::ListData> row_;
    tk::Subscription rowChange_;
    tk::ListenerId widthListener_ = 0;
    bool hasRemove_ = false;
    bool gaveBack_ = false;
    std::vector<Render2*> tiles_;
    std::unique_ptr<tk::Event> updateEvent_;
};
