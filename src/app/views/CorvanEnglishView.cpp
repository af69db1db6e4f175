#include "app/views/CorvanEnglishView.h"

#include "app/Config.h"
#include "app/Palette.h"
#include "app/layout/TabletLayout.h"
#include "app/views/ControlAdvertise/CustomAdvertise.h"
#include "app/views/ListRender/HomePageRender.h"
#include "app/views/ScreenHeader.h"
#include "app/views/ThreeStep/IphoneView/MoreMessage/MoreClassMessage.h"
#include "app/views/ThreeStep/IphoneView/SlideBar/SlideBar.h"
#include "device/Browser.h"
#include "device/PackageFiles.h"
#include "device/Services.h"
#include "toolkit/CollectionEvent.h"
#include "toolkit/Label.h"
#include "toolkit/ObjectData.h"
#include "toolkit/PointerEvent.h"
#include "toolkit/Rect.h"
#include "toolkit/Store.h"
#include "toolkit/XmlData.h"

namespace {

// Builds the category list and the two maps from the catalogue file; false when it does not parse.
bool parseCatalogue(const std::string& text, tk::ListData& categories, tk::ObjectData& titles,
                    tk::ObjectData& keys) {
    auto xml = tk::XmlData::parse(text);
    if (!xml) {
        return false;
    }
    // document_element(): the declaration "<?xml ...?>" is a node named "xml" too.
    pugi::xml_node root = xml->doc().document_element();
    if (std::string_view(root.name()) != "xml") {
        return false;
    }
    for (pugi::xml_node asset : root.children("Asset")) {
        auto category = tk::Value::object();
        auto lessons = tk::Value::observableList();
        for (pugi::xml_node lesson : asset.children("navigatorClass")) {
            std::string id = lesson.attribute("classItem").value();
            auto item = tk::Value::object();
            item.asObject()->set("source", tk::Value(lesson.attribute("picture").value()));
            item.asObject()->set("text", tk::Value(lesson.attribute("text").value()));
            item.asObject()->set("classItem", tk::Value(id));
            item.asObject()->set("title", tk::Value(lesson.attribute("title").value()));
            lessons.asList()->push(item);
            titles.set(id, tk::Value(lesson.attribute("title").value()));
            keys.set(id, tk::Value(lesson.attribute("important").value()));
        }
        category.asObject()->set("source", tk::Value(asset.attribute("picture").value()));
        category.asObject()->set("text", tk::Value(asset.attribute("text").value()));
        category.asObject()->set("ac", lessons);
        categories.push(category);
    }
    return true;
}

}  // namespace

tk::ScreenClass CorvanEnglishView::screenClass() {
    return tk::ScreenClass::of<CorvanEnglishView>(kClassName);
}

CorvanEnglishView::CorvanEnglishView() : tk::Screen(kClassName) {}

CorvanEnglishView::~CorvanEnglishView() = default;

void CorvanEnglishView::build() {
    ScreenHeader::addTo(*this, "英语口语练习");

    keyBtn_ = add<tk::Picture>("keyBtn", "Asset/key.png");
    keyBtn_->addEventListener(
        "click", [this](tk::Event&) { messageGroup_->setVisible(!messageGroup_->visible()); });
    menuBtn_ = add<tk::Picture>("menuBtn", "Asset/menu.png");
    menuBtn_->addEventListener("mouseDown", [this](tk::Event&) { slideBar_->clickMove(); });

    auto* hint = add<tk::Label>("hint", "选择一个主题，开始今天的口语练习");
    hint->setColor(palette::kSubtleText);
    hint->setFontSize(26);
    hint->setAlign(tk::TextAlign::Center);
    hint->setVerticalAlign(tk::VerticalAlign::Middle);
    hint->move(0, ScreenHeader::height());
    hint->setSize(width(), 80);

    homePageList_ = add<tk::ListView>("homePageList");
    homePageList_->setLayout(tk::ListView::Layout::Tiles);
    homePageList_->setItemRendererFactory([] { return std::make_unique<HomePageRender>(); });

    newsGroup_ = add<tk::Node>("newsGroup");
    newsGroup_->setMouseEnabled(true);
    newsGroup_->add<tk::Rect>("newsBack", 0x000000)->setAlpha(0.55);
    newsImage_ = newsGroup_->add<tk::Picture>("newsImage");
    newsImage_->setScaleMode(tk::ScaleMode::Letterbox);
    newsGroup_->addEventListener("click", [this](tk::Event&) { newsTapped(); });
    newsGroup_->setVisible(false);

    // The favourites panel (the home screen has no lesson texts); made hidden.
    messageGroup_ = add<MoreClassMessage>("messageGroup");

    slideBar_ = add<SlideBar>(width(), height());
    slideBar_->setName("slideBar");
    addEventListener("swipe", [this](tk::Event& e) {
        int offset = static_cast<tk::SwipeEvent&>(e).offsetX;
        if (offset == -1) {
            slideBar_->moveTo("left");
        } else if (offset == 1) {
            slideBar_->moveTo("right");
        }
    });

    layout();

    // 1. The news picture, once.
    showNews();

    // 2. The catalogue: from the store, or on the first run from the package.
    auto stored = Config::per->get("navigatorAcNew").asList();
    if (stored) {
        homePageList_->setDataProvider(stored);
        catalogueShown = true;
    } else {
        auto categories = tk::Value::observableList().asList();
        homePageList_->setDataProvider(categories);
        // A tablet's tiles are sized by how many there are.
        if (TabletLayout::active()) {
            tilesCounted_ =
                categories->listen(tk::CollectionEvent::kType, [this](tk::Event&) { layout(); });
        }
        readCatalogue(categories);
    }
    if (TabletLayout::active()) {
        layout();
    }

    // 3. Tiles announce that they are leaving.
    navigatorFinishListener_ =
        homePageList_->addEventListener("navigatorFinish", [this](tk::Event&) { tileChosen(); });
}

void CorvanEnglishView::layout() {
    const double w = width(), h = height();
    ScreenHeader::fit(*this);
    const double header = ScreenHeader::height(), k = ScreenHeader::scale();
    keyBtn_->move(20 * k, (header - 88 * k) / 2);
    keyBtn_->setSize(88 * k, 88 * k);
    menuBtn_->move(w - 108 * k, (header - 88 * k) / 2);
    menuBtn_->setSize(88 * k, 88 * k);
    const double top = header + 80 * k;
    if (auto* hint = childByName("hint")) {
        hint->move(0, header);
        hint->setSize(w, 80 * k);
        static_cast<tk::Label*>(hint)->setFontSize(26 * k);
    }
    // The tile pictures are 340x260 with a band at the bottom for the label.
    constexpr double kTileAspect = 260.0 / 340.0;
    if (TabletLayout::active()) {
        // As large as lets them all show at once, the grid centred.
        const auto grid =
            TabletLayout::fillGrid(homePageList_->itemCount(), w, h - top, kTileAspect);
        homePageList_->move(0, top);
        homePageList_->setSize(w, h - top);
        homePageList_->setPadding(grid.gap);
        homePageList_->setSidePadding(grid.gap + (w - grid.width) / 2);
        homePageList_->setGap(grid.gap, grid.gap);
        homePageList_->setTileSize(grid.tileWidth, grid.tileHeight);
    } else {
        homePageList_->move(0, top);
        homePageList_->setSize(w, h - top);
        // Two tiles a row on a phone, three on a wider one.
        int columns = w >= 1200 ? 3 : 2;
        double gap = w * 0.04;
        double tileWidth = (w - gap * (columns + 1)) / columns;
        homePageList_->setPadding(gap);
        homePageList_->setGap(gap, gap);
        homePageList_->setTileSize(tileWidth, tileWidth * kTileAspect);
    }
    for (const auto& c : newsGroup_->children()) {
        c->setSize(w, h);
    }
    newsGroup_->setSize(w, h);
    newsImage_->move(w * 0.1, h * 0.15);
    newsImage_->setSize(w * 0.8, h * 0.7);
    // Below the header, so that the key button stays there to close it again.
    messageGroup_->move(0, header);
    messageGroup_->setSize(w, h - header);
    if (slideBar_ != nullptr) {
        slideBar_->setSize(w, h);
    }
}

void CorvanEnglishView::activate() {
    showNews();
    // The controller is made by the application's start-up; a screen alone has none.
    if (auto* ad = CustomAdvertise::instanceOrNull()) {
        ad->showSreenAd();
    }
}

void CorvanEnglishView::onResize() {
    if (keyBtn_ != nullptr) {
        layout();
    }
}

void CorvanEnglishView::showNews() {
    tk::Value picture = Config::per->get(Config::getMessagePicture);
    if (picture.isNull()) {
        return;
    }
    newsImage_->setSource(picture.text());
    newsGroup_->setVisible(true);
    Config::per->set(Config::getMessagePicture, tk::Value());
    Config::per->save();
}

void CorvanEnglishView::newsTapped() {
    std::string url = Config::per->get(Config::getMessageNetUrl).text();
    // Only web pages are opened; anything else is ignored like an address that cannot be opened.
    if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) {
        if (auto* browser = device::Services::current().browser) {
            browser->open(url);
        }
    }
    newsGroup_->setVisible(false);
}

void CorvanEnglishView::readCatalogue(std::shared_ptr<tk::ListData> categories) {
    catalogueWait_.renew();
    std::weak_ptr<void> waiting = catalogueWait_.watch();
    device::Services::current().package->readText(
        "XML/navigator.xml", [this, waiting, categories](std::optional<std::string> text) {
            if (waiting.expired()) {
                return;  // left the screen
            }
            auto parsed = tk::Value::list().asList();
            auto titles = tk::Value::object();
            auto keys = tk::Value::object();
            // Unreadable, or present but broken: nothing is stored and the next build reads it
            // again; the screen is drawn as it is, without tiles.
            if (!text || !parseCatalogue(*text, *parsed, *titles.asObject(), *keys.asObject())) {
                catalogueShown = true;
                return;
            }
            for (const auto& category : *parsed) {
                categories->push(category);
            }
            catalogueShown = true;
            Config::per->set("navigatorAcNew", tk::Value(categories));
            Config::per->set("titleObj", titles);
            Config::per->set("keyObj", keys);
            Config::per->save();
        });
}

void CorvanEnglishView::tileChosen() {
    homePageList_->removeEventListener(navigatorFinishListener_);
    slideBar_->cleanEvent();
    catalogueWait_.renew();
}
