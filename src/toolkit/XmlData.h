#pragma once

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "toolkit/ContainerData.h"

namespace tk {

// A parsed XML document held as a value. Changes made through doc() are not seen until touch() is
// called.
class XmlData : public ContainerData {
public:
    // Elements, attributes, text, CDATA, comments, processing instructions, the declaration and the
    // doctype are kept; whitespace-only text between elements is dropped, so readers walking the
    // children see the elements.
    static constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments |
                                              pugi::parse_declaration | pugi::parse_doctype |
                                              pugi::parse_pi;
    // Reading back what toString() wrote: every node as it was, whitespace-only text and raw
    // line ends and attribute whitespace included.
    static constexpr unsigned kRestoreOptions =
        pugi::parse_cdata | pugi::parse_escapes | pugi::parse_comments | pugi::parse_declaration |
        pugi::parse_doctype | pugi::parse_pi | pugi::parse_ws_pcdata;

    // Null when the text is not a well-formed document, or is one whose toString() would not
    // restore.
    static std::shared_ptr<XmlData> parse(std::string_view text);
    // The inverse of toString(); also accepts an empty document. Null for any text toString()
    // does not write.
    static std::shared_ptr<XmlData> restore(std::string_view text);

    XmlData() = default;

    ValueKind kind() const override;

    pugi::xml_document& doc() { return doc_; }
    const pugi::xml_document& doc() const { return doc_; }
    void touch() { changed(); }

    // The whole document without added indentation or declaration, in UTF-8.
    std::string toString() const;

private:
    pugi::xml_document doc_;
};

}  // namespace tk
