#pragma once

#include <string>
#include <vector>

#include "toolkit/Node.h"
#include "toolkit/Value.h"

namespace tk {
class ListView;
}

// The list of the shown slide's subtitles: a vertical list `list1` of `subItemRender` rows, one
// per line, whose text depends on the mode: 0 the line's `cSub`, 1 `cSub` above `eSub`, 2
// `eSub`. The first row begins with an empty line. Rows are as tall as the tallest text needs.
// A tap on a row reaches the host as the row's "subItemClick"; selection is set only by the host.
class SubGroup : public tk::Node {
public:
    explicit SubGroup(std::string name = "SubGroup");
    ~SubGroup() override;

    // Rebuilds the rows from `lines` (a list of {eSub, cSub, ...}) in `mode`, keeping the row
    // selected before (none stays none).
    void setAc(const tk::Value& lines, unsigned mode);
    // Selects row `index` and scrolls it into view; an index that names no row is ignored.
    void setPlay(int index);
    // Removes all rows.
    void clean();

    unsigned subNum() const { return subNum_; }
    const tk::Value& subArray() const { return subArray_; }
    // The selected row, or -1.
    int selectedIndex() const;
    std::size_t rowCount() const;
    // What row `index` shows, or "" when there is no such row.
    std::string rowText(std::size_t index) const;

    // The text of one row of `line` in `mode`.
    static std::string subFor(const tk::Value& line, unsigned mode);

    tk::ListView* list1 = nullptr;

protected:
    void onResize() override;

private:
    void fitRows();
    double linesOf(const std::string& text, double width, double fontSize) const;

    unsigned subNum_ = 2;
    tk::Value subArray_;
    std::vector<std::string> rows_;
};
