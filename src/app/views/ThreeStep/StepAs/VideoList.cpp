/*
 * Reads the video names out of the XML with pugixml; an entry without the attribute yields an
 * empty string, so later names keep their slide positions.
 */
#include "app/views/ThreeStep/StepAs/VideoList.h"

#include <pugixml.hpp>

std::vector<std::string> VideoList::parse(const std::optional<std::string>& text) {
    std::vector<std::string> names;
    if (!text) {
        return names;
    }
    pugi::xml_document doc;
    if (!doc.load_buffer(text->data(), text->size())) {
        return names;
    }
    pugi::xml_node root = doc.child("xml");
    for (pugi::xml_node entry : root.children("EnVideo")) {
        names.emplace_back(entry.attribute("video").value());
    }
    return names;
}
