/*
 * Pins down how the toolkit's dynamic Value behaves, together with the list, object, byte and XML
 * containers it can hold. The first tests cover kinds, typed reads, equality and sharing through
 * Value itself; the later ones edit the containers and compare the results. Several list checks
 * state the expected contents as another Value, so they lean on the equality rules tested before
 * them. Tables of cases run in loops, with SCOPED_TRACE naming the failing row. No state is shared
 * between tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "toolkit/BytesData.h"
#include "toolkit/ListData.h"
#include "toolkit/ObjectData.h"
#include "toolkit/Value.h"
#include "toolkit/XmlData.h"

using tk::CollectionEvent;
using tk::ListData;
using tk::ObjectData;
using tk::Value;
using tk::ValueKind;

namespace {

// Reports a failed parse along with its source text, but still returns the null pointer: gtest's
// fatal ASSERT macros need a function returning void, so this one can only use EXPECT.
std::shared_ptr<tk::XmlData> xml(const char* text) {
    auto x = tk::XmlData::parse(text);
    EXPECT_NE(x, nullptr) << text;
    return x;
}

}  // namespace

TEST(ValueReads, EachKindReadsOnlyAsItself) {
    struct Case {
        const char* name;
        Value value;
        ValueKind kind;
        // One flag per typed read, true where that read must give a value. Two of them can hold at
        // once: Value(7) reads as an int and as a number.
        bool isBool, isInt, isNumber, isText, isList, isObject, isXml, isBytes;
    };
    // The double is 2.5 because a whole one such as 3.0 would also read as an int. The text is "7"
    // to show that digits in a text are not converted to a number. An observable list has its own
    // kind but is still reached through asList().
    const Case cases[] = {
        {"null", Value(), ValueKind::Null, false, false, false, false, false, false, false, false},
        {"bool", Value(true), ValueKind::Bool, true, false, false, false, false, false, false,
         false},
        {"int", Value(7), ValueKind::Int, false, true, true, false, false, false, false, false},
        {"double", Value(2.5), ValueKind::Double, false, false, true, false, false, false, false,
         false},
        {"text", Value("7"), ValueKind::Text, false, false, false, true, false, false, false,
         false},
        {"list", Value::list(), ValueKind::List, false, false, false, false, true, false, false,
         false},
        {"observable", Value::observableList(), ValueKind::ObservableList, false, false, false,
         false, true, false, false, false},
        {"object", Value::object(), ValueKind::Object, false, false, false, false, false, true,
         false, false},
        {"xml", Value::xml(xml("<a/>")), ValueKind::Xml, false, false, false, false, false, false,
         true, false},
        {"bytes", Value::bytes({1, 2}), ValueKind::Bytes, false, false, false, false, false, false,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.kind(), c.kind);
        EXPECT_EQ(c.value.isNull(), c.kind == ValueKind::Null);
        EXPECT_EQ(c.value.asBool().has_value(), c.isBool);
        EXPECT_EQ(c.value.asInt().has_value(), c.isInt);
        EXPECT_EQ(c.value.asNumber().has_value(), c.isNumber);
        EXPECT_EQ(c.value.asText().has_value(), c.isText);
        EXPECT_EQ(c.value.asList() != nullptr, c.isList);
        EXPECT_EQ(c.value.asObject() != nullptr, c.isObject);
        EXPECT_EQ(c.value.asXml() != nullptr, c.isXml);
        EXPECT_EQ(c.value.asBytes() != nullptr, c.isBytes);
    }
}

// A fallback is used when the value is of another kind, not when it is falsy: false with fallback
// true stays false. No conversion is tried either, so the text "5" gives -1 and the int 1 gives
// the boolean fallback. Without an argument the fallbacks are the empty text and 0.
TEST(ValueReads, FallbacksApplyToOtherKinds) {
    EXPECT_EQ(Value(5).text("none"), "none");
    EXPECT_EQ(Value("x").text("none"), "x");
    EXPECT_EQ(Value("5").number(-1), -1);
    EXPECT_EQ(Value(5).number(-1), 5);
    EXPECT_EQ(Value(1).boolean(true), true);
    EXPECT_EQ(Value(false).boolean(true), false);
    EXPECT_EQ(Value().text(), "");
    EXPECT_EQ(Value().number(), 0);
}

TEST(ValueReads, DoubleReadsAsIntOnlyWhenItHoldsOneExactly) {
    struct Case {
        double d;
        std::optional<std::int64_t> expected;
    };
    // The limits are not symmetric. -2^63 is the smallest int64 and a double holds it exactly, so
    // it reads. 2^63 is one more than the largest int64, yet that maximum rounds up to 2^63 as a
    // double, so a plain "d <= max" check would let it through to an overflowing cast.
    const Case cases[] = {
        {3.0, 3},
        {-0.0, 0},
        {2.5, std::nullopt},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {9223372036854775808.0, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(Value(c.d).asInt(), c.expected);
        // Reading as an int does not change the stored kind: 3.0 gives 3 but stays a Double.
        EXPECT_EQ(Value(c.d).kind(), ValueKind::Double);
    }
}

TEST(ValueReads, IntegersOfEveryTypeAreInts) {
    EXPECT_EQ(Value(std::size_t{12}).asInt(), 12);
    EXPECT_EQ(Value(7u).kind(), ValueKind::Int);
    // 2^40 does not fit in 32 bits, so this fails if the value is narrowed on the way in.
    EXPECT_EQ(Value(std::int64_t{1} << 40).asInt(), std::int64_t{1} << 40);
    // The cast picks the C string constructor. A null string or a null container pointer becomes a
    // Null value, not a text or list kind with nothing behind it.
    EXPECT_EQ(Value(static_cast<const char*>(nullptr)).kind(), ValueKind::Null);
    EXPECT_EQ(Value(std::shared_ptr<ListData>()).kind(), ValueKind::Null);
}

TEST(ValueReads, StepsIntoContainersAreNullSafe) {
    Value v = Value::object({{"lines", Value::list({Value::object({{"mp3", "a.mp3"}})})}});
    EXPECT_EQ(v.get("lines").at(0).get("mp3").text(), "a.mp3");
    // A missing key gives Null, and at() and get() on Null give Null again, so a whole path can be
    // read with one check at the end.
    EXPECT_TRUE(v.get("missing").at(3).get("x").isNull());
    EXPECT_TRUE(Value(4).get("x").isNull());
    EXPECT_TRUE(v.get("lines").at(1).isNull());
}

TEST(ValueEquality, ComparesStructureAndScalars) {
    struct Case {
        const char* name;
        Value a, b;
        bool equal;
    };
    // 2^53 + 1 is the first positive integer a double cannot hold; it rounds to 9007199254740992.
    // Comparing by converting the int to double would call that row equal, so the comparison has
    // to be exact. Key order does not count in objects, but a key holding null differs from an
    // absent key. The nested row shows 2.0 and 2 matching inside containers too.
    const Case cases[] = {
        {"int and same double", Value(1), Value(1.0), true},
        {"int and other double", Value(1), Value(1.5), false},
        {"large int against its rounded double", Value((std::int64_t{1} << 53) + 1),
         Value(9007199254740992.0), false},
        {"nan", Value(std::nan("")), Value(std::nan("")), false},
        {"bool and int", Value(true), Value(1), false},
        {"text", Value("a"), Value(std::string("a")), true},
        {"null and empty text", Value(), Value(""), false},
        {"equal lists", Value::list({1, "x"}), Value::list({1, "x"}), true},
        {"list and observable list", Value::list({1}), Value::observableList({1}), false},
        {"lists of other lengths", Value::list({1}), Value::list({1, 2}), false},
        {"objects in another order", Value::object({{"a", 1}, {"b", 2}}),
         Value::object({{"b", 2}, {"a", 1}}), true},
        {"objects with other values", Value::object({{"a", 1}}), Value::object({{"a", 2}}), false},
        {"object with a null against one without the key", Value::object({{"a", Value()}}),
         Value::object(), false},
        {"nested", Value::list({Value::object({{"l", Value::list({2.0})}})}),
         Value::list({Value::object({{"l", Value::list({2})}})}), true},
        {"bytes", Value::bytes({1, 2, 3}), Value::bytes({1, 2, 3}), true},
        {"other bytes", Value::bytes({1, 2, 3}), Value::bytes({1, 2, 4}), false},
        {"xml", Value::xml(xml("<a x='1'><!--c--></a>")),
         Value::xml(xml("<a x=\"1\"><!--c--></a>")), true},
        {"xml with another comment", Value::xml(xml("<a><!--c--></a>")),
         Value::xml(xml("<a><!--d--></a>")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Checked both ways round, since the two sides often have different kinds and equality
        // must be symmetric.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

TEST(ValueEquality, CyclesEndTheWalk) {
    Value a = Value::list({1});
    Value b = Value::list({1});
    // Each list now contains itself: a is [1, a] and b is [1, b]. Comparing the second items leads
    // back to comparing a with b, so the walk must notice a pair it is already comparing, or it
    // would recurse without end.
    a.asList()->push(a);
    b.asList()->push(b);
    EXPECT_TRUE(a == b);
    // Now b has three items and a has two, so they differ despite the cycle.
    b.asList()->push(2);
    EXPECT_FALSE(a == b);
    // Cycles keep themselves alive: break them so the test does not leak.
    a.asList()->clear();
    b.asList()->clear();
}

TEST(ValueLive, CopiesShareTheContainer) {
    Value a = Value::list();
    Value b = a;
    b.asList()->push("x");
    EXPECT_EQ(a.asList()->size(), 1u);
    EXPECT_EQ(a.asList(), b.asList());

    // The same holds for nested objects: inner is changed after it was stored in o, and the change
    // shows through o.
    Value o = Value::object();
    Value inner = Value::object();
    o.asObject()->set("inner", inner);
    inner.asObject()->set("hasAdd", true);
    EXPECT_EQ(o.get("inner").get("hasAdd").asBool(), true);
}

TEST(ListDataTest, EditsFollowTheirIndexRules) {
    Value v = Value::list();
    // The reference does not own the list; v keeps it alive for the whole test.
    ListData& l = *v.asList();
    l.push(1);
    l.insert(0, 0);
    l.insert(99, 3);  // past the end: appends
    EXPECT_EQ(v, Value::list({0, 1, 3}));
    l.set(1, "one");
    EXPECT_EQ(v, Value::list({0, "one", 3}));
    // The list has three items, so indices 3 and 4 are filled with nulls and 5 lands at index 5,
    // making six items. Index 6 is then the first one past the end.
    l.set(5, 5);  // past the end: nulls up to it
    EXPECT_EQ(v, Value::list({0, "one", 3, Value(), Value(), 5}));
    EXPECT_TRUE(l.at(6).isNull());
    // removeAt() hands back the removed item. Past the end it returns Null and leaves the list as
    // it was.
    EXPECT_EQ(l.removeAt(0).asInt(), 0);
    EXPECT_TRUE(l.removeAt(40).isNull());
    EXPECT_EQ(v, Value::list({"one", 3, Value(), Value(), 5}));
    std::size_t iterated = 0;
    for (const Value& item : l) {
        EXPECT_EQ(item, l.at(iterated++));
    }
    EXPECT_EQ(iterated, 5u);
    l.clear();
    EXPECT_TRUE(l.empty());
}

TEST(ListDataTest, ObservableListTellsEachChangeAfterItIsIn) {
    auto l = Value::observableList().asList();
    ASSERT_TRUE(l->isObservable());
    struct Seen {
        CollectionEvent::Kind kind;
        int index;
        std::size_t sizeThen;
    };
    std::vector<Seen> seen;
    // The lambda captures l by reference. A shared_ptr copy held by a listener on the same list
    // would form a cycle and keep the list alive.
    l->addEventListener("collectionChange", [&](tk::Event& e) {
        auto* c = dynamic_cast<CollectionEvent*>(&e);
        ASSERT_NE(c, nullptr);
        // The size is taken during the notice, which proves the change is already visible to
        // listeners.
        seen.push_back({c->kind, c->index, l->size()});
    });
    l->push("a");
    l->insert(0, "b");
    l->set(1, "c");
    l->removeAt(0);
    l->removeAt(7);  // nothing to remove: no notice
    l->clear();
    // Replacing the whole content sends one Reset with index -1, not one Add per item. Seven calls
    // therefore give six notices, as the removal past the end sends none.
    l->assign({1, 2, 3});
    using K = CollectionEvent::Kind;
    const std::vector<std::tuple<K, int, std::size_t>> expected = {
        {K::Add, 0, 1},    {K::Add, 0, 2},    {K::Replace, 1, 2},
        {K::Remove, 0, 1}, {K::Reset, -1, 0}, {K::Reset, -1, 3},
    };
    // Fatal, because the loop below indexes expected by the positions in seen.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].kind, std::get<0>(expected[i]));
        EXPECT_EQ(seen[i].index, std::get<1>(expected[i]));
        EXPECT_EQ(seen[i].sizeThen, std::get<2>(expected[i]));
    }
}

TEST(ListDataTest, PlainListSendsNoNotices) {
    auto l = Value::list().asList();
    int notices = 0;
    l->addEventListener("collectionChange", [&](tk::Event&) { ++notices; });
    l->push(1);
    l->set(0, 2);
    l->clear();
    EXPECT_EQ(notices, 0);
}

TEST(ObjectDataTest, KeepsFirstInsertionOrderAtEverySize) {
    // Small objects are searched in order, large ones indexed: both must behave alike.
    for (int count : {3, 40}) {
        SCOPED_TRACE(count);
        ObjectData o;
        std::vector<std::string> expected;
        for (int i = 0; i < count; ++i) {
            o.set("k" + std::to_string(i), i);
            expected.push_back("k" + std::to_string(i));
        }
        // Setting an existing key replaces the value in place, so the expected order does not
        // change.
        o.set("k1", "again");  // keeps its place
        EXPECT_EQ(o.keys(), expected);
        EXPECT_EQ(o.get("k1").text(), "again");
        EXPECT_TRUE(o.remove("k0"));
        EXPECT_FALSE(o.remove("k0"));
        expected.erase(expected.begin());
        EXPECT_EQ(o.keys(), expected);
        EXPECT_FALSE(o.has("k0"));
        EXPECT_TRUE(o.get("k0").isNull());
        // Indices after a removal still find the right entries.
        for (int i = 2; i < count; ++i) {
            // Starts at 2 because k0 is gone and k1 now holds a text. An index that kept its old
            // positions after the removal would return k3 for k2.
            EXPECT_EQ(o.get("k" + std::to_string(i)).asInt(), i);
        }
        o.set("null", Value());
        EXPECT_TRUE(o.has("null"));
        // One entry was removed and one added, so the size is back to count. The key "null" counts
        // although its value is Null.
        EXPECT_EQ(o.size(), static_cast<std::size_t>(count));
        std::size_t iterated = 0;
        for (const auto& [key, value] : o) {
            EXPECT_EQ(value, o.get(key));
            ++iterated;
        }
        EXPECT_EQ(iterated, o.size());
        o.clear();
        EXPECT_TRUE(o.empty());
        // With 40 entries k5 did exist before, so this also catches a key index that outlives
        // clear().
        EXPECT_FALSE(o.has("k5"));
    }
}

TEST(BytesDataTest, AssignsAndAppends) {
    tk::BytesData b;
    const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
    b.assign(abc);
    b.append(abc);
    EXPECT_EQ(b.size(), 6u);
    EXPECT_EQ(std::string(b.data(), b.data() + b.size()), "abcabc");
    b.mutableData()[0] = 'z';
    b.touch();
    EXPECT_EQ(b.bytes()[0], 'z');
    // assign() replaces the content, so an empty vector empties the buffer.
    b.assign(std::vector<std::uint8_t>{});
    EXPECT_TRUE(b.empty());
}

TEST(BytesDataTest, ACopyOrASharedViewKeepsItsBytesWhateverChangesTheOther) {
    const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
    tk::BytesData original(abc);
    auto copy = tk::BytesData::copyOf(original);
    auto view = original.share();
    // The original grows to six bytes and the copy gets a new first byte, while the view must
    // still read as the "abc" it was taken from. Writing to a buffer in common without separating
    // it first would break one of the checks below.
    original.append(abc);
    copy->mutableData()[0] = 'z';
    EXPECT_EQ(original.bytes(), (std::vector<std::uint8_t>{'a', 'b', 'c', 'a', 'b', 'c'}));
    EXPECT_EQ(copy->bytes(), (std::vector<std::uint8_t>{'z', 'b', 'c'}));
    EXPECT_EQ(*view, abc);
    // Both sides may change again.
    auto again = tk::BytesData::copyOf(*copy);
    // A second round, with a copy of a copy: the append must not reach copy, and the assign must
    // not reach again.
    again->append(abc);
    copy->assign(abc);
    EXPECT_EQ(again->bytes(), (std::vector<std::uint8_t>{'z', 'b', 'c', 'a', 'b', 'c'}));
    EXPECT_EQ(copy->bytes(), abc);
}

TEST(XmlDataTest, ParseRefusesWhatIsNotADocument) {
    // In turn: empty input, an unclosed element, a mismatched end tag, text without an element,
    // and an unquoted attribute value.
    for (const char* bad : {"", "<a>", "<a></b>", "plain text", "<a x=1/>"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(tk::XmlData::parse(bad), nullptr);
    }
}

TEST(XmlDataTest, KeepsElementsAttributesTextAndComments) {
    auto x =
        xml("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- catalogue -->\n<list>\n"
            "  <item name=\"一级\" url='a&amp;b'>text &lt;here&gt;<!-- note --></item>\n"
            "  <![CDATA[raw <x>]]>\n</list>\n");
    // pugi nodes are handles into the document and do not own it, so x must outlive item.
    auto item = x->doc().child("list").child("item");
    EXPECT_STREQ(item.attribute("name").value(), "一级");
    EXPECT_STREQ(item.attribute("url").value(), "a&b");
    EXPECT_STREQ(item.text().get(), "text <here>");
    EXPECT_STREQ(item.last_child().value(), " note ");
    // Readers walking children see elements, not the indentation between them.
    EXPECT_EQ(x->doc().child("list").first_child().type(), pugi::node_element);
    // Output is normalised: the line breaks and indentation are gone, and attributes use double
    // quotes even where the source had single ones. Entities decoded on reading are escaped again,
    // while the CDATA section keeps its raw form.
    EXPECT_EQ(x->toString(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- catalogue --><list>"
              "<item name=\"一级\" url=\"a&amp;b\">text &lt;here&gt;<!-- note --></item>"
              "<![CDATA[raw <x>]]></list>");
}

TEST(XmlDataTest, RestoreGivesBackEveryNodeOfToString) {
    // Nodes a program added that a parse would not have kept: whitespace-only text, raw line ends
    // and tabs in attributes.
    auto x = xml("<a><b/></a>");
    auto a = x->doc().child("a");
    a.insert_child_before(pugi::node_pcdata, a.child("b")).set_value("  \r\n ");
    // XML attribute normalisation turns literal tabs and line ends into spaces, so getting this
    // exact value back needs more than writing the characters as they are.
    a.append_attribute("t").set_value("1\t2\r\n3");
    a.append_child(pugi::node_comment).set_value(" end ");
    std::string text = x->toString();
    auto back = tk::XmlData::restore(text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->toString(), text);
    EXPECT_STREQ(back->doc().child("a").attribute("t").value(), "1\t2\r\n3");
    EXPECT_STREQ(back->doc().child("a").first_child().value(), "  \r\n ");
    // A default-constructed document must survive the round trip too.
    ASSERT_NE(tk::XmlData::restore(tk::XmlData().toString()), nullptr);
}

TEST(XmlDataTest, OnlyDocumentsWhoseTextReadsBackAreTaken) {
    // Read, the declaration's value becomes "/>?>", written so that it ends the declaration.
    EXPECT_EQ(tk::XmlData::parse("<?xml o=\"?>?>\"></xml><r/>"), nullptr);
    EXPECT_NE(tk::XmlData::parse("<?xml o=\"a\"?><r/>"), nullptr);
    // A text toString() would write otherwise is not a stored document.
    EXPECT_EQ(tk::XmlData::restore("<a  b='c'/>"), nullptr);
    EXPECT_EQ(tk::XmlData::restore("<?xml o=\"?>?>\"></xml>"), nullptr);
    EXPECT_NE(tk::XmlData::restore("<a b=\"c\"/>"), nullptr);
}
