#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/LifeToken.h"
#include "toolkit/Node.h"
#include "toolkit/Observable.h"
#include "toolkit/Subscription.h"

namespace device {
class Sound;
}

namespace tk {
class Label;
class ListData;
class ListView;
class Picture;
class Rect;
class Scroller;
class Value;
}  // namespace tk

namespace MoreMessage {
class CustomButton;
class TopChooseItemView;
}  // namespace MoreMessage

// The favourites and key-points panel, laid over its host screen: the favourite lines
// (Config::likeAc) to play one at a time or all in turn, or to delete; and, while hasSubBtn is
// true, the lesson's key points and whole subtitle text. It is made hidden.
//
// The host shows and hides it with setVisible() called on the panel itself: hiding stops the
// favourite playing. Before the first favourite plays after each show the panel sends
// "stopOutMp3", so that a host playing a lesson can pause it.
class MoreClassMessage : public tk::Node {
public:
    explicit MoreClassMessage(std::string name = "messageGroup");
    ~MoreClassMessage() override;

    // Hides tk::Node::setVisible, which is not virtual: call it on a MoreClassMessage.
    void setVisible(bool v) override;

    // The text the text view shows.
    tk::Observable<std::string> subMessage;
    // The lesson's key-point text and its whole subtitle text. Switches back to the favourites.
    void setSubMessageArray(std::pair<std::string, std::string> texts);
    // Whether the "key" and "sub" tabs are offered.
    tk::Observable<bool> hasSubBtn{false};

    // Playback of the favourites: every assignment acts, also of the value it already has.
    bool isStop() const { return isStop_; }
    void setIsStop(bool stop);
    bool isAllLoop() const { return isAllLoop_; }
    void setIsAllLoop(bool allLoop);
    // Index of the favourite to play.
    unsigned playNum = 0;
    // The next start of playback sends "stopOutMp3" first.
    bool fristStopOut = true;

    MoreMessage::TopChooseItemView* topChoose = nullptr;
    tk::Node* likeListGroup = nullptr;
    tk::ListView* likeList = nullptr;
    tk::Node* classMessage = nullptr;
    tk::Scroller* scrollerGroup = nullptr;
    MoreMessage::CustomButton* playBtn = nullptr;
    MoreMessage::CustomButton* loopBtn = nullptr;
    MoreMessage::CustomButton* delBtn = nullptr;
    tk::Picture* closeBtn = nullptr;

protected:
    void onResize() override;

private:
    void build();
    void layout();
    void layoutText();
    // Config::likeAc, shown by the list (the list follows it when start-up replaced it).
    std::shared_ptr<tk::ListData> favourites();
    void listenForRows();
    void tabChosen(const std::string& tabId);
    void showText(const std::string& text);
    void play();
    void favouriteEnded();
    void stopSound();
    void deleteSelected();
    void clearHasAdd(const tk::Value& entry);
    void showEmptyHint();

    std::pair<std::string, std::string> subMessageArray_;
    bool isStop_ = true;
    bool isAllLoop_ = false;

    std::unique_ptr<device::Sound> sound_;
    // Renewed for every new sound, so that a late notice of an old one is ignored.
    tk::LifeToken soundNotices_;
    // Sounds stopped from inside their own notices are destroyed after the notice has returned.
    std::vector<std::unique_ptr<device::Sound>> retiredSounds_;

    tk::Rect* maskRect_ = nullptr;
    tk::Node* card_ = nullptr;
    tk::Rect* cardBack_ = nullptr;
    tk::Rect* tabBack_ = nullptr;
    tk::Rect* tabBackEdge_ = nullptr;
    tk::Node* emptyHint_ = nullptr;
    tk::Picture* emptyHeart_ = nullptr;
    tk::Label* emptyText_ = nullptr;
    tk::Rect* divider_ = nullptr;
    tk::Rect* messageBack_ = nullptr;
    tk::Label* messageTxt_ = nullptr;
    double textPadding_ = 0;

    tk::Subscription rowListener_;
    tk::Subscription listChange_;
    tk::Subscription subMessageChange_;
    tk::Subscription hasSubBtnChange_;
    std::shared_ptr<tk::ListData> shownList_;
};
