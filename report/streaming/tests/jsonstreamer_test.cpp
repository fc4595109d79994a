// Behaviour of the JSON design streamer: element stack, depth-first lookup,
// typed reads with defaults, Diff writers, hex streams and the date text.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "report/streaming/lumreportjsonstreamer.h"

namespace lum::report {
namespace {

using TJSON = TLumReportJSONStreamer::TJSON;

// A negative indent gives one-line text, and the ordered JSON type keeps members in document
// order, so one string comparison checks names, values and member order together.
std::string Compact(const TLumReportJSONStreamer& s) {
  return s.SaveToString(-1);
}

// Turns a raised platform exception into its message, so a test can compare the exact text. Other
// exception types pass through and fail the test. The marker returned after a normal finish makes
// a missing exception show up as a plain mismatch.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const lum::platform::Exception& e) {
    return e.Message();
  }
  return "<no exception>";
}

TEST(JSONStreamerStack, PopOnNewStreamerFails) {
  TLumReportJSONStreamer s;
  EXPECT_EQ(MessageOf([&] { s.PopElement(); }), "Element stack is empty");
  // The streamer stays usable afterwards.
  s.WriteInteger("a", 1);
  EXPECT_EQ(Compact(s), R"({"a":1})");
}

TEST(JSONStreamerStack, PushWritePopNestsAndRestoresRoot) {
  TLumReportJSONStreamer s;
  // The root handle is taken before nesting starts, so the later comparison proves that PopElement
  // goes back to the same object and not to an equal copy.
  TJSON* root = s.CurrentElement();
  s.PushElement("A");
  s.WriteInteger("x", 1);
  // PopElement returns the element just left, which is still part of the tree. The handle can be
  // dumped below because nothing is added to the root in between; adding a sibling could move the
  // value.
  TLumStreamerElement* popped = s.PopElement();
  EXPECT_EQ(Compact(s), R"({"A":{"x":1}})");
  EXPECT_EQ(s.CurrentElement(), root);
  EXPECT_EQ(TLumReportJSONStreamer::ToJSON(popped)->dump(), R"({"x":1})");
  EXPECT_EQ(s.StackDepth(), 0);
  EXPECT_EQ(MessageOf([&] { s.PopElement(); }), "Element stack is empty");
}

TEST(JSONStreamerStack, WritingAtOuterLevelsKeepsStackValid) {
  // Adding many members to an element moves its member storage; enclosing
  // levels on the stack must survive that (checked under ASan).
  TLumReportJSONStreamer s;
  s.PushElement("Report");
  s.PushElement("Pages");
  // Each page first gets a nested Layout and then twenty plain members, so its member storage
  // grows after a child has been entered and left. "Top" holds the page number, which lets the
  // checks below tell the pages apart.
  for (int i = 0; i < 50; ++i) {
    s.PushElement(std::to_string(i));
    s.PushElement("Layout");
    s.WriteFloat("Top", i);
    s.PopElement();
    // At this point the root, Report and Pages are on the stack and the page is current. The
    // writes grow the page, and the PopElement after them must still find a valid Pages entry.
    for (int k = 0; k < 20; ++k) s.WriteInteger("m" + std::to_string(k), k);
    s.PopElement();
  }
  s.PopElement();
  s.WriteString("Name", "R");
  s.PopElement();
  // Indexing through a const reference does not insert a missing member, so these lookups cannot
  // alter the document they check.
  const TJSON& doc = *s.JSON();
  EXPECT_EQ(doc["Report"]["Pages"].size(), 50u);
  EXPECT_EQ(doc["Report"]["Pages"]["49"]["Layout"]["Top"].get<double>(), 49.0);
  EXPECT_EQ(doc["Report"]["Pages"]["7"]["m19"].get<int>(), 19);
  EXPECT_EQ(doc["Report"]["Name"], "R");
}

TEST(JSONStreamerStack, ReadingEntersFoundElementsAndLeavesThem) {
  TLumReportJSONStreamer s;
  s.LoadFromString(R"({"Report":{"Pages":{"0":{"Name":"P1"},"1":{"Name":"P2"}}}})");
  TLumStreamerElement* report = s.FindChild("Report");
  // ASSERT stops the test here when the lookup fails, because PushElement would raise on a null
  // handle.
  ASSERT_TRUE(s.IsElement(report));
  s.PushElement(report);
  // The argument is evaluated before the push, so "Pages" is looked up inside Report, which the
  // line above made current.
  s.PushElement(s.FindChild("Pages"));
  ASSERT_EQ(s.ChildCount(), 2);
  std::string names;
  // ChildCount and GetChild work on the current element, so the PopElement in each pass is what
  // brings Pages back. Without it page "0", with its single member, would stay current, and the
  // loop would end after "P1" because 1 < 1 is false.
  for (int i = 0; i < s.ChildCount(); ++i) {
    s.PushElement(s.GetChild(i));
    names += s.ReadString("Name", "?");
    s.PopElement();
  }
  EXPECT_EQ(names, "P1P2");
  EXPECT_EQ(s.GetChild(2), nullptr);
  EXPECT_EQ(s.GetChild(-1), nullptr);
  // The result is the name of the first member inside Pages, not the name "Pages" under which the
  // current element itself is stored.
  EXPECT_EQ(s.CurrentElementName(), "0");
  s.PopElement();
  s.PopElement();
  EXPECT_EQ(s.CurrentElement(), s.JSON());
}

TEST(JSONStreamerStack, EnteringAPlainValueIsRefused) {
  TLumReportJSONStreamer s;
  s.LoadFromString(R"({"Layout":5,"Children":{"0":"Memo"}})");
  // FindChild does find the number 5 and returns a handle to it, so a null test alone is not
  // enough before entering. FindElement below gives null both for this plain value and for a
  // missing name.
  EXPECT_FALSE(s.IsElement(s.FindChild("Layout")));
  EXPECT_EQ(s.FindElement("Layout"), nullptr);
  EXPECT_EQ(s.FindElement("Missing"), nullptr);
  EXPECT_EQ(MessageOf([&] { s.PushElement(s.FindChild("Layout")); }),
            "Cannot enter a value that is not an element");
  EXPECT_EQ(MessageOf([&] { s.PushElement(static_cast<TLumStreamerElement*>(nullptr)); }),
            "Cannot enter a value that is not an element");
  // A refused push must leave no entry behind, otherwise later pops would each land one level off.
  EXPECT_EQ(s.StackDepth(), 0);
}

TEST(JSONStreamerStack, CurrentElementNameIsFirstMember) {
  TLumReportJSONStreamer s;
  EXPECT_EQ(s.CurrentElementName(), "");
  s.LoadFromString(R"({"Memo":{"Name":"M"},"Other":{}})");
  EXPECT_EQ(s.CurrentElementName(), "Memo");
  EXPECT_EQ(s.ChildCount(), 2);
}

TEST(JSONStreamerStack, DuplicateNameReplacesValueInPlace) {
  TLumReportJSONStreamer s;
  s.WriteInteger("a", 1);
  s.WriteInteger("b", 2);
  // Writing an existing name replaces the value where it stands, even with another kind: "a"
  // changes from a number to a text and stays ahead of "b".
  s.WriteString("a", "x");
  // PushElement goes through the same replacement, so the number 2 gives way to an empty object
  // and no second "b" appears.
  s.PushElement("b");
  s.PopElement();
  EXPECT_EQ(Compact(s), R"({"a":"x","b":{}})");
}

TEST(JSONStreamerStack, NestingIsCapped) {
  TLumReportJSONStreamer s;
  // The cap counts stack entries: 256 pushes succeed and the 257th is refused. The 256 pops below
  // then empty the stack exactly, which shows that the refused push left no entry.
  for (int i = 0; i < MaxElementDepth; ++i) s.PushElement("n");
  EXPECT_EQ(MessageOf([&] { s.PushElement("n"); }), "Element nesting is deeper than 256 levels");
  for (int i = 0; i < MaxElementDepth; ++i) s.PopElement();
  EXPECT_EQ(s.StackDepth(), 0);
}

// --- Document loading ---------------------------------------------------------

std::string Nested(int depth) {
  // Builds `depth` objects, each holding the next under "a", with the number 1 in the innermost. A
  // depth of 2 gives {"a":{"a":1}}.
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"a":)";
  text += "1";
  for (int i = 0; i < depth; ++i) text += "}";
  return text;
}

TEST(JSONStreamerLoad, RejectsBadDocumentsWithClearMessages) {
  struct Case {
    std::string text;
    std::string messageStart;
  } cases[] = {
      {"[1,2]", "The design document is not a JSON object"},
      {"12", "The design document is not a JSON object"},
      {R"({"a":)",
       "Invalid JSON design document: [json.exception.parse_error.101] parse error at line 1, "
       "column 6"},
      {"{\n\"a\": 1,\n}",
       "Invalid JSON design document: [json.exception.parse_error.101] parse error at line 3"},
      {"", "Invalid JSON design document:"},
      {Nested(MaxElementDepth + 5), "Element nesting is deeper than 256 levels"},
  };
  // Each case starts from a document with one known member, so a failed load that had already
  // dropped or changed the old document would be noticed.
  for (const auto& c : cases) {
    TLumReportJSONStreamer s;
    s.WriteInteger("kept", 1);
    std::string msg = MessageOf([&] { s.LoadFromString(c.text); });
    // Only the start of the message is compared, as the rest is the JSON parser's own wording. The
    // positions are still checked: {"a": has five characters and the input ends where a sixth is
    // expected, hence column 6.
    EXPECT_EQ(msg.substr(0, c.messageStart.size()), c.messageStart) << c.text.substr(0, 40);
    EXPECT_EQ(Compact(s), R"({"kept":1})") << "previous document must survive";
  }
}

TEST(JSONStreamerLoad, AcceptsNestingUpToTheCapAndSearchesIt) {
  TLumReportJSONStreamer s;
  s.LoadFromString(Nested(MaxElementDepth - 1));
  // The only "a" at the root is an object; a name that occurs nowhere makes
  // the search walk the whole depth without failing.
  EXPECT_EQ(s.FindChild("zz"), nullptr);
}

TEST(JSONStreamerLoad, SearchOfTooDeepProgrammaticDocumentFails) {
  // The document is allocated with new because the streamer owns it after SetJSON and releases it
  // at destruction.
  auto* doc = new TJSON(TJSON::object());
  TJSON* cur = doc;
  for (int i = 0; i < MaxElementDepth + 10; ++i) {
    (*cur)["a"] = TJSON::object();
    // Steps down into the object just added. The pointer stays valid because its parent gets no
    // further members.
    cur = &(*cur)["a"];
  }
  TLumReportJSONStreamer s;
  // SetJSON accepts this tree of 266 nested levels; the depth error comes only from the search,
  // which has to walk down through them.
  s.SetJSON(doc);
  EXPECT_EQ(MessageOf([&] { s.FindChild("zz"); }), "Element nesting is deeper than 256 levels");
}

TEST(JSONStreamerLoad, MissingFileIsReported) {
  TLumReportJSONStreamer s;
  EXPECT_EQ(MessageOf([&] { s.LoadFromFile("no/such/design.json"); }),
            "Unable to open file \"no/such/design.json\": No such file or directory");
}

TEST(JSONStreamerLoad, InvalidUTF8IsReplacedWhenSaving) {
  TLumReportJSONStreamer s;
  // The literal is split because "b" is also a hexadecimal digit: written together, \xffb would be
  // read as a single escape.
  s.WriteString("t", std::string("a\xff"
                                 "b"));
  EXPECT_EQ(Compact(s),
            "{\"t\":\"a\xEF\xBF\xBD"
            "b\"}");
}

TEST(JSONStreamerLoad, TextEncodings) {
  TLumReportJSONStreamer s;
  // A leading UTF-8 byte order mark is accepted.
  s.LoadFromString("\xEF\xBB\xBF{\"Name\":\"caf\xC3\xA9\"}");
  EXPECT_EQ(s.ReadString("Name", ""), "caf\xC3\xA9");
  // Escapes (also surrogate pairs) arrive as UTF-8.
  s.LoadFromString(R"({"Name":"\u00e9\ud83d\ude00"})");
  // The raw literal passes the escapes to the JSON parser undecoded. The pair d83d de00 combines
  // to 10000 + F400 + 200 = 1F600 in hexadecimal, which takes the four bytes F0 9F 98 80 in UTF-8.
  EXPECT_EQ(s.ReadString("Name", ""), "\xC3\xA9\xF0\x9F\x98\x80");
  // Bytes that are not UTF-8 are a parse error with a position.
  std::string msg = MessageOf([&] { s.LoadFromString("{\"Name\":\"\xFF\"}"); });
  // Loading is stricter than saving: a byte that is not UTF-8 is refused here, while SaveToString
  // replaces it.
  EXPECT_NE(msg.find("Invalid JSON design document:"), std::string::npos) << msg;
  EXPECT_NE(msg.find("column"), std::string::npos) << msg;
}

// --- Ownership ----------------------------------------------------------------

TEST(JSONStreamerOwnership, NotOwnedDocumentSurvivesTheStreamer) {
  TJSON doc = TJSON::object();
  {
    TLumReportJSONStreamer s;
    // The unique_ptr takes over the initial document. Ownership has to be switched off before
    // SetJSON, or the streamer would release that document as well and later try to delete `doc`,
    // which was not allocated with new.
    std::unique_ptr<TJSON> first(s.JSON());  // no longer released by the streamer
    s.SetOwnsJSON(false);                    // releases nothing by itself
    s.SetJSON(&doc);
    s.WriteInteger("x", 3);
  }
  EXPECT_EQ(doc.dump(), R"({"x":3})");
}

TEST(JSONStreamerOwnership, OwnedDocumentIsReplacedAndReleased) {
  TLumReportJSONStreamer s;
  // Leaves an entry on the stack and a nested element current, so the checks below can show that
  // SetJSON resets both.
  s.PushElement("A");
  auto* doc = new TJSON(TJSON::parse(R"({"y":2})"));
  s.SetJSON(doc);  // old document released (leak-checked under ASan)
  EXPECT_EQ(s.StackDepth(), 0);
  // Pointer equality shows that the streamer works on the given document itself and not on a copy.
  EXPECT_EQ(s.CurrentElement(), doc);
  EXPECT_EQ(s.ReadInteger("y", 0), 2);
  EXPECT_EQ(MessageOf([&] { s.SetJSON(nullptr); }), "A design document is required");
  // The array is a local variable while the streamer still owns its document, so the refusal must
  // come before the array is adopted; otherwise the destructor would delete a stack object.
  TJSON arr = TJSON::array();
  EXPECT_EQ(MessageOf([&] { s.SetJSON(&arr); }), "The design document is not a JSON object");
}

TEST(JSONStreamerOwnership, FlagsStartCleared) {
  TLumReportJSONStreamer s;
  EXPECT_TRUE(s.OwnsJSON());
  EXPECT_FALSE(s.IsModified());
  s.Modified();
  EXPECT_TRUE(s.IsModified());
}

// --- Depth-first lookup -------------------------------------------------------

TEST(JSONStreamerFind, DepthFirstOrder) {
  struct Case {
    const char* doc;
    std::string expected;  // ReadString("N", "-")
  } cases[] = {
      {R"({"N":"own","A":{"N":"nested"}})", "own"},
      {R"({"A":{"N":"nested"},"N":"own"})", "own"},                // own members before any nesting
      {R"({"A":{"B":{"N":"deep"}},"C":{"N":"second"}})", "deep"},  // first subtree completely
      {R"({"A":{"B":{"x":1}},"C":{"N":"second"}})", "second"},
      {R"({"A":{"B":{"N":"deep"},"N":"level1"}})", "level1"},  // own members of A before B
      {R"({"A":[{"N":"in array"}],"S":"x"})", "-"},            // arrays are not searched
      {R"({"A":"N","B":{}})", "-"},
  };
  // In the "deep" case the root and A have no "N" of their own, so the search finishes A's
  // subtree, through B, before it looks at C. In the last case "N" is a value and not a member
  // name, so it does not match.
  for (const auto& c : cases) {
    TLumReportJSONStreamer s;
    s.LoadFromString(c.doc);
    EXPECT_EQ(s.ReadString("N", "-"), c.expected) << c.doc;
  }
  TLumReportJSONStreamer s;
  s.LoadFromString(R"({"Layout":{"Name":"L"}})");
  // "Name" is absent from the root and comes from Layout. A reader that wants only an element's
  // own value must therefore enter that element first, or expect answers from deeper levels.
  EXPECT_EQ(s.ReadString("Name", "?"), "L");
  EXPECT_EQ(s.ReadString("name", "?"), "?");  // names are case-sensitive
}

// --- Typed reads --------------------------------------------------------------

TEST(JSONStreamerRead, KindsAndDefaults) {
  TLumReportJSONStreamer s;
  s.LoadFromString(R"({
    "str1": "1", "int": 42, "neg": -5, "f25": 2.5, "f35": 3.5, "fneg": -2.5, "big": 1e20,
    "u33": 4294967551, "cnone": 2147483648, "t": true, "f": false, "date": "20240131T235959",
    "obj": {"inner": 9}, "empty": ""})");
  // The default 7 differs from each converted result in the table, so falling back to it is easy
  // to tell from a real read.
  struct IntCase {
    const char* name;
    int32_t def;
    int32_t expected;
  } ints[] = {
      {"str1", 7, 7}, {"int", 7, 42},  {"neg", 7, -5},    {"f25", 7, 2},
      {"f35", 7, 4},  {"fneg", 7, -2}, {"big", 7, 7},     {"u33", 7, 255},
      {"t", 7, 7},    {"obj", 7, 7},   {"missing", 7, 7}, {"cnone", 0, INT32_MIN},
  };
  // Fractions round half to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Integers too wide
  // for 32 bits keep their low 32 bits, so 4294967551 (2^32 + 255) gives 255 and 2147483648 gives
  // INT32_MIN. The float 1e20 does not wrap but yields the default.
  for (const auto& c : ints) EXPECT_EQ(s.ReadInteger(c.name, c.def), c.expected) << c.name;

  EXPECT_EQ(s.ReadInt64("u33", 0), 4294967551LL);
  EXPECT_EQ(s.ReadInt64("neg", 0), -5);
  EXPECT_EQ(s.ReadInt64("big", 3), 3);
  EXPECT_EQ(s.ReadInt64("str1", 3), 3);
  EXPECT_EQ(s.ReadQWord("cnone", 0), 2147483648ULL);
  // A negative number read as unsigned wraps modulo 2^64, so -5 becomes 2^64 - 5 and not the
  // default.
  EXPECT_EQ(s.ReadQWord("neg", 0), static_cast<uint64_t>(-5));
  EXPECT_EQ(s.ReadQWord("f35", 0), 4u);
  EXPECT_EQ(s.ReadQWord("t", 11), 11u);

  // ReadFloat takes integers as well as floats, but neither the text "1" nor a boolean is
  // converted.
  EXPECT_EQ(s.ReadFloat("f25", 0), 2.5);
  EXPECT_EQ(s.ReadFloat("int", 0), 42.0);
  EXPECT_EQ(s.ReadFloat("str1", 1.5), 1.5);
  EXPECT_EQ(s.ReadFloat("t", 1.5), 1.5);

  EXPECT_EQ(s.ReadString("str1", "d"), "1");
  EXPECT_EQ(s.ReadString("int", "d"), "d");
  // An empty text is a present value, so the default is not used.
  EXPECT_EQ(s.ReadString("empty", "d"), "");

  // The default is the opposite of the stored value here and in the next check, so a read that
  // fell back to it would fail.
  EXPECT_TRUE(s.ReadBoolean("t", false));
  EXPECT_FALSE(s.ReadBoolean("f", true));
  EXPECT_TRUE(s.ReadBoolean("int", true));
  EXPECT_FALSE(s.ReadBoolean("str1", false));

  // Nested values are found one level down.
  EXPECT_EQ(s.ReadInteger("inner", 0), 9);
}

// --- Writing ------------------------------------------------------------------

TEST(JSONStreamerWrite, KindsWritten) {
  TLumReportJSONStreamer s;
  s.WriteInteger("i", -3);
  s.WriteInt64("l", -(1LL << 40));
  // The largest 64-bit value shows that unsigned numbers stay unsigned; passed through a signed
  // type it would be written as -1.
  s.WriteQWord("q", 18446744073709551615ULL);
  s.WriteFloat("f", 0.5);
  s.WriteString("s", "caf\xC3\xA9");
  s.WriteBoolean("b", true);
  // Three quarters of a day is 18:00, and day 0 has no date part, which gives "00000000T180000".
  s.WriteDateTime("d", 0.75);
  const uint8_t bytes[] = {0x0A, 0xFF};
  s.WriteStream("x", bytes);
  EXPECT_EQ(Compact(s),
            "{\"i\":-3,\"l\":-1099511627776,\"q\":18446744073709551615,\"f\":0.5,"
            "\"s\":\"caf\xC3\xA9\",\"b\":true,\"d\":\"00000000T180000\",\"x\":\"0AFF\"}");
  const TJSON& doc = *s.JSON();
  EXPECT_TRUE(doc["f"].is_number_float());
  EXPECT_TRUE(doc["i"].is_number_integer());
}

TEST(JSONStreamerWrite, FloatsReadBackExactly) {
  // The float constants are widened to double and carry more digits than their short decimal form,
  // so writing them with float precision would lose bits.
  const double values[] = {0.1f, 1.0 / 3.0, 210.0, -0.0, 1e-300, 123456.789f};
  for (double v : values) {
    TLumReportJSONStreamer w;
    w.WriteFloat("v", v);
    // A second streamer parses the saved text, so the value really passes through its decimal
    // form. The default 99 is not among the values and would expose a failed read.
    TLumReportJSONStreamer r;
    r.LoadFromString(w.SaveToString());
    EXPECT_EQ(r.ReadFloat("v", 99), v);
    EXPECT_EQ(static_cast<float>(r.ReadFloat("v", 99)), static_cast<float>(v));
  }
}

TEST(JSONStreamerWrite, DiffWritersWriteOnlyDifferences) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // `a` and `b` are separate arrays with equal bytes, which shows that streams are compared by
  // content and not by address.
  const uint8_t a[] = {1, 2}, b[] = {1, 2}, c[] = {1, 3};
  struct Case {
    const char* what;
    // The lambdas call through the base class, so the virtual Diff writers are what is tested.
    // Some capture the arrays above by reference, which works because the table is used only
    // within this test.
    std::function<void(TLumReportStreamer&)> write;
    bool written;
  } cases[] = {
      {"int same", [](auto& s) { s.WriteIntegerDiff("v", 1, 1); }, false},
      {"int diff", [](auto& s) { s.WriteIntegerDiff("v", 1, 2); }, true},
      {"int64 diff", [](auto& s) { s.WriteInt64Diff("v", 1LL << 40, 0); }, true},
      {"int64 same", [](auto& s) { s.WriteInt64Diff("v", 5, 5); }, false},
      {"qword same", [](auto& s) { s.WriteQWordDiff("v", 9, 9); }, false},
      {"qword diff", [](auto& s) { s.WriteQWordDiff("v", 9, 8); }, true},
      {"float same", [](auto& s) { s.WriteFloatDiff("v", 0.25, 0.25); }, false},
      {"float tiny diff", [](auto& s) { s.WriteFloatDiff("v", 0.25, std::nextafter(0.25, 1.0)); },
       true},
      {"float nan nan", [=](auto& s) { s.WriteFloatDiff("v", nan, nan); }, true},
      {"float zero signs", [](auto& s) { s.WriteFloatDiff("v", 0.0, -0.0); }, false},
      {"string same", [](auto& s) { s.WriteStringDiff("v", "a", "a"); }, false},
      {"string case", [](auto& s) { s.WriteStringDiff("v", "a", "A"); }, true},
      {"bool same", [](auto& s) { s.WriteBooleanDiff("v", true, true); }, false},
      {"bool diff", [](auto& s) { s.WriteBooleanDiff("v", false, true); }, true},
      {"date same", [](auto& s) { s.WriteDateTimeDiff("v", 1.5, 1.5); }, false},
      {"date diff", [](auto& s) { s.WriteDateTimeDiff("v", 1.5, 1.25); }, true},
      {"stream equal bytes", [&](auto& s) { s.WriteStreamDiff("v", a, b); }, false},
      {"stream same object", [&](auto& s) { s.WriteStreamDiff("v", a, a); }, false},
      {"stream differs", [&](auto& s) { s.WriteStreamDiff("v", a, c); }, true},
      {"stream length", [&](auto& s) { s.WriteStreamDiff("v", std::span(a, 1), a); }, true},
  };
  for (const auto& c : cases) {
    TLumReportJSONStreamer s;
    c.write(s);
    // ChildCount tells whether a member was written. Floats are compared with no tolerance, so one
    // representable step counts as a difference, while 0.0 and -0.0 compare equal and write
    // nothing.
    EXPECT_EQ(s.ChildCount(), c.written ? 1 : 0) << c.what;
  }
}

// --- Hex streams --------------------------------------------------------------

TEST(JSONStreamerHex, StreamTexts) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0AFF", {0x0A, 0xFF}}, {"0AFG", {0x0A, 0x00}},  // a pair that is not hexadecimal is 0
      {"0aff", {0x0A, 0xFF}}, {"0AF", {0x0A}},         // a final single character is ignored
      {"G0", {0x00}},         {"-1", {0x00}},         {"1", {}},
  };
  // A bad digit clears its whole pair: "FG" gives 00, not F0. A sign is not a digit either, so
  // "-1" gives 00.
  for (const auto& c : cases)
    EXPECT_EQ(TLumReportJSONStreamer::HexToMemoryStream(c.text), c.bytes) << c.text;
  EXPECT_TRUE(TLumReportJSONStreamer::HexToMemoryStream("").empty());
  // With each byte value present once, the round trip below covers both digits of a byte in full.
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  std::string hex = TLumReportJSONStreamer::StreamToHex(all);
  EXPECT_EQ(hex.substr(0, 8), "00010203");
  EXPECT_EQ(hex.substr(hex.size() - 4), "FEFF");
  EXPECT_EQ(TLumReportJSONStreamer::HexToMemoryStream(hex), all);
}

TEST(JSONStreamerHex, ReadStreamAppendsOnlyNonEmptyText) {
  TLumReportJSONStreamer s;
  s.LoadFromString(R"({"img":"0AFG","empty":"","num":12})");
  // The byte already in the buffer shows that ReadStream appends and does not overwrite.
  std::vector<uint8_t> out = {0x99};
  EXPECT_TRUE(s.ReadStream("img", out));
  EXPECT_EQ(out, (std::vector<uint8_t>{0x99, 0x0A, 0x00}));
  // An empty text, a number and a missing name each count as no stream, and the three bytes from
  // the successful read must stay untouched.
  for (const char* name : {"empty", "num", "missing"}) {
    EXPECT_FALSE(s.ReadStream(name, out)) << name;
    EXPECT_EQ(out.size(), 3u) << name;
  }
}

// --- Date text ----------------------------------------------------------------

TEST(JSONStreamerDate, ToText) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.75, "00000000T180000"},
      {0.0, "00000000T000000"},
      {45322.0 + (23 * 3600 + 59 * 60 + 59) / 86400.0, "20240131T235959"},  // 2024-01-31
      {1.5, "18991231T120000"},
      {-1.25, "18991229T060000"},
  };
  // The fraction counts forward from midnight even for negative values: -1.25 is day -1
  // (1899-12-29) plus a quarter day, so 06:00. The 2024 value adds 86399 of 86400 seconds, which
  // gives 23:59:59.
  for (const auto& c : cases)
    EXPECT_EQ(TLumReportJSONStreamer::DateTimeAsIntlDateStor(c.value), c.text) << c.value;
}

TEST(JSONStreamerDate, FromText) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"00000000T180000", true, 0.75},
      {"20240131T235959", true, 45322.0 + 86399.0 / 86400.0},
      {"20240131X000000", true, 45322.0},  // character 9 is not looked at
      {"00001231T120000", true, 0.5},      // no year: time alone
      {"20240001T000000", true, 0.0},      // no month: time alone
      {"   ", true, 0.0},
      {"", true, 0.0},
      {"2024AB31T000000", false, 0},
      {"20240230T000000", false, 0},  // no such day
      {"20241301T000000", false, 0},
      {"20240131T240000", false, 0},
      {"20240131T006000", false, 0},
      {"20240131T000060", false, 0},
      {"20240131T0000", false, 0},  // too short
      {"2024", false, 0},
      {"18991229T060000", true, -1.25},
  };
  for (const auto& c : cases) {
    // The start value is none of the expected results, so a conversion that reports success
    // without storing a value fails the comparison.
    double v = -99;
    EXPECT_EQ(TLumReportJSONStreamer::IntlDateStorAsDateTime(c.text, v), c.ok) << c.text;
    if (c.ok) {
      // Before day 0 the time is subtracted from the date: 1899-12-29 06:00 is -1 - 0.25 = -1.25,
      // while plain addition would give -0.75. The small tolerance allows for rounding when a day
      // and a fraction are combined.
      EXPECT_NEAR(v, c.value, 1e-9) << c.text;
    }
  }
}

TEST(JSONStreamerDate, ReadDateTimeFallsBackToDefault) {
  TLumReportJSONStreamer s;
  s.LoadFromString(R"({"good":"20240131T120000","badMonth":"2024xx31T120000","num":5})");
  EXPECT_DOUBLE_EQ(s.ReadDateTime("good", -1), 45322.5);
  // A text that is not a valid date gives the default just as a missing member does, with no
  // exception.
  EXPECT_EQ(s.ReadDateTime("badMonth", -1), -1);
  EXPECT_EQ(s.ReadDateTime("num", -1), -1);
  EXPECT_EQ(s.ReadDateTime("missing", -1), -1);
}

TEST(JSONStreamerDate, WrittenDatesReadBack) {
  const double values[] = {0.0, 0.5, 45322.0, 45322.999988425926, 2958465.0, -1.25, 1.0};
  for (double v : values) {
    TLumReportJSONStreamer s;
    s.WriteDateTime("d", v);
    // The text holds whole seconds, so a value may come back up to a second off, which is 1/86400
    // of a day. The default -7 is far from the values in the list, so a failed read cannot pass.
    EXPECT_NEAR(s.ReadDateTime("d", -7), v, 1.0 / 86400.0) << v;
  }
}

}  // namespace
}  // namespace lum::report
