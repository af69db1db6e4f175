// Writes seeds for the codec harness: the stored form of values made from our own content (lesson
// descriptions as the downloader stores them, XML catalogues, pictures as byte buffers).
//   fuzz_codec_seeds OUTDIR FILE...
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "app/views/ThreeStep/StepAs/JsonValueReader.h"
#include "toolkit/ValueCodec.h"
#include "toolkit/XmlData.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " OUTDIR FILE...\n";
        return 2;
    }
    namespace fs = std::filesystem;
    fs::path out = argv[1];
    fs::create_directories(out);
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        fs::path file = argv[i];
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        tk::Value value;
        if (file.extension() == ".json") {
            auto json = JsonValueReader::read(text);
            if (!json) {
                continue;
            }
            // What the store keeps of a lesson, with a part held twice.
            tk::Value content = json->get("content").isNull() ? *json : json->get("content");
            value = tk::Value::object({{"assets", content}, {"again", content}});
        } else if (file.extension() == ".xml") {
            auto xml = tk::XmlData::parse(text);
            if (!xml) {
                continue;
            }
            value = tk::Value(xml);
        } else {
            value = tk::Value::bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
        }
        auto bytes = tk::ValueCodec::encode(value);
        if (!bytes) {
            continue;
        }
        std::ofstream seed(out / (file.filename().string() + ".value"), std::ios::binary);
        seed.write(reinterpret_cast<const char*>(bytes->data()),
                   static_cast<std::streamsize>(bytes->size()));
        ++written;
    }
    std::cout << written << " seeds in " << out.string() << "\n";
    return 0;
}
