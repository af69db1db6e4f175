/*
 * Shows the favourite sentences as a list that can be played, looped and deleted, with text tabs
 * laid over it. Row taps, the buttons and the sound's end notice all lead to play(), which plays
 * entry playNum of the list in Config::likeAc and does nothing while isStop_ is set. When a sound
 * ends, favouriteEnded() stops or moves playNum on and calls play() again. Methods that need the
 * list fetch it through favourites(), which first attaches the view to the current one. Hiding the
 * panel or opening a text tab stops playing.
 */
#include "app/views/ThreeStep/IphoneView/MoreMessage/MoreClassMessage.h"

#include <algorithm>

#include "app/Config.h"
#include "app/layout/TabletLayout.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/CustomButton.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/CustomRender/CustomLikeItemRender.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/TopChooseItemView.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "device/PrivateStorage.h"
#include "device/Services.h"
#include "device/SoundService.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ListView.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"
#include "toolkit/Scheduler.h"
#include "toolkit/Scroller.h"
#include "toolkit/Store.h"

namespace {

// Taken from the tab view, so the band stays in step with that colour when it changes there.
constexpr std::uint32_t kBandColour = MoreMessage::TopChooseItemView::kOtherBack;
constexpr std::uint32_t kDividerColour = 0xE8EDF1;
constexpr std::uint32_t kMessageColour = 0x444444;
constexpr std::uint32_t kHintColour = 0x8A9AA8;
constexpr double kMaskAlpha = 0.45;
// Used both for the label and for the height estimate in layoutText(); the two must agree or the
// scroll range no longer fits the text.
constexpr double kMessageLineHeight = 1.6;

// The order follows the button states: 0 while stopped, 1 while playing.
const std::vector<std::string> kPlayPictures{"Asset/MoreMessage/play.png",
                                             "Asset/MoreMessage/pause.png"};
// State 0 goes with isAllLoop_ false, where playing stops after one favourite; state 1 goes round
// the whole list.
const std::vector<std::string> kLoopPictures{"Asset/MoreMessage/loopOne.png",
                                             "Asset/MoreMessage/loopAll.png"};
// With a single picture, CustomButton leaves its state alone on a click.
const std::vector<std::string> kDeletePictures{"Asset/MoreMessage/delete.png"};

}  // namespace

MoreClassMessage::MoreClassMessage(std::string name) : tk::Node(std::move(name)) {
    build();
    // The base version is called because this class's own setVisible() also starts or ends
    // listening and stops the sound.
    tk::Node::setVisible(false);
    // Rows are listened to from the start, as after a show.
    listenForRows();
}

MoreClassMessage::~MoreClassMessage() {
    // Nothing of this panel may be called back once it is gone.
    soundNotices_.renew();
    if (sound_) {
        sound_->stop();
    }
}

// Children added later lie over earlier ones, so the order of the add calls matters: mask, card,
// then the text view last. layout() uses these nodes without checking them, so each must exist
// before the first resize.
void MoreClassMessage::build() {
    // Dims the host and takes every touch around the card.
    maskRect_ = add<tk::Rect>("maskRect", 0x000000);
    maskRect_->setFillAlpha(kMaskAlpha);

    card_ = add<tk::Node>("card");
    card_->setMouseEnabled(true);
    cardBack_ = card_->add<tk::Rect>("cardBack", 0xFFFFFF);
    // The band behind the tabs has rounded top corners only: a rounded band whose lower corners
    // are covered by the card's white.
    tabBack_ = card_->add<tk::Rect>("tabBack", kBandColour);
    tabBackEdge_ = card_->add<tk::Rect>("tabBackEdge", 0xFFFFFF);

    topChoose = card_->add<MoreMessage::TopChooseItemView>("topChooseItem");
    topChoose->addEventListener(CustomEvent::TOP_CHOOSE, [this](tk::Event& e) {
        tabChosen(static_cast<CustomEvent&>(e).chooseName);
    });
    hasSubBtnChange_ =
        hasSubBtn.bind([this](const bool& offered) { topChoose->hasSubBtn = offered; });

    closeBtn = card_->add<tk::Picture>("closeBtn", "Asset/close.png");
    closeBtn->setScaleMode(tk::ScaleMode::Letterbox);
    closeBtn->addEventListener("mouseDown", [this](tk::Event&) { setVisible(false); });

    likeListGroup = card_->add<tk::Node>("likeListGroup");
    likeList = likeListGroup->add<tk::ListView>("likeList");
    // setVisible() casts the active rows to this type without a check, so a different renderer
    // here needs a change there too.
    likeList->setItemRendererFactory([] { return std::make_unique<CustomLikeItemRender>(); });
    emptyHint_ = likeListGroup->add<tk::Node>("emptyHint");
    emptyHeart_ = emptyHint_->add<tk::Picture>("emptyHeart", "Asset/learnClassAsset/redHeart.png");
    emptyHeart_->setScaleMode(tk::ScaleMode::Letterbox);
    emptyText_ =
        emptyHint_->add<tk::Label>("emptyText", "还没有收藏的句子，在听力练习中点红心收藏");
    emptyText_->setColor(kHintColour);
    emptyText_->setWrap(true);
    emptyText_->setAlign(tk::TextAlign::Center);

    divider_ = card_->add<tk::Rect>("divider", kDividerColour);
    loopBtn = card_->add<MoreMessage::CustomButton>("loopBtn", kLoopPictures);
    playBtn = card_->add<MoreMessage::CustomButton>("playBtn", kPlayPictures);
    delBtn = card_->add<MoreMessage::CustomButton>("delBtn", kDeletePictures);
    delBtn->downColor = 0xF2475A;
    // The buttons' own listeners come first: they have already switched their faces when these
    // run, and a button that had nothing to do is set back.
    playBtn->addEventListener("click", [this](tk::Event&) {
        // With nothing to play, the click has already flipped the face; it is put back to what
        // isStop_ says.
        auto list = favourites();
        if (!list || list->empty()) {
            playBtn->changeBtnState(isStop_ ? 0 : 1);
            return;
        }
        // The face already matches the new state, so the changeBtnState() call inside setIsStop()
        // returns early.
        setIsStop(!isStop_);
    });
    loopBtn->addEventListener("click", [this](tk::Event&) {
        auto list = favourites();
        if (!list || list->empty()) {
            loopBtn->changeBtnState(isAllLoop_ ? 1 : 0);
            return;
        }
        setIsAllLoop(!isAllLoop_);
    });
    delBtn->addEventListener("click", [this](tk::Event&) { deleteSelected(); });

    // The text view lies over the list and the buttons, and takes their touches while shown.
    classMessage = card_->add<tk::Node>("classMessage");
    classMessage->setMouseEnabled(true);
    messageBack_ = classMessage->add<tk::Rect>("messageBack", 0xFFFFFF);
    scrollerGroup = classMessage->add<tk::Scroller>("scrollerGroup");
    messageTxt_ = scrollerGroup->content()->add<tk::Label>("messageTxt");
    messageTxt_->setColor(kMessageColour);
    messageTxt_->setWrap(true);
    messageTxt_->setLineHeight(kMessageLineHeight);
    classMessage->setVisible(false);
    // A new text needs a new height, or the scroller would keep the range of the previous one.
    subMessageChange_ = subMessage.bind([this](const std::string& text) {
        messageTxt_->setText(text);
        layoutText();
    });

    // Attaches a list that already exists; one assigned to Config::likeAc later is picked up by
    // the next call.
    favourites();
}

void MoreClassMessage::onResize() {
    layout();
}

void MoreClassMessage::layout() {
    const double w = width(), h = height();
    if (w <= 0 || h <= 0) {
        return;
    }
    // A tablet's panel is a sheet over the right pane; the mask still covers the rest.
    const bool sheet = TabletLayout::active();
    const double sheetWidth = sheet ? w - TabletLayout::leftPaneWidth(w) : w;
    // Measures of a 750-wide phone, grown for tablets but never past half again.
    const double u = std::clamp(std::min(sheetWidth / 750, h / 1206), 0.6, 1.5);
    maskRect_->setSize(w, h);

    // The card takes the panel's whole height: a strip of the screen above or below it would
    // show a sliced line of what is behind. Its lower corners lie past the panel's edge.
    const double cardWidth = sheet ? sheetWidth : std::min(w - 56 * u, 1000 * u);
    const double cardHeight = h;
    // A sheet sits at the right edge, a phone's card in the middle: at width 750 and u = 1 the
    // card is 694 wide and starts at 28.
    card_->move(sheet ? w - cardWidth : (w - cardWidth) / 2, 0);
    card_->setSize(cardWidth, cardHeight);
    const double radius = 28 * u;
    cardBack_->setSize(cardWidth, cardHeight + radius);
    cardBack_->setCornerRadius(radius);

    const double bandHeight = 112 * u;
    // At u = 1 the band is drawn 140 high, and the white strip from 112 to 140 hides its lower
    // rounded corners.
    tabBack_->setSize(cardWidth, bandHeight + radius);
    tabBack_->setCornerRadius(radius);
    tabBackEdge_->move(0, bandHeight);
    tabBackEdge_->setSize(cardWidth, radius);

    const double pad = 22 * u;
    const double closeSize = 64 * u;
    closeBtn->setSize(closeSize, closeSize);
    closeBtn->move(cardWidth - pad - closeSize, (bandHeight - closeSize) / 2);
    const double tabHeight = 72 * u;
    topChoose->move(pad, (bandHeight - tabHeight) / 2);
    // Three pads are taken off: before the tabs, between them and the close button, and after that
    // button.
    topChoose->setSize(std::max(0.0, cardWidth - 3 * pad - closeSize), tabHeight);

    const double buttonsHeight = 184 * u;
    const double listTop = bandHeight;
    // What the tab band and the button row leave over; on a panel shorter than those two it is
    // held at 0 instead of going negative.
    const double listHeight = std::max(0.0, cardHeight - listTop - buttonsHeight);
    likeListGroup->move(0, listTop);
    likeListGroup->setSize(cardWidth, listHeight);
    likeList->setSize(cardWidth, listHeight);
    likeList->setPadding(24 * u);
    likeList->setGap(0, 16 * u);
    likeList->setItemSize(156 * u);

    emptyHint_->setSize(cardWidth, listHeight);
    const double heart = 120 * u;
    emptyHeart_->setSize(heart, heart);
    emptyHeart_->move((cardWidth - heart) / 2, listHeight * 0.32 - heart / 2);
    emptyText_->setFontSize(28 * u);
    emptyText_->move(60 * u, listHeight * 0.32 + heart / 2 + 28 * u);
    emptyText_->setSize(std::max(0.0, cardWidth - 120 * u), 120 * u);

    const double buttonsTop = listTop + listHeight;
    divider_->move(24 * u, buttonsTop);
    divider_->setSize(std::max(0.0, cardWidth - 48 * u), std::max(1.0, 2 * u));
    const double big = 132 * u, small = 108 * u, spacing = 72 * u;
    const double middle = buttonsTop + buttonsHeight / 2;
    // The play button is placed first because the other two are set from its x. With a card 694
    // wide and u = 1, play is at 281, loop at 101 and delete at 485, which leaves 101 on both
    // sides.
    playBtn->setSize(big, big);
    playBtn->move((cardWidth - big) / 2, middle - big / 2);
    loopBtn->setSize(small, small);
    loopBtn->move(playBtn->x() - spacing - small, middle - small / 2);
    delBtn->setSize(small, small);
    delBtn->move(playBtn->x() + big + spacing, middle - small / 2);

    classMessage->move(0, listTop);
    classMessage->setSize(cardWidth, std::max(0.0, cardHeight - listTop));
    messageBack_->setSize(classMessage->width(), classMessage->height());
    messageBack_->setCornerRadius(radius);
    textPadding_ = 40 * u;
    scrollerGroup->move(textPadding_, 28 * u);
    scrollerGroup->setSize(std::max(0.0, cardWidth - 2 * textPadding_),
                           std::max(0.0, classMessage->height() - 56 * u));
    // Font size and scroller width must be set before layoutText(), which computes the text's
    // height from them.
    messageTxt_->setFontSize(30 * u);
    layoutText();
}

// The text's height decides how far the view scrolls.
void MoreClassMessage::layoutText() {
    const double width = scrollerGroup->width();
    const double lineHeight = messageTxt_->fontSize() * kMessageLineHeight;
    // The estimate uses the label's own width and font size. At size 30 a line is 48 high, so
    // three lines give (3 + 1) * 48 = 192.
    const int lines =
        CustomLikeItemRender::wrappedLineCount(messageTxt_->text(), width, messageTxt_->fontSize());
    // One spare line: the painter's breaks may differ a little from the estimate.
    const double height = messageTxt_->text().empty() ? 0 : (lines + 1) * lineHeight;
    messageTxt_->setSize(width, height);
    scrollerGroup->setContentSize(height);
}

// Compares list pointers, so the view is attached anew just when Config::likeAc holds another
// list; changes inside the same list arrive through the collection listener. The result may be
// null, and callers check for that.
std::shared_ptr<tk::ListData> MoreClassMessage::favourites() {
    if (shownList_ != Config::likeAc) {
        shownList_ = Config::likeAc;
        likeList->setDataProvider(shownList_);
        // Dropped before the null check, so that the old list no longer reaches the panel even
        // when no new one takes its place.
        listChange_.reset();
        if (shownList_) {
            listChange_ = shownList_->listen(tk::CollectionEvent::kType,
                                             [this](tk::Event&) { showEmptyHint(); });
        }
        showEmptyHint();
    }
    return shownList_;
}

void MoreClassMessage::showEmptyHint() {
    emptyHint_->setVisible(!shownList_ || shownList_->empty());
}

void MoreClassMessage::listenForRows() {
    rowListener_ = likeList->listen(CustomEvent::PLAY_SUB_LIKE, [this](tk::Event& e) {
        // The tapped row becomes the one to play. When stopped, setIsStop(false) calls play()
        // itself, so each branch starts the sound once.
        playNum = static_cast<CustomEvent&>(e).subLikeNum;
        if (isStop_) {
            setIsStop(false);
        } else {
            play();
        }
    });
}

// Showing and hiding are a pair: hiding stops the sound and drops the row listener, showing picks
// up the current list and listens again. A call that changes nothing returns early, so neither
// half runs twice in a row.
void MoreClassMessage::setVisible(bool v) {
    if (v == visible()) {
        return;
    }
    // Comes before the rows are asked to write their text, since writeSub() works while the list
    // is on show.
    tk::Node::setVisible(v);
    if (v) {
        favourites();
        for (tk::ItemRenderer* row : likeList->activeRenderers()) {
            static_cast<CustomLikeItemRender*>(row)->writeSub();
        }
        listenForRows();
    } else {
        setIsStop(true);
        // Arms the "stopOutMp3" event again, so the first start after reopening sends it once
        // more.
        fristStopOut = true;
        rowListener_.reset();
    }
}

// The first text belongs to the "key" tab, the second to "sub". New texts bring the panel back to
// the favourites, whichever tab was open.
void MoreClassMessage::setSubMessageArray(std::pair<std::string, std::string> texts) {
    subMessageArray_ = std::move(texts);
    subMessage = subMessageArray_.first;
    classMessage->setVisible(false);
    topChoose->choose("collect");
}

// Opening a text stops the sound, since the text view covers the play button. Going back to
// "collect" does not resume it. Other ids are ignored.
void MoreClassMessage::tabChosen(const std::string& tabId) {
    if (tabId == "collect") {
        classMessage->setVisible(false);
    } else if (tabId == "key") {
        setIsStop(true);
        showText(subMessageArray_.first);
    } else if (tabId == "sub") {
        setIsStop(true);
        showText(subMessageArray_.second);
    }
}

void MoreClassMessage::showText(const std::string& text) {
    subMessage = text;
    // The previous text may have been scrolled down; a new one starts at its top.
    scrollerGroup->setScrollPosition(0);
    classMessage->setVisible(true);
}

void MoreClassMessage::setIsStop(bool stop) {
    // Set before anything else, because play() reads it and returns while it is true.
    isStop_ = stop;
    if (stop) {
        playBtn->changeBtnState(0);
        stopSound();
        return;
    }
    if (fristStopOut) {
        // Cleared before the event goes out, so a listener that starts playing again from inside
        // it does not cause a second one.
        fristStopOut = false;
        // A listener may destroy the panel while handling the event; after that no member may be
        // touched, hence the check before going on.
        std::weak_ptr<void> alive = lifeToken();
        dispatchEvent("stopOutMp3");
        if (alive.expired()) {
            return;
        }
    }
    playBtn->changeBtnState(1);
    play();
}

void MoreClassMessage::setIsAllLoop(bool allLoop) {
    isAllLoop_ = allLoop;
    loopBtn->changeBtnState(allLoop ? 1 : 0);
    // While playing, this starts the current favourite over from its beginning; while stopped,
    // play() returns and just the mode and the button's face change.
    play();
}

void MoreClassMessage::play() {
    auto list = favourites();
    if (!list || list->empty() || isStop_) {
        return;
    }
    // Stopped before the new file is looked up, so the old favourite falls silent even if the new
    // one has no file.
    stopSound();
    if (playNum < list->size()) {
        // The selection follows playNum; favouriteEnded() and deleteSelected() read it back to
        // know which entry is meant.
        likeList->setSelectedIndex(static_cast<int>(playNum));
        likeList->scrollToIndex(static_cast<int>(playNum));
    }
    device::SoundService* service = device::Services::current().sound;
    device::PrivateStorage* storage = device::Services::current().storage;
    auto file = storage != nullptr ? storage->localFileOf(list->at(playNum).get("mp3").text())
                                   : std::nullopt;
    // No sound means no end notice either, so in loop mode playing does not move past such an
    // entry by itself.
    if (service == nullptr || !file) {
        return;  // like a file that does not load: playing, silent, until the user acts
    }
    sound_ = service->createSound();
    soundNotices_.renew();
    // Ties both callbacks to this one sound. stopSound() renews the notices, so a late load or end
    // of a replaced sound finds its token expired and does nothing.
    std::weak_ptr<void> wanted = soundNotices_.watch();
    sound_->setOnEnd([this, wanted] {
        if (!wanted.expired()) {
            favouriteEnded();
        }
    });
    sound_->load(*file, [this, wanted](bool ok) {
        if (ok && !wanted.expired() && !isStop_ && sound_) {
            sound_->play();
        }
    });
}

// Without looping, one favourite is played and the panel stops. With it, the next one follows and
// the last leads back to 0; a list of one repeats itself, its only entry being the last.
void MoreClassMessage::favouriteEnded() {
    if (!isAllLoop_) {
        setIsStop(true);
        return;
    }
    auto list = favourites();
    // An empty or missing list gives -1, and the play() below then returns at its own check.
    const int last = list ? static_cast<int>(list->size()) - 1 : -1;
    if (likeList->selectedIndex() == last) {
        playNum = 0;
    } else {
        // If five favourites became two while number 3 played, playNum turns 4, exceeds the last
        // index 1 and goes back to 0. The max() below keeps a last of -1 from becoming a huge
        // unsigned number.
        ++playNum;
        // The list may have shrunk under the favourite that played.
        if (playNum > static_cast<unsigned>(std::max(last, 0))) {
            playNum = 0;
        }
    }
    play();
}

void MoreClassMessage::stopSound() {
    // Renewed before stop(), so that an end notice raised by stopping is not taken for a favourite
    // that played through.
    soundNotices_.renew();
    if (!sound_) {
        return;
    }
    sound_->stop();
    // This may run inside the sound's own end notice: it is destroyed once that has returned.
    retiredSounds_.push_back(std::move(sound_));
    // The panel may be gone by the time the posted task runs, so the task checks the token before
    // it touches the list of retired sounds.
    std::weak_ptr<void> alive = lifeToken();
    tk::Scheduler::current().post([this, alive] {
        if (!alive.expired()) {
            retiredSounds_.clear();
        }
    });
}

void MoreClassMessage::deleteSelected() {
    auto list = favourites();
    const int selected = likeList->selectedIndex();
    if (!list || list->empty() || selected < 0 || selected >= static_cast<int>(list->size())) {
        return;
    }
    // Stopped first, so that no sound of the removed entry plays on and no end notice moves
    // playNum during the change.
    setIsStop(true);
    const auto index = static_cast<std::size_t>(selected);
    // Needs the entry itself, so it runs before the removal.
    clearHasAdd(list->at(index));
    list->removeAt(index);
    if (list->empty()) {
        likeList->setSelectedIndex(-1);
        playNum = 0;
    } else {
        // The entry that moves up into the gap is selected; after deleting the last one, selection
        // goes to the top. Of three, deleting index 1 selects the former third at 1, deleting
        // index 2 selects 0.
        const std::size_t next = index < list->size() ? index : 0;
        likeList->setSelectedIndex(static_cast<int>(next));
        likeList->scrollToIndex(static_cast<int>(next));
        // What plays next is what shows selected.
        playNum = static_cast<unsigned>(next);
    }
    // Saved after clearHasAdd() has run, so that the shorter list and the cleared heart go into
    // the same save.
    if (Config::per) {
        Config::per->set("likeAc", tk::Value(list));
        Config::per->save();
    }
}

// The line's heart in the lesson's stored line table goes white again. A table that lacks the
// lesson, the slide or the line is left as it is.
void MoreClassMessage::clearHasAdd(const tk::Value& entry) {
    if (!Config::per) {
        return;
    }
    // The line table is stored per lesson, under the lesson's name followed by "mp3UrlArray".
    auto table = Config::per->get(entry.get("studyName").text() + "mp3UrlArray");
    auto point = entry.get("point").asInt();
    // A negative number must be turned away here: cast to size_t below, it would become a huge
    // index.
    if (!point || *point < 0) {
        return;
    }
    auto slide = static_cast<std::size_t>(*point / 100);
    auto line = static_cast<std::size_t>(*point % 100);
    if (auto object = table.at(slide).at(line).asObject()) {
        object->set("hasAdd", tk::Value(false));
    }
}
