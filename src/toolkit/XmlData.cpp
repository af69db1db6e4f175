#include "toolkit/XmlData.h"

#include "toolkit/Value.h"

namespace tk {

namespace {

class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override {
        out_.append(static_cast<const char*>(data), size);
    }

private:
    std::string& out_;
};

}  // namespace

std::shared_ptr<XmlData> XmlData::parse(std::string_view text) {
    auto x = std::make_shared<XmlData>();
    pugi::xml_parse_result r =
        x->doc_.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_auto);
    if (!r) {
        return nullptr;
    }
    // A document is stored as its text: one whose text would not read back is refused now rather
    // than lost at the next start. (The reader takes some declarations that the writer then
    // writes with a "?>" inside, e.g. <?xml o="?>?>"></xml><r/>.)
    if (!restore(x->toString())) {
        return nullptr;
    }
    return x;
}

std::shared_ptr<XmlData> XmlData::restore(std::string_view text) {
    auto x = std::make_shared<XmlData>();
    pugi::xml_parse_result r =
        x->doc_.load_buffer(text.data(), text.size(), kRestoreOptions, pugi::encoding_utf8);
    if (!r && r.status != pugi::status_no_document_element) {
        return nullptr;
    }
    // Only a text toString() writes: another one, though it reads, may not read back once
    // written again.
    if (x->toString() != text) {
        return nullptr;
    }
    return x;
}

ValueKind XmlData::kind() const {
    return ValueKind::Xml;
}

std::string XmlData::toString() const {
    std::string out;
    StringWriter writer(out);
    doc_.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out;
}

}  // namespace tk
