// The markup parser of memo text: the runs of text and tags it reports, and
// reading tag names and attribute values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/engine/lumreporthtmlparser.h"

namespace lum::report {
namespace {

// "T:text" and "G:TAG|tag" in the order reported.
std::vector<std::string> Events(std::string_view text) {
  std::vector<std::string> events;
  THTMLParser p(text);
  p.OnFoundText = [&](const std::string& t) { events.push_back("T:" + t); };
  p.OnFoundTag = [&](const std::string& tag, const std::string& actual) {
    events.push_back("G:" + tag + "|" + actual);
  };
  p.Exec();
  return events;
}

TEST(HTMLParser, Exec) {
  using V = std::vector<std::string>;
  const struct {
    std::string text;
    V events;
  } cases[] = {
      {"a <B>b</B> c", {"T:a ", "G:<B>|<B>", "T:b", "G:</B>|</B>", "T: c"}},
      {"<font color=#ff0000>x", {"G:<FONT COLOR=#FF0000>|<font color=#ff0000>", "T:x"}},
      // A ">" inside quotes does not end the tag.
      {"<a href=\"x>y\">t</a>", {"G:<A HREF=\"X>Y\">|<a href=\"x>y\">", "T:t", "G:</A>|</a>"}},
      {"<i title='>'>z", {"G:<I TITLE='>'>|<i title='>'>", "T:z"}},
      {"x>y", {"T:x>y"}},
      {"", {}},
      // Unterminated tags and quotes at the end are not reported.
      {"ab<", {"T:ab"}},
      {"ab<b", {"T:ab"}},
      {"t<a href=\"x", {"T:t"}},
      {"t<a href='x>", {"T:t"}},
      // The text ends at a NUL.
      {std::string("ab\0<B>", 6), {"T:ab"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Events(c.text), c.events) << c.text;

  // The quote skip stays inside the text it was given, even when the bytes
  // after it would close the quote and the tag.
  const std::string buffer = "<a href=\"x\">after";
  EXPECT_EQ(Events(std::string_view(buffer).substr(0, 10)), V{});

  // Without callbacks the walk still runs.
  THTMLParser quiet("a<b>c");
  quiet.Exec();
  EXPECT_TRUE(quiet.Done);
}

TEST(HTMLParser, TagNamesAndValues) {
  const struct {
    const char* tag;
    const char* name;
  } names[] = {{"<B>", "B"}, {"</A>", "/A"}, {"<FONT color=red>", "FONT"}, {" \t<BR>", "BR"}};
  for (const auto& c : names) EXPECT_EQ(THTMLParser::GetTagName(c.tag), c.name) << c.tag;

  const struct {
    const char* tag;
    const char* name;
    const char* pair;
    const char* value;
  } values[] = {
      {"<A href=Page2.html>", "href", "href=Page2.html", "Page2.html"},
      {"<A HREF=\"Page 2.html\">", "href", "HREF=\"Page 2.html\"", "Page 2.html"},
      {"<a href='x>y'>", "HREF", "href='x", "x"},
      {"<FONT color=#ff0000 bgcolor=#00ff00>", "color", "color=#ff0000", "#ff0000"},
      {"<FONT color=#ff0000 bgcolor=#00ff00>", "bgcolor", "bgcolor=#00ff00", "#00ff00"},
      {"<FONT bgcolor=#00ff00>", "color", "", ""},
      {"<A>", "href", "", ""},
      {"<A href>", "href", "href", ""},
      {"<A href=>", "href", "href=", ""},
      {"<A href=x>", "", "", ""},
      {"", "href", "", ""},
  };
  for (const auto& c : values) {
    EXPECT_EQ(THTMLParser::GetNameValPair(c.tag, c.name), c.pair) << c.tag << " " << c.name;
    EXPECT_EQ(THTMLParser::GetVal(c.tag, c.name), c.value) << c.tag << " " << c.name;
  }
  EXPECT_EQ(THTMLParser::GetValFromNameVal("a=\"open"), "open");
  EXPECT_EQ(THTMLParser::GetValFromNameVal("a=b c"), "b");
  EXPECT_EQ(THTMLParser::GetValFromNameVal("no value"), "");
}

}  // namespace
}  // namespace lum::report
