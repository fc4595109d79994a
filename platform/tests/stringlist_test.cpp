/*
 * Checks the string list as a text container, an indexed list, a set of name=value lines, a sorted
 * list and a holder of object pointers. Text is split into lines on the way in and joined with the
 * chosen line break on the way out, and the stream calls use the same form. Settings such as case
 * sensitivity, sorting and the duplicate rule change what later calls do, so the tests set them at
 * chosen points between additions and searches.
 */
#include "platform/stringlist.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/streams.h"

using namespace lum::platform;

namespace {
// Copies the lines into a vector, so that a failed comparison prints the whole content.
std::vector<std::string> Lines(const TStringList& l) {
  std::vector<std::string> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l.Strings(i));
  return v;
}
}  // namespace

// A break ends a line and does not start another: "a\r\n" is one line, and "\r\n" alone is one
// empty line.
TEST(StringList, TextSplitsAnyLineBreakAndJoinsWithCRLF) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\n\r", {"a", ""}},  // LF then CR is two breaks
      {"x=1\r\ny=2\r\n", {"x=1", "y=2"}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(Lines(l), c.lines) << c.text;
  }
  TStringList l;
  l.SetText("a\nb");
  // The last line gets a break as well, although the input had none there.
  EXPECT_EQ(l.Text(), "a\r\nb\r\n");
  l.SetLineBreak("\n");
  EXPECT_EQ(l.Text(), "a\nb\n");
}

TEST(StringList, IndexingAndErrors) {
  TStringList l;
  l.Add("one");
  l.Add("Two");
  l.Insert(0, "zero");
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"zero", "one", "Two"}));
  // Searching ignores case until SetCaseSensitive(true) is called.
  EXPECT_EQ(l.IndexOf("TWO"), 2);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("TWO"), -1);
  l.Delete(0);
  l.Exchange(0, 1);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"Two", "one"}));
  l.Move(0, 1);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"one", "Two"}));
  struct Bad {
    std::function<void()> op;
    const char* message;
  } bad[] = {
      {[&] { l.Strings(2); }, "List index out of bounds (2)"},
      {[&] { l.Strings(-1); }, "List index out of bounds (-1)"},
      {[&] { l.Delete(5); }, "List index out of bounds (5)"},
      {[&] { l.Insert(3, "x"); }, "List index out of bounds (3)"},
      {[&] { l.Objects(9); }, "List index out of bounds (9)"},
  };
  // Two lines are left at this point, so valid reading indexes are 0 and 1, and 3 lies past the
  // end even for an insertion. The message must show the index that was passed.
  for (const auto& b : bad) {
    try {
      b.op();
      ADD_FAILURE() << b.message;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), b.message);
    }
  }
}

TEST(StringList, NamesAndValues) {
  TStringList l;
  l.SetText("Host=example\nport=80\nflag\n=empty");
  EXPECT_EQ(l.Values("HOST"), "example");
  EXPECT_EQ(l.Values("missing"), "");
  // "flag" has no "=" and "=empty" has nothing before it; both report an empty name.
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.Names(3), "");
  EXPECT_EQ(l.ValueFromIndex(3), "empty");
  l.SetValues("Port", "8080");
  // The name is matched without regard to case, and the whole line is rewritten, so "port" becomes
  // "Port".
  EXPECT_EQ(l.Strings(1), "Port=8080");
  l.SetValues("new", "x=y");
  // The line "new=x=y" is split at its first "=", so a value may contain more of them.
  EXPECT_EQ(l.Values("new"), "x=y");
  // An empty value removes the line: the count rose from 4 to 5 with "new" and is now 4 again.
  l.SetValues("host", "");
  EXPECT_EQ(l.IndexOfName("host"), -1);
  EXPECT_EQ(l.Count(), 4);
}

TEST(StringList, SortedListsAndDuplicates) {
  struct Case {
    TDuplicates dup;
    std::vector<std::string> want;
  } cases[] = {
      {dupIgnore, {"a", "B", "c"}},
      {dupAccept, {"a", "b", "B", "c"}},  // an equal string goes before the first match
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetSorted(true);
    l.SetDuplicates(c.dup);
    // "b" equals "B" when case is ignored, so dupIgnore drops it and keeps the spelling that came
    // first.
    for (const char* s : {"c", "B", "a", "b"}) l.Add(s);
    EXPECT_EQ(Lines(l), c.want);
    // A sorted list chooses positions itself and refuses a caller's index.
    EXPECT_THROW(l.Insert(0, "x"), EListError);
    int index;
    EXPECT_TRUE(l.Find("C", index));
    EXPECT_EQ(index, static_cast<int>(c.want.size()) - 1);
    // A failed Find still sets index, to the place where the string would go: "bb" belongs just
    // before "c", which gives the same index as the search above.
    EXPECT_FALSE(l.Find("bb", index));
    EXPECT_EQ(index, static_cast<int>(c.want.size()) - 1);
  }
  TStringList l;
  l.SetDuplicates(dupError);
  l.SetSorted(true);
  l.Add("x");
  try {
    l.Add("X");
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "String list does not allow duplicates");
  }
  // Turning sorting on sorts what is there; case-sensitive order is byte order.
  TStringList u;
  u.SetText("b\nB\na\nA");
  u.SetCaseSensitive(true);
  u.SetSorted(true);
  EXPECT_EQ(Lines(u), (std::vector<std::string>{"A", "B", "a", "b"}));
}

TEST(StringList, ObjectsChangeEventsCopiesAndStreams) {
  // These live on the stack, so the list must not delete them; ownership has to be switched on, as
  // done further down.
  TObject one, two;
  TStringList l;
  int changes = 0;
  l.OnChange = [&](TStringList*) { ++changes; };
  l.AddObject("a", &one);
  l.AddObject("b", &two);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(l.Objects(1), &two);
  EXPECT_EQ(l.IndexOfObject(&one), 0);
  // Between BeginUpdate and EndUpdate notifications are held back, so the two additions raise the
  // counter once, from 2 to 3.
  l.BeginUpdate();
  l.Add("c");
  l.Add("d");
  l.EndUpdate();
  EXPECT_EQ(changes, 3);

  // The copy takes over the strings and the object pointers, not new objects.
  TStringList copy(l);
  EXPECT_TRUE(copy.Equals(l));
  EXPECT_EQ(copy.Objects(0), &one);
  // Adding a list to itself must stop at the four lines it had at the start, not follow its own
  // growth.
  l.AddStrings(l);
  EXPECT_EQ(l.Count(), 8);

  TStringList owning;
  owning.SetOwnsObjects(true);
  owning.AddObject("x", new TObject);  // released by the list (ASan checks)
  owning.AddObject("y", new TObject);
  // Delete frees the first object at once; the second is freed when the list is destroyed.
  owning.Delete(0);

  TStringStream s;
  copy.SaveToStream(s);
  EXPECT_EQ(s.DataString(), "a\r\nb\r\nc\r\nd\r\n");
  s.SetPosition(0);
  TStringList back;
  back.LoadFromStream(s);
  // The loaded list has no objects while copy has two, so Equals compares the strings alone.
  EXPECT_TRUE(back.Equals(copy));
  EXPECT_THROW(back.Assign(nullptr), EConvertError);
}
