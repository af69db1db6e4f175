/*
 * Lets the learner rebuild a spoken sentence from its shuffled words. start() copies and filters
 * the lesson's lines, then setProgressNum() and setPlayDialogueNum() choose a slide and line, hand
 * out the words and play the sound. Chosen words gather in estimateSub_; confirming passes them to
 * the estimate panel, whose answer returns through endWordChoose() to repeat, advance or finish.
 * The tables survive a second start(), so cleanAll() must run before another lesson is loaded.
 */
#include "app/views/ThreeStep/IphoneView/ListWordView.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>

#include "app/Config.h"
#include "app/Palette.h"
#include "app/layout/TabletLayout.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/LearnClassView/ProgressGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordChooseGroup.h"
#include "app/views/ThreeStep/IphoneView/CustomItem/ListWordView/WordEstimateGroup.h"
#include "app/views/ThreeStep/StepAs/CustomEvent/CustomEvent.h"
#include "device/PrivateStorage.h"
#include "device/Random.h"
#include "device/Services.h"
#include "device/SoundService.h"
#include "toolkit/Label.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Picture.h"
#include "toolkit/Rect.h"

namespace {

// A line is offered with 3 to 19 pieces between single spaces.
constexpr std::size_t kFewestPieces = 3;
constexpr std::size_t kMostPieces = 19;

// Counts spaces plus one: "It is late" has two spaces and three pieces, and an empty text counts
// as one. Doubled spaces count as well, although wordsOf() makes no word of the gap between them.
std::size_t pieceCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1;
}

// Lists and records copied all the way down, so that the step owns what it filters.
tk::Value deepCopy(const tk::Value& value) {
    // Each level is rebuilt by recursion, so a list or record must not contain itself. Values that
    // are neither list nor record are returned as they are.
    if (auto list = value.asList()) {
        std::vector<tk::Value> items;
        items.reserve(list->size());
        for (const tk::Value& item : *list) {
            items.push_back(deepCopy(item));
        }
        // An observable list stays observable in the copy, so the copy is of the same kind as its
        // source.
        return list->isObservable() ? tk::Value::observableList(std::move(items))
                                    : tk::Value::list(std::move(items));
    }
    if (auto object = value.asObject()) {
        auto copy = tk::Value::object();
        for (const std::string& key : object->keys()) {
            copy.asObject()->set(key, deepCopy(object->get(key)));
        }
        return copy;
    }
    return value;
}

// An engine seeded from the device's numbers in [0, 1). The shuffle's own rejection sampling
// would never end on a source that keeps answering the same number (a test's fixed one); an
// engine seeded from four draws gives every order of a line's words a chance, in tests as well.
std::mt19937 engineFrom(device::Random& random) {
    std::array<std::uint32_t, 4> seed{};
    for (std::uint32_t& part : seed) {
        const double v = std::clamp(random.next(), 0.0, 1.0) * 4294967296.0;
        // A draw of 0.5 gives 2147483648. A draw of 1.0 gives 4294967296, one more than 32 bits
        // hold, and converting that would be undefined, so the top is set by hand.
        part = v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
    }
    std::seed_seq sequence(seed.begin(), seed.end());
    return std::mt19937(sequence);
}

constexpr std::uint32_t kSentenceBack = 0xF3F7FA;
constexpr std::uint32_t kSentenceText = 0x1F96D8;

}  // namespace

// The hint and the sentence label share one place in the word area; setSentence() shows the hint
// only while the sentence is empty. The two buttons are added in the order in which layout() sets
// them from left to right.
ListWordView::ListWordView(std::string name) : tk::Node(std::move(name)) {
    background = add<tk::Rect>("background", 0xFFFFFF);
    background->setMouseEnabled(false);

    pictureGroup = add<tk::Picture>("pictureGroup");
    pictureGroup->setScaleMode(tk::ScaleMode::Letterbox);
    pictureGroup->setMouseEnabled(false);
    progressGroup = add<ProgressGroup>("progressGroup");
    controlImg = add<tk::Picture>("controlImg", assetSource + "play.png");
    controlImg->setScaleMode(tk::ScaleMode::Letterbox);
    controlImg->addEventListener("click", [this](tk::Event&) { controlTapped(); });

    wordChooseGroup = add<tk::Node>("wordChooseGroup");
    sentenceBack_ = wordChooseGroup->add<tk::Rect>("sentenceBack", kSentenceBack);
    sentenceBack_->setMouseEnabled(false);
    sentenceHint_ = wordChooseGroup->add<tk::Label>("sentenceHint", kSentenceHint);
    sentenceHint_->setColor(palette::kSubtleText);
    wordLabel = wordChooseGroup->add<tk::Label>("wordLabel");
    wordLabel->setColor(kSentenceText);
    wordLabel->setBold(true);
    for (tk::Label* l : {sentenceHint_, wordLabel}) {
        l->setWrap(true);
        l->setVerticalAlign(tk::VerticalAlign::Middle);
        l->setMouseEnabled(false);
    }
    wordGroup = wordChooseGroup->add<WordChooseGroup>("wordGroup");
    noLineNote = wordChooseGroup->add<tk::Label>("noLineNote", kNoLineNote);
    noLineNote->setColor(palette::kSubtleText);
    noLineNote->setAlign(tk::TextAlign::Center);
    noLineNote->setVerticalAlign(tk::VerticalAlign::Middle);
    noLineNote->setWrap(true);
    noLineNote->setMouseEnabled(false);
    noLineNote->setVisible(false);
    reset = addButton("reset", "reset.png", "重置", 0xFF9933);
    confirm = addButton("confirm", "confirm.png", "确认", 0x8FC31F);
    reset->addEventListener("click", [this](tk::Event&) { resetTapped(); });
    confirm->addEventListener("click", [this](tk::Event&) { confirmTapped(); });

    estimateGroup = add<WordEstimateGroup>("estimateGroup");
    estimateGroup->setVisible(false);

    wordGroup->addEventListener(CustomEvent::CHOOSE_WORD, [this](tk::Event& e) {
        wordChosen(static_cast<CustomEvent&>(e).chooseWord);
    });
    estimateGroup->addEventListener(CustomEvent::END_WORD_CHOOSE, [this](tk::Event& e) {
        endWordChoose(static_cast<CustomEvent&>(e).endWordChoose);
    });

    // Last, because layout() needs every node created above, the two buttons included.
    setSize(750, 1110);
}

// The frame callback captures this and is held by the scheduler, so it has to be removed before
// the object goes.
ListWordView::~ListWordView() {
    stopLine();
}

// The children must be added as back, icon, label: layout() fetches them by index and casts them
// to these types. They take no mouse input themselves, so that the button node gets the click.
tk::Node* ListWordView::addButton(const std::string& id, const std::string& picture,
                                  const std::string& text, std::uint32_t color) {
    tk::Node* button = wordChooseGroup->add<tk::Node>(id);
    button->setMouseEnabled(true);
    auto* back = button->add<tk::Rect>(id + "Back", color);
    back->setMouseEnabled(false);
    auto* icon = button->add<tk::Picture>(id + "Img", assetSource + picture);
    icon->setScaleMode(tk::ScaleMode::Letterbox);
    icon->setMouseEnabled(false);
    auto* label = button->add<tk::Label>(id + "Label", text);
    label->setColor(0xFFFFFF);
    label->setBold(true);
    label->setVerticalAlign(tk::VerticalAlign::Middle);
    label->setMouseEnabled(false);
    buttons_.push_back(button);
    return button;
}

// --- Layout ---

void ListWordView::onResize() {
    layout();
}

// Works from the outside in: picture and play control first, then the word area from what is left,
// and inside it the sentence at the top, the buttons at the foot and the tiles between.
void ListWordView::layout() {
    // On a tablet the slide and its play control take the left pane, the word area the right.
    const bool twoPanes = TabletLayout::active();
    const double whole = width(), h = height();
    const double w = twoPanes ? TabletLayout::leftPaneWidth(whole) : whole;
    // The device's size, whatever room a banner leaves the screen.
    const double s = palette::uiScale(Config::screenWidth, Config::screenHeight);
    background->setSize(whole, h);

    const double margin = 16 * s;
    const double tileHeight = 64 * s;
    const double rowGap = 14 * s;
    const double sentenceFont = 30 * s;
    // Room for three lines of text at 1.3 times the font size, plus padding: 30 * 1.3 * 3 + 24 =
    // 141 with s = 1.
    const double sentenceHeight = sentenceFont * 1.3 * 3 + 24 * s;
    const double buttonHeight = 88 * s;
    // What the word area needs besides the tiles, and room for three rows of them (more scroll).
    const double fixed =
        margin + 8 * s + margin + sentenceHeight + margin + margin + buttonHeight + 24 * s;
    const double threeRows = 3 * (tileHeight + rowGap);
    // The play control keeps its place beside the picture.
    const double control = 96 * s;
    // Half of the pane's spare width must hold the play control, its gap and the margin. The same
    // is kept free on the other side because the picture is centred.
    const double widest = std::max(0.0, w - 2 * (control + 24 * s + margin));
    // For 750 x 1110 with s = 1, the word area needs 325 and three rows 234. The picture may take
    // min(299.7, 551) = 299.7, which lies between 110 and 478 * 3 / 4 = 358.5, so it becomes 399.6
    // wide.
    double pictureHeight =
        std::clamp(std::min(h * 0.27, h - fixed - threeRows), 110 * s, widest * 3 / 4);
    double top = margin;
    if (twoPanes) {
        // The whole pane's width, the play control below; the column in the pane's middle.
        pictureHeight = std::min((w - 2 * margin) * 3 / 4, h * 0.6);
        // The column is the picture, the bar of 8 * s, a margin and the control, just as they are
        // placed below. If it is taller than the pane, the plain margin is used.
        top = std::max(margin, (h - pictureHeight - 8 * s - margin - control) / 2);
    }
    const double pictureWidth = pictureHeight * 4 / 3;
    pictureGroup->move((w - pictureWidth) / 2, top);
    pictureGroup->setSize(pictureWidth, pictureHeight);
    progressGroup->move(pictureGroup->x(), top + pictureHeight);
    progressGroup->setSize(pictureWidth, 8 * s);

    if (twoPanes) {
        controlImg->move((w - control) / 2, top + pictureHeight + 8 * s + margin);
    } else {
        // Beside the picture's lower right corner, or over it where the screen is too narrow.
        const double besides = pictureGroup->x() + pictureWidth + 24 * s;
        // In the 750 example the picture ends at 574.8, so the control stands at 598.8, left of
        // its limit of 638. Its lower edge is level with the picture's.
        controlImg->move(std::min(besides, w - control - margin), margin + pictureHeight - control);
    }
    controlImg->setSize(control, control);

    // The word area: below the picture, or the right pane of a tablet.
    const double areaX = twoPanes ? w : 0;
    const double areaWidth = twoPanes ? whole - w : w;
    // On a phone the progress bar's place decides where the word area begins, so the bar must be
    // laid out before this.
    const double areaTop =
        twoPanes ? margin : progressGroup->y() + progressGroup->height() + margin;
    const double areaHeight = std::max(0.0, h - areaTop);
    wordChooseGroup->move(areaX, areaTop);
    wordChooseGroup->setSize(areaWidth, areaHeight);

    // The row is also limited by Config::systemWidth and centred, so a wide area does not stretch
    // the sentence and the tiles.
    const double rowWidth = std::min(areaWidth - (twoPanes ? 2 * margin : 0), Config::systemWidth);
    const double rowX = (areaWidth - rowWidth) / 2;
    sentenceBack_->move(rowX, 0);
    sentenceBack_->setSize(rowWidth, sentenceHeight);
    sentenceBack_->setCornerRadius(18 * s);
    for (tk::Label* l : {sentenceHint_, wordLabel}) {
        l->move(rowX + 18 * s, 0);
        l->setSize(std::max(0.0, rowWidth - 36 * s), sentenceHeight);
        l->setFontSize(sentenceFont);
    }
    sentenceHint_->setFontSize(26 * s);

    // The buttons hang from the foot of the area and the tiles get the height in between, down to
    // zero on a very short screen.
    const double buttonTop = areaHeight - 24 * s - buttonHeight;
    const double tilesTop = sentenceHeight + margin;
    wordGroup->move(rowX, tilesTop);
    wordGroup->setMetrics(34 * s, tileHeight, 12 * s, rowGap);
    wordGroup->setSize(rowWidth, std::max(0.0, buttonTop - margin - tilesTop));
    // The whole word area above the controls: there is nothing else in it then.
    noLineNote->move(rowX, 0);
    noLineNote->setSize(rowWidth, std::max(0.0, buttonTop - margin));
    noLineNote->setFontSize(30 * s);

    const double space = 60 * s;
    // Narrower where the two with their space would not leave a margin (a tablet's pane).
    const double buttonWidth = std::min(220 * s, (areaWidth - space - 4 * margin) / 2);
    // With an area of 750 and s = 1 the buttons are 220 wide, and left is (750 - 440 - 60) / 2 =
    // 125. The second button then starts at 125 + 280 = 405.
    const double left = (areaWidth - 2 * buttonWidth - space) / 2;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        tk::Node* button = buttons_[i];
        button->move(left + static_cast<double>(i) * (buttonWidth + space), buttonTop);
        button->setSize(buttonWidth, buttonHeight);
        // Index 0 is the back, 1 the icon and 2 the label, in the order addButton() added them.
        auto* back = static_cast<tk::Rect*>(button->children()[0].get());
        back->setSize(buttonWidth, buttonHeight);
        back->setCornerRadius(buttonHeight / 2);
        const double icon = buttonHeight * 0.8;
        tk::Node* picture = button->children()[1].get();
        picture->move(buttonHeight * 0.1, buttonHeight * 0.1);
        picture->setSize(icon, icon);
        auto* label = static_cast<tk::Label*>(button->children()[2].get());
        label->move(buttonHeight, 0);
        label->setSize(buttonWidth - buttonHeight, buttonHeight);
        label->setFontSize(32 * s);
    }

    // The estimate panel is a child of the step, not of the word area, so the area's offset has to
    // be added here.
    estimateGroup->move(areaX + rowX, areaTop);
    estimateGroup->setSize(rowWidth, std::max(0.0, h - areaTop - margin));
}

// --- Lines ---

std::size_t ListWordView::lineCount(unsigned slide) const {
    // Answers zero before start() and for an entry that is not a list, so start() drops such a
    // slide too.
    auto lines = msArray_ ? msArray_->at(slide).asList() : nullptr;
    return lines ? lines->size() : 0;
}

void ListWordView::start(std::shared_ptr<tk::ListData> lines,
                         std::shared_ptr<tk::ListData> slides) {
    // The tables are copied and filtered only once. A later start() without cleanAll() ignores its
    // arguments and goes back to the first line.
    if (!msArray_) {
        // The copy has to be deep, because the loop below removes lines from the inner lists; a
        // shallow copy would remove them from the caller's lesson.
        msArray_ = lines ? deepCopy(tk::Value(lines)).asList() : tk::Value::list().asList();
        pictureArray_ = slides ? deepCopy(tk::Value(slides)).asList() : tk::Value::list().asList();
        // The index moves on only past an entry that stays, since a removal brings the next one to
        // the same index. Lines of 2, 5 and 22 pieces: the first goes, the 5 now at index 0 stays,
        // and the 22 at index 1 goes.
        for (std::size_t s = 0; s < msArray_->size();) {
            if (auto slideLines = msArray_->at(s).asList()) {
                for (std::size_t l = 0; l < slideLines->size();) {
                    const std::size_t count = pieceCount(slideLines->at(l).get("eSub").text());
                    if (count < kFewestPieces || count > kMostPieces) {
                        slideLines->removeAt(l);
                    } else {
                        ++l;
                    }
                }
            }
            if (lineCount(static_cast<unsigned>(s)) == 0) {
                msArray_->removeAt(s);
                // The picture goes with its slide, so that one index keeps serving both tables.
                pictureArray_->removeAt(s);
            } else {
                ++s;
            }
        }
        allLength_ = msArray_->size();
    }
    // Without a line to practise the word area only says so, and its controls rest.
    noLineNote->setVisible(allLength_ == 0);
    // Nothing to hear or build: no empty frame of a picture, bar or sentence either.
    sentenceBack_->setVisible(allLength_ > 0);
    progressGroup->setVisible(allLength_ > 0);
    controlImg->setVisible(allLength_ > 0);
    sentenceHint_->setVisible(allLength_ > 0 && wordLabel->text().empty());
    for (tk::Node* n : {static_cast<tk::Node*>(controlImg), reset, confirm}) {
        n->setEnabled(allLength_ > 0);
    }
    // The slide is set before the line: setPlayDialogueNum() measures the line against the current
    // slide and starts its sound.
    setProgressNum(0);
    setPlayDialogueNum(0);
}

// The number may run past the last slide; the picture then stays as it was.
void ListWordView::setProgressNum(unsigned n) {
    progressNum_ = n;
    if (slideValid()) {
        pictureGroup->setSource(pictureArray_->at(n).get("picture").text());
    }
}

void ListWordView::setPlayDialogueNum(unsigned n) {
    if (slideValid() && n >= lineCount(progressNum_)) {
        setProgressNum(progressNum_ + 1);
        if (slideValid()) {
            n = 0;
        }
    }
    playDialogueNum_ = n;
    if (!slideValid()) {
        return;
    }
    const tk::Value line = msArray_->at(progressNum_).at(n);
    correctAnswer_ = line.get("eSub").text();
    localAnswer_ = line.get("cSub").text();
    wordArray_ = wordsOf(correctAnswer_);
    // Without a random source the words are offered in the order of the sentence.
    if (device::Random* random = device::Services::current().random) {
        shuffle(wordArray_, *random);
    }
    wordGroup->setAc(wordArray_);
    playLine();
}

std::vector<std::string> ListWordView::wordsOf(const std::string& text) {
    // Each space opens a new word and the empty ones are erased at the end, so "It  is late "
    // gives three words. Punctuation stays attached to its word.
    std::vector<std::string> words(1);
    for (char c : text) {
        if (c == ' ') {
            words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    std::erase(words, std::string());
    return words;
}

void ListWordView::shuffle(std::vector<std::string>& words, device::Random& random) {
    std::mt19937 engine = engineFrom(random);
    std::shuffle(words.begin(), words.end(), engine);
}

// The kept answer, the label and the hint change together here; setting one of them elsewhere
// would let them drift apart.
void ListWordView::setSentence(const std::string& text) {
    estimateSub_ = text;
    wordLabel->setText(text);
    sentenceHint_->setVisible(text.empty() && allLength_ > 0);
}

// Changes only the flag and the picture. The callers start or stop the sound themselves.
void ListWordView::setPlaying(bool playing) {
    isStop_ = !playing;
    controlImg->setSource(assetSource + (playing ? "play.png" : "stop.png"));
}

// --- The learner's actions ---

void ListWordView::wordChosen(const std::string& word) {
    // Every word brings its own space, so the sentence grows from "It " to "It is " and reaches
    // the estimate panel with a space at its end.
    setSentence(estimateSub_ + word + " ");
}

void ListWordView::resetTapped() {
    if (allLength_ == 0) {
        return;
    }
    wordGroup->refreshBegin();
    setSentence("");
}

void ListWordView::confirmTapped() {
    if (allLength_ == 0 || !slideValid()) {
        return;
    }
    // The sound stops before the panels change places, and the frame callback goes with it. The
    // playing flag is left to endWordChoose(), which sets it for each answer.
    stopLine();
    wordGroup->nextClean();
    estimateGroup->startContrast(correctAnswer_, estimateSub_, localAnswer_);
    const bool last =
        progressNum_ + 1 >= allLength_ && playDialogueNum_ + 1 >= lineCount(progressNum_);
    estimateGroup->setNextImg(last ? "finish" : "next");
    wordChooseGroup->setVisible(false);
    estimateGroup->setVisible(true);
}

// There is no resuming: after a stop, playLine() starts the line from its beginning.
void ListWordView::controlTapped() {
    if (allLength_ == 0) {
        return;
    }
    if (isStop_) {
        setPlaying(true);
        playLine();
    } else {
        setPlaying(false);
        stopLine();
    }
}

// The sentence is emptied and the word area is back before the answer is told apart. A replay
// plays the same line, the next step goes through setPlayDialogueNum(), and a finish leaves the
// last line silent with its words reset.
void ListWordView::endWordChoose(const std::string& what) {
    setSentence("");
    estimateGroup->setVisible(false);
    setPlaying(what != "wordFinish");
    wordChooseGroup->setVisible(true);
    if (what == "wordReplay") {
        // In each branch isReplay is set before the words are touched, so code that reads it
        // during that call finds the new value.
        Config::isReplay = true;
        wordGroup->resetting();
        playLine();
    } else if (what == "wordNext") {
        Config::isReplay = false;
        setPlayDialogueNum(playDialogueNum_ + 1);
    } else if (what == "wordFinish") {
        Config::isReplay = true;
        wordGroup->resetting();
    }
}

// Leaves the current line chosen but silent, so that the next tap on the control plays it.
void ListWordView::fristCome() {
    stopLine();
    setPlaying(false);
}

// Dropping the tables is what lets the next start() take a new lesson. The control goes back to
// its playing state because start() plays the first line at once.
void ListWordView::cleanAll() {
    stopLine();
    Config::isReplay = false;
    setPlaying(true);
    msArray_.reset();
    pictureArray_.reset();
    // Zeroed before setSentence() below, which otherwise would show the hint for the empty
    // sentence.
    allLength_ = 0;
    pictureGroup->setSource("");
    progressGroup->setProgress(0);
    wordGroup->clean();
    setSentence("");
    // Whatever was shown when the learner left, the next start begins on the word area.
    estimateGroup->setVisible(false);
    wordChooseGroup->setVisible(true);
}

// --- Sound ---

void ListWordView::stopLine() {
    // Zero means that no callback is registered, so stopping twice does no harm.
    if (frameTick_ != 0) {
        tk::Scheduler::current().removeFrameCallback(frameTick_);
        frameTick_ = 0;
    }
    lineSound_.stop();
}

// Ends the line before it first, so that two lines do not sound together and no second frame
// callback is added beside the old one.
void ListWordView::playLine() {
    stopLine();
    progressGroup->setProgress(0);
    if (!slideValid()) {
        return;
    }
    const tk::Value mp3 = msArray_->at(progressNum_).at(playDialogueNum_).get("mp3");
    // A line without a file, or one that cannot be loaded, stays silent.
    device::PrivateStorage* storage = device::Services::current().storage;
    if (std::optional<std::string> file = storage != nullptr && mp3.asText()
                                              ? storage->localFileOf(*mp3.asText())
                                              : std::nullopt) {
        // The first callback begins the per-frame updates of the bar, the second ends the line.
        // Until the first has run, stopLine() has no frame callback to remove.
        lineSound_.start(
            *file,
            [this] { frameTick_ = tk::Scheduler::current().addFrameCallback([this] { tick(); }); },
            [this] { lineEnded(); });
    }
}

// Moves the bar once per frame; at 1200 of 4800 ms it stands at 0.25.
void ListWordView::tick() {
    if (!lineSound_.get()) {
        return;
    }
    const double length = lineSound_.get()->lengthMs();
    // A sound without length has no position to show: the bar waits for its end.
    if (length <= 0) {
        return;
    }
    const double position = lineSound_.get()->positionMs();
    // A position at the end counts as the end of the line, without waiting for the sound's own
    // report.
    if (position >= length) {
        lineEnded();
        return;
    }
    progressGroup->setProgress(position / length);
}

// Reached from tick() or from the sound's end callback. A second call finds no frame callback to
// remove and sets the same state again. It does not move on to another line: the learner can hear
// this one again or confirm an answer.
void ListWordView::lineEnded() {
    if (frameTick_ != 0) {
        tk::Scheduler::current().removeFrameCallback(frameTick_);
        frameTick_ = 0;
    }
    setPlaying(false);
    progressGroup->setProgress(1);
}
