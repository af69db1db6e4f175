/*
 * Shows a catalogue of video entries in three levels, as one list under a sliding strip of level
 * names or, on a tablet, as three columns. build() makes the nodes and fills the lists from the
 * store or the catalogue, and selectList() puts a level into Config, the main list and the label
 * colours. The strips' x stands for the chosen level: swipes and side-column taps set it, and
 * levelReached() turns it back into a list key and saves it. Opening a video or leaving runs
 * clear(), after which the next layout pass arms the screen again.
 */
#include "app/views/ThreeStep/IphoneView/GrammarView.h"

#include <algorithm>
#include <cmath>

#include "app/Config.h"
#include "app/CorvanEnglish.h"
#include "app/Palette.h"
#include "app/layout/TabletLayout.h"
#include "app/views/ControlAdvertise/CustomAdvertise.h"
#include "app/views/ScreenHeader.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/GrammarView/GrammarViewInnerClass0.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/GrammarView/ownVedio.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "toolkit/Animation.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ListView.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/PointerEvent.h"
#include "toolkit/Rect.h"
#include "toolkit/ScreenStack.h"
#include "toolkit/Scroller.h"
#include "toolkit/Stage.h"
#include "toolkit/Store.h"
#include "toolkit/XmlData.h"

namespace {

// In header units: layout() multiplies it by ScreenHeader::scale().
constexpr double kButtonSize = 88;
// The header picture's share of the width; the strip takes the rest of the band's height.
constexpr double kHeaderShare = 0.4;
// In level order: a name's index is the level that levelOf() returns and the column it heads on a
// tablet.
constexpr const char* kLevelNames[] = {"初级", "中级", "高级"};
// A strip label's share of the screen's width; the mark under it is 0.04 narrower, which leaves
// 0.02 free on each side.
constexpr double kLabelShare = 0.2;
// A tablet's rows, as a share of a phone's: a column is a third of the screen, not all of it.
constexpr double kColumnRowShare = 0.7;
// A tablet's strip of column titles, in header units.
constexpr double kColumnStrip = 0.75;

// Any key but "ac1" and "ac2" counts as the first level, the same fallback as in listFor(), so an
// unknown key still gives a valid column.
int levelOf(const std::string& key) {
    return key == "ac1" ? 1 : key == "ac2" ? 2 : 0;
}

// A missing attribute reads as an empty string in pugixml, so the strings are never built from
// null. Each record starts without its star; rowTapped() sets it on the first tap that may play.
tk::Value entryRecord(pugi::xml_node content) {
    return tk::Value::object({{"name", tk::Value(std::string(content.attribute("name").value()))},
                              {"url", tk::Value(std::string(content.attribute("url").value()))},
                              {"clickStar", tk::Value(false)}});
}

// No advert object yet counts as no network, and rowTapped() then shows the message instead of the
// player.
bool isCanNet() {
    auto* ad = CustomAdvertise::instanceOrNull();
    return ad != nullptr && ad->isCanNet;
}

}  // namespace

tk::ScreenClass GrammarView::screenClass() {
    return tk::ScreenClass::of<GrammarView>(kClassName);
}

GrammarView::GrammarView() : tk::Screen(kClassName) {}

// The frame callback captures this screen and the move works on its nodes, so both are stopped
// before the members go. move1 is null if build() never ran.
GrammarView::~GrammarView() {
    stopBandCheck();
    if (move1) {
        move1->stop();
    }
}

bool GrammarView::moving() const {
    return move1 && move1->isPlaying();
}

void GrammarView::build() {
    auto* page = add<tk::Rect>("pageBack", palette::kPageBackground);
    page->setMouseEnabled(false);
    lineBar_ = add<tk::Scroller>("lineBar");
    tk::Node* content = lineBar_->content();
    header_ = content->add<tk::Node>("header");
    header_->add<tk::Picture>("headerPicture", "Asset/GrammarAsset/header.png")
        ->setMouseEnabled(false);
    addButtons(*header_, "");
    auto* play = header_->add<tk::Picture>("playBtn", "Asset/GrammarAsset/play.png");
    play->addEventListener("click", [this](tk::Event&) { playFirst(); });
    stripArea_ = content->add<tk::Node>("labelArea");
    labelGroup_ = addStrip(*stripArea_, "labelGroup", "labelArea");
    thisList_ = content->add<tk::ListView>("thisList");
    thisList_->setItemRendererFactory([] { return std::make_unique<GrammarViewInnerClass0>(); });
    thisList_->addEventListener("click", [this](tk::Event& e) {
        // Clicks whose target is not a row, such as the list itself, are ignored.
        if (auto* row = dynamic_cast<tk::ItemRenderer*>(e.target())) {
            rowTapped(row->itemIndex());
        }
    });
    // The side lists stay hidden until layoutList() lays out columns; it also decides which level
    // each one shows. The index is captured by value, because sideRowTapped() needs it to look up
    // that level.
    for (int i = 0; i < 2; ++i) {
        auto* side = content->add<tk::ListView>("sideList" + std::to_string(i));
        side->setItemRendererFactory([] { return std::make_unique<GrammarViewInnerClass0>(); });
        side->addEventListener("click", [this, i](tk::Event& e) {
            if (auto* row = dynamic_cast<tk::ItemRenderer*>(e.target())) {
                sideRowTapped(i, row->itemIndex());
            }
        });
        side->setVisible(false);
        sideLists_[i] = side;
    }
    columnLines_ = content->add<tk::Node>("columnLines");
    columnLines_->setMouseEnabled(false);
    for (int i = 0; i < 2; ++i) {
        columnLines_->add<tk::Rect>("columnLine", 0xE1E8EE)->setMouseEnabled(false);
    }
    columnLines_->setVisible(false);

    // A second copy of the buttons and the strip, outside the scroller so that it stays in place;
    // showBand() reveals it once the header has scrolled away.
    topLevel_ = add<tk::Node>("topLevel");
    topLevel_->setMouseEnabled(true);
    topLevel_->add<tk::Rect>("topLevelBack", palette::kBlue)->setMouseEnabled(false);
    addButtons(*topLevel_, "1");
    auto* stripArea1 = topLevel_->add<tk::Node>("labelArea1");
    labelGroup1_ = addStrip(*stripArea1, "labelGroup1", "labelArea1");
    columnTitles_[0] = stripArea_->childByName("labelAreaTitles");
    columnTitles_[1] = stripArea1->childByName("labelArea1Titles");
    topLevel_->setVisible(false);

    slideBar_ = add<SlideBar>(width(), height());
    slideBar_->setName("slideBar");

    messageBox_ = add<tk::Node>("messageBox");
    messageBox_->setMouseEnabled(true);
    auto* messageBack = messageBox_->add<tk::Rect>("messageBack", 0x333333);
    messageBack->setFillAlpha(0.85);
    messageBack->setCornerRadius(16);
    messageBack->setMouseEnabled(false);
    messageText_ = messageBox_->add<tk::Label>("messageText");
    messageText_->setColor(0xFFFFFF);
    messageText_->setAlign(tk::TextAlign::Center);
    messageText_->setVerticalAlign(tk::VerticalAlign::Middle);
    messageText_->setMouseEnabled(false);
    // A press on the message closes it through Config rather than directly: the binding on
    // showBack below hides the box, so whoever changes showBack controls it.
    messageBox_->addEventListener("mouseDown", [](tk::Event&) {
        Config::showBack = false;
        Config::showVisible = false;
    });
    messageTextBinding_ =
        Config::showMessage.bind([this](const std::string& text) { messageText_->setText(text); });
    messageBinding_ =
        Config::showBack.bind([this](const bool& shown) { messageBox_->setVisible(shown); });

    // Made without a target: swipe() picks whichever strip is on show each time.
    move1 = std::make_unique<tk::Move>(nullptr, kMoveMs);
    move1->setEasing(tk::Animation::easeOut);

    // Needs the strips, the title rows and the lists made above, since it ends in selectList(),
    // which colours and fills them.
    buildLists();
    layout();
    requestLayoutPass();
}

// The header and the fixed band each get a pair of buttons, told apart by the suffix; layout()
// finds them again by these names.
void GrammarView::addButtons(tk::Node& parent, const std::string& suffix) {
    auto* menu = parent.add<tk::Picture>("menuBtn" + suffix, "Asset/menu.png");
    menu->addEventListener("mouseDown", [this](tk::Event&) {
        slideBar_->setVisible(true);
        slideBar_->clickMove();
    });
    auto* back = parent.add<tk::Picture>("backBtn" + suffix, "Asset/back.png");
    back->addEventListener("click", [this](tk::Event& e) { goBackEvent(&e); });
}

// The back, mark and title nodes take their names from the area's own name, and layout(),
// layoutList() and build() look them up that way, so renaming an area means changing those lookups
// too.
tk::Node* GrammarView::addStrip(tk::Node& area, const std::string& name, const std::string&) {
    area.setMouseEnabled(true);
    area.setClipChildren(true);
    area.add<tk::Rect>(area.name() + "Back", palette::kCard)->setMouseEnabled(false);
    // Marks the place of the selected level.
    area.add<tk::Rect>(area.name() + "Mark", palette::kBlue)->setMouseEnabled(false);
    auto* strip = area.add<tk::Node>(name);
    // A tablet names its three columns here in place of the moving strip.
    auto* titles = area.add<tk::Node>(area.name() + "Titles");
    titles->setMouseEnabled(false);
    titles->setVisible(false);
    for (const char* levelName : kLevelNames) {
        auto* label = titles->add<tk::Label>(area.name() + "Title", levelName);
        label->setAlign(tk::TextAlign::Center);
        label->setVerticalAlign(tk::VerticalAlign::Middle);
        label->setMouseEnabled(false);
    }
    for (const char* levelName : kLevelNames) {
        auto* label = strip->add<tk::Label>(std::string(name) + "Label", levelName);
        label->setAlign(tk::TextAlign::Center);
        label->setVerticalAlign(tk::VerticalAlign::Middle);
        label->setMouseEnabled(false);
    }
    // Both areas feed the same swipe(), and the event stops here so that no parent handles the
    // gesture as well.
    area.addEventListener("swipe", [this](tk::Event& e) {
        e.stopPropagation();
        swipe(static_cast<tk::SwipeEvent&>(e).offsetX);
    });
    return strip;
}

void GrammarView::buildLists() {
    if (auto stored = Config::per->get("ac").asList()) {
        ac_ = stored;
        ac1_ = Config::per->get("ac1").asList();
        ac2_ = Config::per->get("ac2").asList();
    }
    // The three lists are kept or replaced as a set: if one is missing, all are made anew. They
    // start empty rather than null, so the list views have a provider even when there is no
    // catalogue.
    if (!ac_ || !ac1_ || !ac2_) {
        ac_ = tk::Value::observableList().asList();
        ac1_ = tk::Value::observableList().asList();
        ac2_ = tk::Value::observableList().asList();
        auto xml = Config::per->get("installXml").asXml();
        // Without the catalogue nothing is stored, so that a later visit builds the lists from it
        // once it is there.
        if (xml) {
            Config::installXml = xml;
            std::shared_ptr<tk::ListData> lists[] = {ac_, ac1_, ac2_};
            int rank = 0;
            for (pugi::xml_node r : xml->doc().document_element().children("rank")) {
                // Ranks fill the lists in document order, and any beyond the third join the last
                // list: with four ranks, the indices 0, 1, 2, 3 go to ac, ac1, ac2, ac2.
                auto& list = *lists[std::min(rank, 2)];
                for (pugi::xml_node content : r.children("content")) {
                    list.push(entryRecord(content));
                }
                ++rank;
            }
            Config::per->set("ac", tk::Value(ac_));
            Config::per->set("ac1", tk::Value(ac1_));
            Config::per->set("ac2", tk::Value(ac2_));
            Config::per->save();
        }
    }
    std::string key = "ac";
    const double groupX = Config::per->get("thisGroupX").number();
    // A stored x of 0 counts as nothing saved, and the strips then start at the first level.
    // levelReached() saves the x and the key together, so a restored strip and list agree.
    if (groupX != 0) {
        labelGroup_->setX(groupX);
        labelGroup1_->setX(groupX);
        const std::string stored = Config::per->get("localAcStr").text();
        if (stored == "ac1" || stored == "ac2") {
            key = stored;
        }
    } else {
        labelGroup_->setX(kFirstLevelX * width());
        labelGroup1_->setX(kFirstLevelX * width());
    }
    selectList(key);
}

std::shared_ptr<tk::ListData> GrammarView::listFor(const std::string& key) const {
    return key == "ac1" ? ac1_ : key == "ac2" ? ac2_ : ac_;
}

// layoutList() reads Config::localAcStr for the level and the main list's item count for its
// height, so both are set before it runs. localAc and localAcStr must change together, because
// rowTapped() edits the one and stores it under the name in the other.
void GrammarView::selectList(const std::string& key) {
    Config::localAc = listFor(key);
    Config::localAcStr = key;
    thisList_->setDataProvider(Config::localAc);
    const int level = levelOf(key);
    for (tk::Node* strip : {labelGroup_, labelGroup1_, columnTitles_[0], columnTitles_[1]}) {
        // A child's index is taken as its level and each child is cast to a label, so these nodes
        // may hold nothing but the three labels, in level order.
        for (std::size_t i = 0; i < strip->numChildren(); ++i) {
            auto* label = static_cast<tk::Label*>(strip->children()[i].get());
            label->setColor(static_cast<int>(i) == level ? palette::kBlue : palette::kSubtleText);
            label->setBold(static_cast<int>(i) == level);
        }
    }
    layoutList();
}

// Shared by build() and onResize(). layoutList() has to come last: the marks are placed here for
// the sliding strip, and on a tablet it moves them under the selected column.
void GrammarView::layout() {
    const double w = width(), h = height();
    if (auto* page = childByName("pageBack")) {
        page->setSize(w, h);
    }
    lineBar_->setSize(w, h);
    const double headerHeight = kHeaderShare * w;
    const double stripHeight = this->stripHeight();
    const bool columns = this->columns();
    header_->setSize(w, headerHeight);
    header_->childByName("headerPicture")->setSize(w, headerHeight);
    const double bar = ScreenHeader::height(), k = ScreenHeader::scale();
    const double button = kButtonSize * k, margin = 20 * k;
    const double buttonTop = (bar - button) / 2;
    for (tk::Node* top : {header_, topLevel_}) {
        // Each parent holds only one of the two suffixes, so a failed lookup is expected and
        // skipped.
        for (const std::string suffix : {"", "1"}) {
            if (auto* back = top->childByName("backBtn" + suffix)) {
                back->move(margin, buttonTop);
                back->setSize(button, button);
            }
            if (auto* menu = top->childByName("menuBtn" + suffix)) {
                menu->move(w - margin - button, buttonTop);
                menu->setSize(button, button);
            }
        }
    }
    auto* play = header_->childByName("playBtn");
    const double playSize = 0.16 * w;
    // Measured from the header's lower right corner: at a width of 1000 the header is 400 high and
    // the button 160 wide, which puts it at x 780, y 210.
    play->move(w - playSize - 0.06 * w, headerHeight - playSize - 0.03 * w);
    play->setSize(playSize, playSize);

    stripArea_->move(0, headerHeight);
    topLevel_->setSize(w, bar + stripHeight);
    topLevel_->childByName("topLevelBack")->setSize(w, bar);
    auto* stripArea1 = topLevel_->childByName("labelArea1");
    stripArea1->move(0, bar);
    for (tk::Node* area : {stripArea_, stripArea1}) {
        area->setSize(w, stripHeight);
        area->childByName(area->name() + "Back")->setSize(w, stripHeight);
        auto* mark = area->childByName(area->name() + "Mark");
        // The mark stays put while the strip slides behind it, so the selected level is the label
        // that stands at kFirstLevelX.
        mark->move((kFirstLevelX + 0.02) * w, stripHeight * 0.78);
        mark->setSize((kLabelShare - 0.04) * w, 6);
    }
    for (int a = 0; a < 2; ++a) {
        tk::Node* titles = columnTitles_[a];
        titles->setVisible(columns);
        (a == 0 ? labelGroup_ : labelGroup1_)->setVisible(!columns);
        titles->setSize(w, stripHeight);
        for (std::size_t i = 0; i < titles->numChildren(); ++i) {
            auto* label = static_cast<tk::Label*>(titles->children()[i].get());
            label->move(static_cast<double>(i) * w / 3, 0);
            label->setSize(w / 3, stripHeight);
            label->setFontSize(34 * ScreenHeader::scale());
        }
    }
    for (tk::Node* strip : {labelGroup_, labelGroup1_}) {
        strip->setSize(3 * kStep * w, stripHeight);
        for (std::size_t i = 0; i < strip->numChildren(); ++i) {
            auto* label = static_cast<tk::Label*>(strip->children()[i].get());
            label->move(static_cast<double>(i) * kStep * w, 0);
            label->setSize(kLabelShare * w, stripHeight);
            label->setFontSize(0.045 * w);
        }
    }
    slideBar_->setSize(w, h);
    messageBox_->setSize(0.7 * w, 0.16 * w);
    messageBox_->move(0.15 * w, (h - 0.16 * w) / 2);
    messageBox_->childByName("messageBack")->setSize(0.7 * w, 0.16 * w);
    messageText_->setSize(0.7 * w, 0.16 * w);
    messageText_->setFontSize(0.042 * w);
    layoutList();
}

bool GrammarView::columns() const {
    return TabletLayout::active();
}

double GrammarView::stripHeight() const {
    return columns() ? kColumnStrip * ScreenHeader::height()
                     : (kBandScroll - kHeaderShare) * width();
}

// Both cases come to the header's height plus the strip's, as a phone's strip is defined as what
// kBandScroll leaves below the header. showBand() uses the same value as its threshold.
double GrammarView::listTop() const {
    return columns() ? kHeaderShare * width() + stripHeight() : kBandScroll * width();
}

// Sets the row heights, the lists' places and the scroller's content height, so it must run again
// whenever the selected level, its item count or the size changes. selectList() and layout() both
// call it.
void GrammarView::layoutList() {
    if (thisList_ == nullptr || header_ == nullptr || columnLines_ == nullptr) {
        return;
    }
    const double w = width();
    const double top = listTop();
    if (!columns()) {
        // The shorter side sets the row height, so turning the screen keeps it: 750 by 1334 gives
        // rows of 90, and 20 entries make a list of 1800.
        const double rowHeight = 0.12 * std::min(w, height());
        const double listHeight = rowHeight * static_cast<double>(thisList_->itemCount());
        thisList_->setItemSize(rowHeight);
        thisList_->move(0, top);
        thisList_->setSize(w, listHeight);
        lineBar_->setContentSize(top + listHeight);
        return;
    }
    // Three columns in level order: the selected level's is the list, the others its sides.
    const double column = w / 3;
    const double rowHeight = kColumnRowShare * 0.12 * std::min(w, height());
    const int level = levelOf(Config::localAcStr);
    double longest = 0;
    int side = 0;
    for (int l = 0; l < 3; ++l) {
        tk::ListView* list = thisList_;
        // The side lists take the other levels from left to right. With level 1 selected, side 0
        // shows level 0 and side 1 shows level 2; sideLevels_ records this for sideRowTapped().
        if (l != level) {
            list = sideLists_[side];
            sideLevels_[side] = l;
            ++side;
            const auto& data = l == 0 ? ac_ : l == 1 ? ac1_ : ac2_;
            // Set only when it differs, so a mere resize leaves the side lists' data alone.
            if (list->dataProvider() != data) {
                list->setDataProvider(data);
            }
            list->setVisible(true);
        }
        const double height = rowHeight * static_cast<double>(list->itemCount());
        list->setItemSize(rowHeight);
        list->move(column * l, top);
        list->setSize(column, height);
        longest = std::max(longest, height);
    }
    // Whatever the lists' lengths, the columns' lines reach the screen's foot.
    const double linesHeight = std::max(longest, height() - top);
    columnLines_->setVisible(true);
    columnLines_->move(0, top);
    for (std::size_t i = 0; i < columnLines_->numChildren(); ++i) {
        tk::Node* line = columnLines_->children()[i].get();
        // Two units wide and centred on the border between columns: with columns of 300, the first
        // line covers 299 to 301.
        line->move(column * static_cast<double>(i + 1) - 1, 0);
        line->setSize(2, linesHeight);
    }
    const double stripHeight = this->stripHeight();
    for (tk::Node* area : {stripArea_, topLevel_->childByName("labelArea1")}) {
        auto* mark = area->childByName(area->name() + "Mark");
        mark->move(column * level + column * 0.3, stripHeight * 0.8);
        mark->setSize(column * 0.4, 6 * ScreenHeader::scale());
    }
    lineBar_->setContentSize(top + longest);
}

void GrammarView::onResize() {
    if (header_ != nullptr) {
        layout();
    }
}

// Only the first pass after build() or clear() arms the screen: it lets rows open the player again
// and listens for "clear". Later passes just count up, so the listener is not added twice.
void GrammarView::onLayoutPass() {
    if (num == 0) {
        Config::canClickList = true;
        clearListener_ = CorvanEnglish::instance().listen("clear", [this](tk::Event&) { clear(); });
    }
    ++num;
}

void GrammarView::activate() {
    startBandCheck();
    requestLayoutPass();
}

void GrammarView::deactivate() {
    stopBandCheck();
}

// Needs a stage, so it is started from activate(). The stored id keeps a second activation from
// adding a second callback.
void GrammarView::startBandCheck() {
    if (bandCheck_ != 0) {
        return;
    }
    bandCheck_ = stage()->scheduler().addFrameCallback([this] { showBand(); });
}

void GrammarView::stopBandCheck() {
    if (bandCheck_ != 0) {
        tk::Scheduler::current().removeFrameCallback(bandCheck_);
        bandCheck_ = 0;
    }
}

void GrammarView::showBand() {
    // The scroller keeps its minimum at 0 by itself.
    topLevel_->setVisible(lineBar_->scrollPosition() >= listTop());
}

// An offset of -1 moves the strip left to the next level, 1 moves it right to the previous one.
// Other values are ignored, as is any swipe while one is still moving.
void GrammarView::swipe(int offset) {
    if (!canMove_ || (offset != -1 && offset != 1)) {
        return;
    }
    const double w = width();
    const double p = labelGroup_->x();
    // Whole units are compared so that a fraction lost or gained in x does not open a step past
    // the end. At a width of 750 the first level's limit, 262.5, becomes 262, and a strip at 262.3
    // counts as there.
    const auto whole = [](double v) { return static_cast<long>(std::trunc(v)); };
    if (offset == -1 && whole(p) <= whole(-0.5 * w)) {
        return;  // the last level
    }
    if (offset == 1 && whole(p) >= whole(0.35 * w)) {
        return;  // the first level
    }
    const double target = p + offset * kStep * w;
    // Blocks further swipes and side-column taps until moveEnd() sets it back.
    canMove_ = false;
    lineBar_->setScrollEnabled(false);
    tk::Node* animated = topLevel_->visible() ? labelGroup1_ : labelGroup_;
    tk::Node* other = animated == labelGroup_ ? labelGroup1_ : labelGroup_;
    // The strip out of sight jumps straight to the target. Both agree once the move ends, so
    // levelReached() can read labelGroup_ whichever of the two was animated.
    other->setX(target);
    move1->setTarget(animated);
    move1->xFrom = p;
    move1->xTo = target;
    // Added on demand because clear() removes it; without the check, each swipe would add another
    // and moveEnd() would run several times.
    if (moveEndListener_ == 0) {
        moveEndListener_ = move1->addEventListener("effectEnd", [this](tk::Event&) { moveEnd(); });
    }
    move1->play();
}

void GrammarView::moveEnd() {
    canMove_ = true;
    lineBar_->setScrollEnabled(true);
    levelReached();
}

// Derives the level from where the strip stands. At a width of 750, an x above 0 is "ac", one
// above -375 is "ac1", and -375 or less is "ac2", the same bound at which swipe() stops.
void GrammarView::levelReached() {
    const double w = width();
    const double p = labelGroup_->x();
    const std::string key = p > 0 ? "ac" : p > -0.5 * w ? "ac1" : "ac2";
    selectList(key);
    Config::per->set("thisGroupX", tk::Value(p));
    Config::per->set("localAcStr", tk::Value(key));
    Config::per->save();
}

void GrammarView::rowTapped(int index) {
    const auto& list = Config::localAc;
    if (!list || index < 0 || static_cast<std::size_t>(index) >= list->size()) {
        return;
    }
    tk::Value record = list->at(static_cast<std::size_t>(index));
    if (!isCanNet()) {
        // The text is set before showBack, so the box already has it when it appears.
        Config::showMessage = kNoNetMessage;
        Config::showVisible = true;
        Config::showBack = true;
        return;
    }
    if (!record.get("clickStar").boolean()) {
        // The tapped record itself: two videos may share a title.
        record.asObject()->set("clickStar", tk::Value(true));
        list->set(static_cast<std::size_t>(index), record);
        // Stored under the selected level's key, which matches the list because selectList() sets
        // both.
        Config::per->set(Config::localAcStr, tk::Value(list));
        Config::per->save();
    }
    Config::className = record.get("name").text();
    Config::videoUrl = record.get("url").text();
    openPlayer();
}

void GrammarView::sideRowTapped(int side, int index) {
    if (!canMove_) {
        return;  // as a swipe, a level change under way
    }
    // A row of another level: that level is selected, with its strip place, as the swipes to it
    // would, and the tap is then the selected list's.
    const double p = (kFirstLevelX - kStep * sideLevels_[side]) * width();
    labelGroup_->setX(p);
    labelGroup1_->setX(p);
    levelReached();
    // The index is still right here: levelReached() has just made the tapped column's data the
    // selected list.
    rowTapped(index);
}

// Takes the first entry of the first level, whichever level is selected.
void GrammarView::playFirst() {
    if (!ac_ || ac_->empty()) {
        return;  // nothing to play
    }
    tk::Value first = ac_->at(0);
    Config::className = first.get("name").text();
    Config::videoUrl = first.get("url").text();
    clear();
    openPlayer();
}

void GrammarView::openPlayer() {
    // A second tap before the player covers the screen would push it twice. The flag is set back
    // by the first layout pass after the screen has been cleared.
    if (!Config::canClickList.get()) {
        return;
    }
    Config::canClickList = false;
    CorvanEnglish::instance().dispatchEvent("clear");
    navigator()->push(ownVedio::screenClass(), tk::Value(Config::videoUrl));
}

// Can run twice in a row, as when leaving follows a "clear" event, because the steps check their
// handles first. Setting num to 0 is what makes the next layout pass arm the screen again.
void GrammarView::clear() {
    clearListener_.reset();
    num = 0;
    stopBandCheck();
    // A level change under way lands on its level now rather than never.
    if (moving()) {
        move1->end();
    }
    // Removed only after end(), so that its effectEnd can still reach moveEnd(), which frees
    // swiping and scrolling and saves the level.
    if (moveEndListener_ != 0) {
        move1->removeEventListener(moveEndListener_);
        moveEndListener_ = 0;
    }
}

// Pops the screen only when given an event, as the back buttons do; a call without one just tidies
// up and leaves the stack as it is.
void GrammarView::goBackEvent(tk::Event* event) {
    slideBar_->cleanEvent();
    clear();
    if (event != nullptr) {
        navigator()->pop();
    }
}
