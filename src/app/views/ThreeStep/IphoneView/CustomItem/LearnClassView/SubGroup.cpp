#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/SubGroup.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/CustomSkin/subItemRender.h"
#include "device/Services.h"
#include "device/TextMeasurer.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ListView.h"

namespace {

// Line height of a row's label, as a multiple of its font size (the label's default).
constexpr double kLineFactor = 1.3;
// Without a measurer: word wrapping fills a line less than the raw width suggests.
constexpr double kWrapSlack = 0.9;

// Without a text measurer: ASCII about half an em, everything else (Chinese) a full em.
double estimateWidth(const std::string& text, double fontSize) {
    double em = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        em += c < 0x80 ? 0.56 : 1.0;
        i += length;
    }
    return em * fontSize;
}

}  // namespace

SubGroup::SubGroup(std::string name) : tk::Node(std::move(name)) {
    list1 = add<tk::ListView>("list1");
    list1->setItemRendererFactory([] { return std::make_unique<subItemRender>(); });
    // The list ends on the banner or the screen's edge: a line cut there reads as covered.
    list1->setWholeItemsAtEnd(true);
    list1->setDataProvider(std::make_shared<tk::ListData>());
    setSize(750, 500);
}

SubGroup::~SubGroup() = default;

std::string SubGroup::subFor(const tk::Value& line, unsigned mode) {
    switch (mode) {
        case 0:
            return line.get("cSub").text();
        case 1:
            return line.get("cSub").text() + "\n" + line.get("eSub").text();
        default:
            return line.get("eSub").text();
    }
}

void SubGroup::setAc(const tk::Value& lines, unsigned mode) {
    const int selected = list1->selectedIndex();
    subNum_ = mode;
    subArray_ = lines;
    rows_.clear();
    if (auto list = lines.asList()) {
        for (const tk::Value& line : *list) {
            rows_.push_back(subFor(line, mode));
        }
    }
    // The list opens with an empty text line.
    if (!rows_.empty()) {
        rows_.front().insert(0, "\n");
    }
    auto data = std::make_shared<tk::ListData>();
    for (const std::string& row : rows_) {
        data->push(tk::Value::object({{"sub", row}}));
    }
    fitRows();
    list1->setDataProvider(data);
    setPlay(selected);
}

void SubGroup::setPlay(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) {
        return;
    }
    list1->setSelectedIndex(index);
    list1->scrollToIndex(index);
}

void SubGroup::clean() {
    rows_.clear();
    subArray_ = tk::Value();
    list1->setDataProvider(std::make_shared<tk::ListData>());
}

int SubGroup::selectedIndex() const {
    return list1->selectedIndex();
}

std::size_t SubGroup::rowCount() const {
    return rows_.size();
}

std::string SubGroup::rowText(std::size_t index) const {
    return index < rows_.size() ? rows_[index] : std::string();
}

void SubGroup::onResize() {
    list1->setSize(width(), height());
    fitRows();
}

double SubGroup::linesOf(const std::string& text, double width, double fontSize) const {
    // Measured bold: the selected row is bold and must fit as well.
    if (const device::TextMeasurer* measurer = device::Services::current().textMeasurer) {
        return measurer->wrappedLines(text, fontSize, true, width);
    }
    double lines = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const double w = estimateWidth(text.substr(start, end - start), fontSize);
        lines += std::max(1.0, std::ceil(w / std::max(1.0, width * kWrapSlack)));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

void SubGroup::fitRows() {
    const double w = width();
    const double fontSize = subItemRender::fontSizeFor(w);
    const double textWidth = w - 2 * subItemRender::sidePaddingFor(w);
    const double padding = 2 * subItemRender::verticalPaddingFor(w);
    // Each row as tall as its own lines: a short line takes one, a long one what it wraps to.
    std::vector<double> heights;
    heights.reserve(rows_.size());
    for (const std::string& row : rows_) {
        heights.push_back(linesOf(row, textWidth, fontSize) * kLineFactor * fontSize + padding);
    }
    list1->setItemSize(kLineFactor * fontSize + padding);
    list1->setItemSizes(std::move(heights));
}
