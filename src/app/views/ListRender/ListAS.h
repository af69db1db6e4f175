#pragma once

#include <string>

#include "toolkit/ItemRenderer.h"

namespace tk {
class Label;
class Picture;
}  // namespace tk

// A row of a list of records: a title label read from one field of the record and a small icon
// scaled to fit without cropping. Subclasses say which field is the title and what the icon shows.
class ListAS : public tk::ItemRenderer {
public:
    explicit ListAS(std::string labelField);
    ~ListAS() override;

    tk::Label* label() const { return label_; }
    tk::Picture* icon() const { return icon_; }

protected:
    void dataChanged() override;
    void layout() override;
    // The icon's picture for the record now bound.
    virtual std::string iconFor(const tk::Value& record) = 0;

private:
    std::string labelField_;
    tk::Label* label_ = nullptr;
    tk::Picture* icon_ = nullptr;
};
