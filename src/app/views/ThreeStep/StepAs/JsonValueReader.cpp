/*
 * Turns JSON text into a tk::Value without building a JSON document first: the nlohmann SAX parser
 * reports each event to Builder, which keeps the containers still open on stack_. Scalars and
 * finished containers go through add(), which puts them into the innermost open container or, with
 * the stack empty, makes them the root. A callback that returns false stops the parse, and read()
 * then gives nullopt.
 */
#include "app/views/ThreeStep/StepAs/JsonValueReader.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"

namespace {

// Builds the value as the parser walks the text, with an explicit stack instead of recursion.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return add(tk::Value()); }
    bool boolean(bool v) override { return add(tk::Value(v)); }
    bool number_integer(number_integer_t v) override {
        return add(tk::Value(static_cast<std::int64_t>(v)));
    }
    bool number_unsigned(number_unsigned_t v) override {
        // The parser reports integers without a minus sign here, so an ordinary 5 must still
        // become an Int. Only from 9223372036854775808 upwards is the value stored as a Double,
        // which may round it.
        if (v <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return add(tk::Value(static_cast<std::int64_t>(v)));
        }
        return add(tk::Value(static_cast<double>(v)));
    }
    bool number_float(number_float_t v, const string_t&) override {
        return add(tk::Value(static_cast<double>(v)));
    }
    bool string(string_t& v) override { return add(tk::Value(std::move(v))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(tk::Value::object()); }
    bool key(string_t& k) override {
        // Kept with its own open object until the value is complete, so keys inside a nested
        // object do not overwrite it.
        stack_.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(tk::Value::list()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    std::optional<tk::Value> result() const { return done_ ? std::optional(root_) : std::nullopt; }

private:
    struct Open {
        tk::Value container;
        std::string key;
    };

    bool add(tk::Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            done_ = true;
            return true;
        }
        Open& top = stack_.back();
        if (auto list = top.container.asList()) {
            list->push(std::move(v));
        } else {
            top.container.asObject()->set(top.key, std::move(v));
        }
        return true;
    }

    bool open(tk::Value container) {
        // Checked before the push: with 64 containers open, the 65th is refused.
        if (stack_.size() >= JsonValueReader::kMaxDepth) {
            return false;
        }
        stack_.push_back({std::move(container), {}});
        return true;
    }

    bool close() {
        // Taken off the stack before add() runs, since add() treats the top of the stack as the
        // parent; left there, the container would be added to itself.
        tk::Value finished = std::move(stack_.back().container);
        stack_.pop_back();
        return add(std::move(finished));
    }

    std::vector<Open> stack_;
    tk::Value root_;
    bool done_ = false;
};

}  // namespace

std::optional<tk::Value> JsonValueReader::read(std::string_view text) {
    Builder builder;
    bool ok = false;
    try {
        // The final `true` demands the end of the input after the value, so "{} x" fails.
        ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception&) {
        // sax_parse reports through parse_error; anything else is equally a text we cannot use.
        ok = false;
    }
    if (!ok) {
        return std::nullopt;
    }
    return builder.result();
}
