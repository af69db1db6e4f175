#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tk {
class ListData;
class Store;
}  // namespace tk

// The learner's review list (错题本): lines got wrong or marked, each in a box that tells how many
// days it rests before it comes back. A line added (again) goes into the first box and is due the
// same day; rebuilt right in review it moves up a box, got wrong it goes back to the first; right
// in the last box it leaves the list. Kept in the store under a key of its own; every change is
// saved at once.
class ReviewList {
public:
    static constexpr const char* kKey = "ce.reviewLines";
    // Days a line rests in each box.
    static constexpr std::array<int, 5> kBoxDays{1, 3, 7, 14, 30};

    struct Line {
        std::string lesson;  // lesson id
        int slide = 0;
        int line = 0;
        std::string eSub, cSub;
        std::string mp3;  // "app-storage:/" address of its sound
        int box = 1;
        int due = 0;   // the day it comes back
        int last = 0;  // the day it was added or last reviewed
        bool sameLine(const Line& other) const {
            return lesson == other.lesson && slide == other.slide && line == other.line;
        }
    };

    explicit ReviewList(std::shared_ptr<tk::Store> store);

    std::vector<Line> lines() const;
    std::optional<Line> find(const Line& which) const;
    // Into the first box, due `today`; its texts and sound as given.
    void add(Line line, int today);
    // A review's outcome: up a box (or off the list after the last) when right, else back to
    // the first box.
    void answer(const Line& which, bool right, int today);
    // The lines due on `today`, in the order they were added.
    std::vector<Line> due(int today) const;
    // The day a line comes back as seen from `today`. A date before the line's last day (the
    // clock was set back) brings it back at once: a wrong date never hides a line.
    static int dueOn(const Line& line, int today);

private:
    std::shared_ptr<tk::ListData> list() const;
    std::shared_ptr<tk::ListData> listForWriting();
    int indexOf(const Line& which) const;
    void save();

    std::shared_ptr<tk::Store> store_;
};
