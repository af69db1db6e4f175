// The XML reader: a document that parses is kept exactly through its stored form (the text it
// writes reads back to the same text, also through the value codec), and restoring any text either
// fails or gives a document whose text is stable.
#include <string_view>

#include "FuzzCheck.h"
#include "toolkit/ValueCodec.h"
#include "toolkit/XmlData.h"

namespace {

void storedFormIsExact(const std::shared_ptr<tk::XmlData>& xml) {
    std::string text = xml->toString();
    auto restored = tk::XmlData::restore(text);
    FUZZ_CHECK(restored != nullptr);
    FUZZ_CHECK(restored->toString() == text);

    auto bytes = tk::ValueCodec::encode(tk::Value(xml));
    FUZZ_CHECK(bytes.has_value());
    auto back = tk::ValueCodec::decode(*bytes);
    FUZZ_CHECK(back.has_value() && back->asXml() != nullptr);
    FUZZ_CHECK(back->asXml()->toString() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto xml = tk::XmlData::parse(text)) {
        storedFormIsExact(xml);
    }
    if (auto restored = tk::XmlData::restore(text)) {
        std::string once = restored->toString();
        auto again = tk::XmlData::restore(once);
        FUZZ_CHECK(again != nullptr);
        FUZZ_CHECK(again->toString() == once);
    }
    return 0;
}
