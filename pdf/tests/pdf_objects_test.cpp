// Serialised forms of the value objects, number formatting and dictionary
// look-ups.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "pdf/lumpdf.h"

namespace lum::pdf {
namespace {

// Builds value objects through a TPDFDocument, lets each one append its PDF syntax to a string
// with Write, and compares the exact bytes, line ends included. The number tests call FloatStr
// directly, and the look-up tests query a TPDFDictionary filled by the same Add methods. The
// objects are tied to the document they are created from, so every test that needs them declares
// the document first, and it outlives them.
TEST(PdfFloatStr, TwoDecimalsOnlyWhenNeeded) {
  // The value is rounded to hundredths, and zero decimals are then dropped: 12.996 gives 13, while
  // 12.3 keeps both digits as 12.30. A negative value that rounds to zero loses its sign, so
  // -0.004 gives 0.
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {12.004, "12"},       {12.3, "12.30"}, {-0.5, "-0.50"},
      {0.75, "0.75"},       {-3, "-3"},      {0, "0"},
      {-0.004, "0"},        {12.996, "13"},  {1.005001, "1.01"},
      {785.3149, "785.31"}, {100, "100"},    {-12.345678, "-12.35"},
      {1e9, "1000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatStr(c.v), c.text) << c.v;
}

TEST(PdfFloatStr, RejectsNonNumbers) {
  // PDF has no syntax for NaN or infinity, so the conversion must throw rather than put such a
  // word into the file.
  EXPECT_THROW(FloatStr(std::nan("")), platform::EConvertError);
  EXPECT_THROW(FloatStr(INFINITY), platform::EConvertError);
}

TEST(PdfObjects, SerialisedForms) {
  TPDFDocument doc;
  // A space, delimiter or 8-bit byte in a name becomes # and two hex digits, so 0x20 gives #20. An
  // empty name writes nothing, not even the slash.
  struct Case {
    const char* what;
    std::function<std::unique_ptr<TPDFObject>()> make;
    const char* text;
  } cases[] = {
      {"true", [&] { return doc.CreateBoolean(true); }, "true"},
      {"false", [&] { return doc.CreateBoolean(false); }, "false"},
      {"integer", [&] { return doc.CreateInteger(-42); }, "-42"},
      {"reference", [&] { return doc.CreateReference(7); }, "7 0 R"},
      {"name", [&] { return doc.CreateName("Type"); }, "/Type"},
      {"empty name", [&] { return doc.CreateName(""); }, ""},
      {"name with space", [&] { return doc.CreateName("My Font"); }, "/My#20Font"},
      {"name with 8-bit byte", [&] { return doc.CreateName("A\xE9"); }, "/A#E9"},
      {"name with delimiters", [&] { return doc.CreateName("a#b/c(d)"); }, "/a#23b#2Fc#28d#29"},
      {"unescaped name", [&] { return doc.CreateName("XYZ null null 1", false); },
       "/XYZ null null 1"},
      {"Length1 key", [&] { return doc.CreateName("Length1 3"); }, "/Length1"},
      {"string", [&] { return doc.CreateString("Hello"); }, "(Hello)"},
      {"string escapes", [&] { return doc.CreateString("(a)\\b"); }, "(\\(a\\)\\\\b)"},
      {"non-ASCII text string", [&] { return doc.CreateString("\xC3\xA9t\xC3\xA9"); },
       "<FEFF00E9007400E9>"},
      {"WinAnsi string", [&] { return doc.CreateString("\xE2\x82\xAC \xC3\xA9", seWinAnsi); },
       "(\x80 \xE9)"},
      {"WinAnsi unmappable", [&] { return doc.CreateString("\xE4\xB8\xAD", seWinAnsi); }, "(?)"},
      {"raw hex", [&] { return std::make_unique<TPDFRawHexString>(&doc, "00ff"); }, "<00ff>"},
      {"free form", [&] { return std::make_unique<TPDFFreeFormString>(&doc, "1 0 0 1 cm"); },
       "1 0 0 1 cm"},
      {"array",
       [&] {
         auto a = doc.CreateArray();
         a->AddIntArray("0 0 595 842");
         a->AddItem(doc.CreateName("Fit"));
         return a;
       },
       "[0 0 595 842 /Fit]"},
      {"empty array", [&] { return doc.CreateArray(); }, "[]"},
      {"dictionary",
       [&] {
         auto d = doc.CreateDictionary();
         d->AddName("Type", "Page");
         d->AddInteger("Count", 2);
         auto inner = doc.CreateDictionary();
         inner->AddReference("F0", 9);
         // The outer dictionary takes ownership here, so inner is filled first and is null
         // afterwards.
         d->AddElement("Font", std::move(inner));
         return d;
       },
       "<<\r\n/Type /Page\r\n/Count 2\r\n/Font <<\r\n/F0 9 0 R\r\n>>\r\n>>"},
      {"dictionary with empty first key",
       [&] {
         auto d = doc.CreateDictionary();
         // An empty first key switches to a bare form: no angle brackets, no later entries, just a
         // space, the value and a line end.
         d->AddElement("", doc.CreateInteger(5));
         d->AddInteger("Ignored", 1);
         return d;
       },
       " 5\r\n"},
      {"xref line",
       [&] {
         auto x = std::make_unique<TPDFXRef>(&doc);
         // The offset is padded to ten digits, which makes the line exactly 20 bytes with its CR
         // LF.
         x->SetOffset(1234);
         return x;
       },
       "0000001234 00000 n\r\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    c.make()->Write(out);
    EXPECT_EQ(out, c.text) << c.what;
  }
}

TEST(PdfObjects, IntArrayRejectsText) {
  TPDFDocument doc;
  auto a = doc.CreateArray();
  EXPECT_THROW(a->AddIntArray("1 x 2"), EPDF);
}

TEST(PdfObjects, DictionaryLookups) {
  TPDFDocument doc;
  TPDFDictionary d(&doc);
  d.AddName("Type", "Catalog");
  d.AddInteger("Count", 1);
  d.AddInteger("Count", 2);  // keys may repeat; the first answers
  EXPECT_EQ(d.IndexOfKey("Count"), 1);
  EXPECT_EQ(d.IndexOfKey("count"), -1);  // exact, case-sensitive
  EXPECT_EQ(d.FindValue("Missing"), nullptr);
  EXPECT_EQ(d.IntegerByName("Count").Value(), 1);
  EXPECT_EQ(d.LastElement()->KeyName(), "Count");
  try {
    // FindValue answers a missing key with null, but this call throws and names the key.
    d.ElementByName("Kids");
    FAIL() << "no exception";
  } catch (const EPDF& e) {
    EXPECT_STREQ(e.what(), "Error: Dictionary element \"Kids\" not found.");
  }
  EXPECT_THROW(d.ArrayByName("Type"), EPDF);  // present but not an array
}

TEST(PdfObjects, ObjectsCountInTheirDocument) {
  TPDFDocument doc;
  int before = doc.ObjectCount();
  // Both objects stay in variables so that they are still alive when the count is read.
  auto i = doc.CreateInteger(1);
  auto s = doc.CreateString("x");
  EXPECT_EQ(doc.ObjectCount(), before + 2);
}

}  // namespace
}  // namespace lum::pdf
