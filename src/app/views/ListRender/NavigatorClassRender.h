#pragma once

#include <cstdint>
#include <string>

#include "toolkit/EventDispatcher.h"
#include "toolkit/ItemRenderer.h"
#include "toolkit/Observable.h"
#include "toolkit/Subscription.h"

class DownLoad;

namespace tk {
class Label;
class Picture;
class Rect;
}  // namespace tk

// A lesson of the lesson list: its picture, its number in a badge and its title, on the row
// colour. A tap has the downloader get the lesson ready; once it is, the row sends "navitorNext"
// (bubbling) to the screen and opens the lesson screen for the lesson's number.
class NavigatorClassRender : public tk::ItemRenderer {
public:
    static constexpr std::uint32_t kNormalColor = 0x32B9F6;
    // A lesson stored whole, and a row from the moment it is tapped.
    static constexpr std::uint32_t kStoredColor = 0x8FC31F;

    NavigatorClassRender();
    ~NavigatorClassRender() override;

    // A tile `width` wide: the picture at its own proportions and the title beneath.
    static double heightFor(double width);

    // The row colour; the tile's fill follows it.
    tk::Observable<std::uint32_t> backColor{kNormalColor};

    tk::Rect* card() const { return card_; }
    tk::Picture* picture() const { return picture_; }
    tk::Label* number() const { return number_; }
    tk::Label* title() const { return title_; }

protected:
    void dataChanged() override;
    void layout() override;

private:
    // One listener on the downloader. Dropping it keeps the event being delivered (the row must
    // still get the "loadFinish" whose delivery made it stop listening); destroying the row
    // silences it at once, even in the middle of a delivery.
    struct Hook {
        tk::ListenerId id = 0;
        tk::WeakRef<DownLoad> loader;
        tk::Subscription life;
    };

    void tapped();
    void listenTo(Hook& hook, const std::string& type, void (NavigatorClassRender::*handler)());
    static void drop(Hook& hook);
    void dropAll();
    bool showsTappedLesson() const;
    void backToNormal();

    void onLoadFinish();
    void onDownLoadClean();
    void onNetDisconnect();
    void onClosePopUp();

    tk::Rect* card_ = nullptr;
    tk::Picture* picture_ = nullptr;
    tk::Rect* badge_ = nullptr;
    tk::Label* number_ = nullptr;
    tk::Label* title_ = nullptr;
    tk::Subscription colorBinding_;

    // The lesson tapped last, kept while its download may still colour or open it: a reused row
    // may show another lesson meanwhile.
    tk::Value tapped_;
    Hook loadFinish_, downLoadClean_, netDisconnect_, closePopUp_;
};
