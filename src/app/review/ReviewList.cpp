/*
 * Keeps the review lines as a list of objects in the store and works on that list directly, with
 * no copy held between calls. Reading turns the stored objects into lines and skips those it
 * cannot read. Changes find a line by lesson, slide and line number, edit the stored list in place
 * and save. Days are plain integers supplied by the caller.
 */
#include "app/review/ReviewList.h"

#include <algorithm>

#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Store.h"
#include "toolkit/Value.h"

namespace {

int intOf(const tk::Value& v, int fallback) {
    auto i = v.asInt();
    return i ? static_cast<int>(*i) : fallback;
}

tk::Value valueOf(const ReviewList::Line& l) {
    return tk::Value::object({{"lesson", l.lesson},
                              {"slide", l.slide},
                              {"line", l.line},
                              {"eSub", l.eSub},
                              {"cSub", l.cSub},
                              {"mp3", l.mp3},
                              {"box", l.box},
                              {"due", l.due},
                              {"last", l.last}});
}

// Only the lesson id is required; other numbers fall back to defaults.
std::optional<ReviewList::Line> lineOf(const tk::Value& v) {
    if (!v.asObject() || !v.get("lesson").asText()) {
        return std::nullopt;
    }
    ReviewList::Line l;
    l.lesson = v.get("lesson").text();
    l.slide = intOf(v.get("slide"), 0);
    l.line = intOf(v.get("line"), 0);
    l.eSub = v.get("eSub").text();
    l.cSub = v.get("cSub").text();
    l.mp3 = v.get("mp3").text();
    // Keeps the box within 1 to 5, so that restOf never indexes outside the table: a stored 0
    // becomes 1 and a 9 becomes 5.
    l.box = std::clamp(intOf(v.get("box"), 1), 1, static_cast<int>(ReviewList::kBoxDays.size()));
    l.due = intOf(v.get("due"), 0);
    l.last = intOf(v.get("last"), l.due);
    return l;
}

// Boxes count from 1 and the table from 0: box 3 rests 7 days.
int restOf(int box) {
    return ReviewList::kBoxDays[static_cast<std::size_t>(box - 1)];
}

}  // namespace

ReviewList::ReviewList(std::shared_ptr<tk::Store> store) : store_(std::move(store)) {}

std::shared_ptr<tk::ListData> ReviewList::list() const {
    return store_ ? store_->get(kKey).asList() : nullptr;
}

// Creates the list on first use and puts it in the store straight away, since add changes it
// through this pointer and does not set it again. Null only without a store.
std::shared_ptr<tk::ListData> ReviewList::listForWriting() {
    auto l = list();
    if (!l && store_) {
        l = tk::Value::list().asList();
        store_->set(kKey, l);
    }
    return l;
}

std::vector<ReviewList::Line> ReviewList::lines() const {
    std::vector<Line> out;
    if (auto l = list()) {
        for (const tk::Value& v : *l) {
            if (auto line = lineOf(v)) {
                out.push_back(*line);
            }
        }
    }
    return out;
}

// Gives the position in the stored list, which can differ from that in lines() when unreadable
// entries were skipped.
int ReviewList::indexOf(const Line& which) const {
    auto l = list();
    for (std::size_t i = 0; l && i < l->size(); ++i) {
        if (auto line = lineOf(l->at(i)); line && line->sameLine(which)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<ReviewList::Line> ReviewList::find(const Line& which) const {
    const int i = indexOf(which);
    return i < 0 ? std::nullopt : lineOf(list()->at(static_cast<std::size_t>(i)));
}

void ReviewList::add(Line line, int today) {
    line.box = 1;
    line.due = today;
    line.last = today;
    auto l = listForWriting();
    if (!l) {
        return;
    }
    // A line already listed is overwritten where it stands, so it keeps its place in the order
    // while its box and days start afresh.
    if (const int i = indexOf(line); i >= 0) {
        l->set(static_cast<std::size_t>(i), valueOf(line));
    } else {
        l->push(valueOf(line));
    }
    save();
}

// A line no longer on the list is ignored.
void ReviewList::answer(const Line& which, bool right, int today) {
    const int i = indexOf(which);
    if (i < 0) {
        return;
    }
    auto l = list();
    // lineOf has a value here, because indexOf only returns entries it could read.
    Line line = *lineOf(l->at(static_cast<std::size_t>(i)));
    if (right && line.box == static_cast<int>(kBoxDays.size())) {
        l->removeAt(static_cast<std::size_t>(i));
    } else {
        line.box = right ? line.box + 1 : 1;
        // The rest counts from the day of the answer, not from the old due day. A line in box 2
        // answered right on day 100 goes to box 3 and is due on day 107; answered wrong, it is due
        // on day 101.
        line.due = today + restOf(line.box);
        line.last = today;
        l->set(static_cast<std::size_t>(i), valueOf(line));
    }
    save();
}

// For a line last reviewed on day 100 and due on 107, day 90 gives 90, which is due at once, while
// day 103 gives 107.
int ReviewList::dueOn(const Line& line, int today) {
    // A clock set back behind the line's last day would hide it for as long as it was wrong.
    return today < line.last ? today : line.due;
}

std::vector<ReviewList::Line> ReviewList::due(int today) const {
    std::vector<Line> out;
    for (Line& line : lines()) {
        if (dueOn(line, today) <= today) {
            out.push_back(std::move(line));
        }
    }
    return out;
}

// Needs a store: add and answer return before this when there is none.
void ReviewList::save() {
    store_->save();
}
