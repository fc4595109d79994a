// lumreport font info FILE [--json] [--text TEXT]: names, style, metrics and
//   glyph lookups of one font file, as text or as one JSON object.
// lumreport font list DIR: what the font cache finds under DIR, one line per
//   entry.
// lumreport font subset FILE --text TEXT -o OUT.ttf [--no-hinting]: writes
//   the subset font holding the glyphs of TEXT (--no-hinting leaves out the
//   hinting tables and glyph instructions).
// A file that cannot be read or parsed prints the error and exits 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/command.h"
#include "fonts/lumfonttextmapping.h"
#include "fonts/lumfontutil.h"
#include "fonts/lumparsettf.h"
#include "fonts/lumttf.h"
#include "fonts/lumttfsubsetter.h"
#include "platform/outputfile.h"

namespace lum::cli {
namespace {

// "lumreport: FILE: reason", naming the file once.
std::string FailureLine(const std::string& file, const std::exception& e) {
  // Messages from further down may already name the file, so the text is searched first: "a.ttf:
  // bad table" stays as it is, while "bad table" becomes "a.ttf: bad table".
  const std::string why = e.what();
  return "lumreport: " + (why.find(file) == std::string::npos ? file + ": " + why : why);
}

using namespace lum::fonts;

const char* const kFontUsage =
    "  font info FILE [--json] [--text TEXT]   names, metrics and glyphs of a font file\n"
    "  font list DIR                           the fonts the font cache finds under DIR\n"
    "  font subset FILE --text TEXT -o OUT.ttf [--no-hinting]\n"
    "                                          write the subset font for the characters of TEXT";

// Quotes a string for the JSON form of Info. Bytes are read as unsigned char, so UTF-8 bytes of
// 0x80 and above fail the c < 0x20 test and pass through unchanged; read as signed they could be
// negative and be escaped by mistake.
std::string JsonString(const std::string& s) {
  std::string r = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        r += "\\\"";
        break;
      case '\\':
        r += "\\\\";
        break;
      case '\n':
        r += "\\n";
        break;
      case '\r':
        r += "\\r";
        break;
      case '\t':
        r += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          r += buf;
        } else {
          r += static_cast<char>(c);
        }
    }
  }
  return r + "\"";
}

// Walks the enum from fsRegular to fsFixedWidth, so the names come out in enum order however the
// flags were set. A style added outside these two ends would be missed.
std::vector<std::string> StyleNames(TTrueTypeFontStyles flags) {
  std::vector<std::string> names;
  for (int s = fsRegular; s <= fsFixedWidth; ++s)
    if (flags.Contains(static_cast<TTrueTypeFontStyle>(s)))
      names.emplace_back(FontStyleName(static_cast<TTrueTypeFontStyle>(s)));
  return names;
}

// Always four decimals, so 12.5 gives "12.5000". snprintf is told the buffer size, so a very long
// number would be cut, not overrun it.
std::string FloatText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

// The arguments are read before the try, so a UsageError goes to the caller, while an exception
// from loading or measuring becomes one line on standard error and the result 1.
int Info(const Args& args) {
  std::string file, text;
  // haveText tells an empty --text from a missing one: with an empty text the width line is still
  // printed.
  bool json = false, haveText = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--text") {
      // The next argument is taken whatever it looks like: "--text --json" measures the string
      // --json and leaves JSON off.
      if (++i >= args.size()) throw UsageError("--text needs a TEXT");
      text = args[i];
      haveText = true;
    } else if (file.empty() && (args[i].empty() || args[i][0] != '-')) {
      // The first argument that is not an option is the file; a second one, or a lone "-", falls
      // through to the error. An empty argument gets in here but leaves file empty, so the check
      // after the loop refuses it.
      file = args[i];
    } else {
      throw UsageError("unexpected argument '" + args[i] + "'");
    }
  }
  if (file.empty()) throw UsageError("font info needs a FILE");
  try {
    // The cache takes over the item through the unique_ptr, and item and f are plain pointers used
    // only while the cache lives.
    TLumFontCacheList cache;
    cache.Add(std::make_unique<TLumFontCacheItem>(file));
    TLumFontCacheItem* item = cache.GetItem(0);
    TTFFileInfo* f = item->FileInfo();
    if (!f || !f->Loaded()) throw ETTF("The font file could not be parsed");
    struct Glyph {
      uint32_t code;
      uint16_t glyph, advance;
    };
    std::vector<Glyph> glyphs;
    for (uint32_t cp : Utf8ToCodePoints(text)) {
      // The lookup takes 16 bits. A bare cast would fold U+1F600 onto 0xF600, so code points above
      // 0xFFFF get glyph 0 and its advance.
      const uint16_t g = cp <= 0xFFFF ? f->GetGlyphIndex(static_cast<uint16_t>(cp)) : 0;
      glyphs.push_back({cp, g, f->GetAdvanceWidth(g)});
    }
    // The size 10 is repeated in the label of the text output; the two must change together.
    const double width = haveText ? item->TextWidth(text, 10) : 0;
    const auto styles = StyleNames(item->StyleFlags());
    // The whole answer is collected here and printed once at the end, so an exception halfway
    // leaves standard output empty, not holding half a JSON object.
    std::ostringstream os;
    if (json) {
      os << "{\"postScriptName\": " << JsonString(item->PostScriptName())
         << ", \"familyName\": " << JsonString(item->FamilyName())
         << ", \"humanFriendlyName\": " << JsonString(item->HumanFriendlyName())
         << ", \"styleFlags\": [";
      for (size_t i = 0; i < styles.size(); ++i) os << (i ? ", " : "") << JsonString(styles[i]);
      os << "], \"unitsPerEm\": " << f->UnitsPerEm() << ", \"ascender\": " << f->Ascender()
         << ", \"descender\": " << f->Descender() << ", \"capHeight\": " << f->CapHeight()
         << ", \"numGlyphs\": " << f->NumGlyphs() << ", \"glyphs\": [";
      for (size_t i = 0; i < glyphs.size(); ++i)
        os << (i ? ", " : "") << "{\"codepoint\": " << glyphs[i].code
           << ", \"glyph\": " << glyphs[i].glyph << ", \"advance\": " << glyphs[i].advance << "}";
      // The keys are the same with and without --text: without it the glyph array is empty and
      // textWidth is 0.0000.
      os << "], \"textWidth\": " << FloatText(width) << "}\n";
    } else {
      os << "PostScript name: " << item->PostScriptName() << "\n"
         << "Family name:     " << item->FamilyName() << "\n"
         << "Full name:       " << item->HumanFriendlyName() << "\n"
         << "Style flags:    ";
      for (const auto& s : styles) os << " " << s;
      os << "\nUnits per em:    " << f->UnitsPerEm() << "\n"
         << "Ascender:        " << f->Ascender() << "\n"
         << "Descender:       " << f->Descender() << "\n"
         << "Cap height:      " << f->CapHeight() << "\n"
         << "Glyphs:          " << f->NumGlyphs() << "\n";
      if (haveText) {
        for (const auto& g : glyphs) {
          char buf[64];
          std::snprintf(buf, sizeof buf, "U+%04X  glyph %5u  advance %5u\n", g.code, g.glyph,
                        g.advance);
          os << buf;
        }
        os << "Text width at 10 points: " << FloatText(width) << " pixels at " << cache.DPI()
           << " DPI\n";
      }
    }
    std::cout << os.str();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << FailureLine(file, e) << "\n";
    return 1;
  }
}

int List(const Args& args) {
  if (args.size() != 1) throw UsageError("font list takes exactly one DIR");
  // Only arguments longer than one character count as options, so a lone "-" is taken as a folder
  // name.
  if (args[0].size() > 1 && args[0][0] == '-') throw UsageError("unknown option '" + args[0] + "'");
  TLumFontCacheList cache;
  cache.SearchPath().push_back(args[0]);
  try {
    cache.BuildFontCache();
  } catch (const std::exception& e) {
    std::cerr << FailureLine(args[0], e) << "\n";
    return 1;
  }
  int failures = 0;
  for (int i = 0; i < cache.GetCount(); ++i) {
    TLumFontCacheItem* item = cache.GetItem(i);
    try {
      // The styles are read and joined before the line is begun, so a font failing here prints its
      // error line alone.
      std::string styles;
      for (const auto& s : StyleNames(item->StyleFlags()))
        styles += (styles.empty() ? "" : ",") + s;
      std::cout << item->FileName() << "\t" << item->PostScriptName() << "\t" << item->FamilyName()
                << "\t" << item->HumanFriendlyName() << "\t" << styles << "\n";
    } catch (const std::exception& e) {
      std::string why = e.what();
      // The cache names the file in its message; the listing has it already.
      if (why.rfind(item->FileName() + ": ", 0) == 0) why.erase(0, item->FileName().size() + 2);
      // A bad entry keeps its place in the listing on standard output and the loop goes on; only
      // the exit code tells that something failed.
      std::cout << item->FileName() << "\terror: " << why << "\n";
      ++failures;
    }
  }
  return failures ? 1 : 0;
}

int Subset(const Args& args) {
  std::string file, text, out;
  bool haveText = false, hinting = true;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--no-hinting") {
      hinting = false;
    } else if (args[i] == "--text") {
      if (++i >= args.size()) throw UsageError("--text needs a TEXT");
      text = args[i];
      haveText = true;
    } else if (args[i] == "-o") {
      if (++i >= args.size()) throw UsageError("-o needs a file name");
      out = args[i];
    } else if (file.empty() && (args[i].empty() || args[i][0] != '-')) {
      file = args[i];
    } else {
      throw UsageError("unexpected argument '" + args[i] + "'");
    }
  }
  // haveText is tested and not text.empty(), so an empty text given on purpose is accepted.
  if (file.empty() || !haveText || out.empty())
    throw UsageError("font subset needs FILE, --text TEXT and -o OUT");
  try {
    TTFFileInfo info;
    info.LoadFromFile(file);
    TTextMappingList mapping;
    for (char16_t u : Utf8ToUtf16(text))
      mapping.Add(u, info.GetGlyphIndex(static_cast<uint16_t>(u)));
    // The subsetter gets the addresses of info and mapping, so both are declared before it and
    // outlive it.
    TFontSubsetter subsetter(&info, &mapping);
    subsetter.SetKeepHinting(hinting);
    // The font is complete in memory before the output file is opened; a font that cannot be
    // subset never touches OUT.
    const std::vector<uint8_t> bytes = subsetter.SaveToBytes();
    lum::platform::TOutputFile os(out);
    os.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    os.Commit();
    std::cout << out << ": " << bytes.size() << " bytes, " << subsetter.GlyphIDs().GetCount()
              << " glyphs\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << FailureLine(file, e) << "\n";
    return 1;
  }
}

// Each subcommand gets the arguments after its own name, so its loop can start at 0. The empty
// check must come first, as begin() + 1 needs at least one element.
int Font(const Args& args) {
  if (args.empty()) throw UsageError("font needs a subcommand: info, list or subset");
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "info") return Info(rest);
  if (args[0] == "list") return List(rest);
  if (args[0] == "subset") return Subset(rest);
  throw UsageError("unknown font subcommand '" + args[0] + "'");
}

}  // namespace

LUM_CLI_COMMAND("font", kFontUsage, Font);

}  // namespace lum::cli
