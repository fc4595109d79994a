// lumreport design check [--strict] FILE: reads a design document, validates
// it and prints the result (exit 1 with the message when invalid or
// unreadable). A data band that names its source (or whose group header or
// page names one) gets a note: the source is bound by that name when the
// report runs. A data band that names none is a note as well, unless
// --strict asks for every data band to have a source it can be bound to.
// Under --strict the document must also conform to the design schema
// (unknown members, enumeration words that name no member, wrong types).
// Every problem names its JSON pointer and its line and column in the file.
// lumreport design normalize FILE [-o OUT]: reads a design and writes it back
// as the writer lays it out (standard output without -o).
// lumreport design schema: prints the JSON Schema of the design document.
// lumreport design reference: prints the member reference of
// docs/design-format.md (made from the same tables as the schema).
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

#include "cli/command.h"
#include "platform/outputfile.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportimages.h"
#include "report/model/lumreportschema.h"
#include "report/streaming/lumreportjsonpos.h"
#include "report/streaming/lumreportjsonstreamer.h"

namespace lum::cli {
namespace {

using lum::report::TLumCustomReport;
using lum::report::TLumReportJSONStreamer;

// An argument that looks like an option ("-" alone would be a file name).
bool IsOption(const std::string& a) {
  return a.size() > 1 && a[0] == '-';
}

// Reads FILE into a new report; throws with the reader's message.
std::unique_ptr<TLumCustomReport> ReadDesign(const std::string& fileName, bool& renamed) {
  TLumReportJSONStreamer streamer;
  streamer.LoadFromFile(fileName);
  auto report = std::make_unique<TLumCustomReport>(nullptr);
  report->ReadElement(&streamer);
  renamed = streamer.IsModified();
  return report;
}

int CountElements(const TLumCustomReport& report, int& bands) {
  int elements = 0;
  bands = 0;
  for (int p = 0; p < report.PageCount(); ++p) {
    auto* page = report.Pages(p);
    for (int b = 0; b < page->ChildCount(); ++b) {
      ++bands;
      if (auto* band = dynamic_cast<lum::report::TLumReportElementWithChildren*>(page->Child(b)))
        elements += band->ChildCount();
    }
  }
  return elements;
}

// Where in the document a problem is: its JSON pointer with the line and
// column of the value there.
struct Located {
  const nlohmann::ordered_json* Document = nullptr;
  std::map<std::string, lum::report::TJsonPosition> Positions;

  std::string At(const std::string& pointer) const {
    auto it = Positions.find(pointer);
    if (it == Positions.end()) return pointer.empty() ? "/" : pointer;
    return (pointer.empty() ? "/" : pointer) + " (line " + std::to_string(it->second.Line) +
           ", column " + std::to_string(it->second.Column) + ")";
  }
  // The element a message names (Band "X", element <X>): the object whose
  // "Name" is X, else the member called X. Empty when none is found.
  std::string Find(const std::string& message) const {
    std::string name;
    for (auto [open, close] : {std::pair{'"', '"'}, std::pair{'<', '>'}}) {
      const size_t a = message.find(open);
      const size_t b = a == std::string::npos ? a : message.find(close, a + 1);
      if (b != std::string::npos) {
        name = message.substr(a + 1, b - a - 1);
        break;
      }
    }
    if (name.empty() || !Document) return "";
    std::string byMember;
    const std::string found = Search(*Document, "", name, byMember);
    return found.empty() ? byMember : found;
  }
  std::string Line(const std::string& message) const {
    const std::string pointer = Find(message);
    return pointer.empty() ? message : message + " at " + At(pointer);
  }

 private:
  static std::string Escape(const std::string& s) {
    std::string r;
    for (char c : s)
      r += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
    return r;
  }
  static std::string Search(const nlohmann::ordered_json& v, const std::string& at,
                            const std::string& name, std::string& byMember) {
    if (!v.is_object()) return "";
    auto n = v.find("Name");
    if (n != v.end() && n->is_string() && lum::platform::SameText(n->get<std::string>(), name))
      return at;
    for (const auto& [key, member] : v.items()) {
      if (byMember.empty() && key == name) byMember = at + "/" + Escape(key);
      std::string found = Search(member, at + "/" + Escape(key), name, byMember);
      if (!found.empty()) return found;
    }
    return "";
  }
};

int Check(const Args& args) {
  std::string file;
  bool strict = false;
  for (const auto& a : args) {
    if (a == "--strict")
      strict = true;
    else if (IsOption(a))
      throw UsageError("unknown option '" + a + "'");
    else if (file.empty())
      file = a;
    else
      throw UsageError("design check takes one FILE");
  }
  if (file.empty()) throw UsageError("design check needs a FILE");
  std::string text;
  nlohmann::ordered_json document;
  Located located;
  try {
    text = lum::platform::ReadRegularFile(file, lum::platform::DesignSizeLimit(), "design file",
                                          lum::platform::kDesignLimitSetting);
  } catch (const std::exception& e) {
    std::cerr << file << ": cannot read design: " << e.what() << "\n";
    return 1;
  }
  try {
    document = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    const auto at = lum::report::JsonPositionAt(text, e.byte == 0 ? 0 : e.byte - 1);
    std::cerr << file << ":" << at.Line << ":" << at.Column << ": cannot read design: " << e.what()
              << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << file << ": cannot read design: " << e.what() << "\n";
    return 1;
  }
  located.Document = &document;
  located.Positions = lum::report::JsonValuePositions(text);
  std::vector<std::string> schemaProblems;
  if (strict)
    for (const auto& p : lum::report::CheckDesignSchema(document))
      schemaProblems.push_back(p.Message + " at " + located.At(p.Pointer));
  std::unique_ptr<TLumCustomReport> report;
  bool renamed = false;
  try {
    TLumReportJSONStreamer streamer;
    streamer.LoadFromString(text);
    report = std::make_unique<TLumCustomReport>(nullptr);
    report->ReadElement(&streamer);
    renamed = streamer.IsModified();
  } catch (const std::exception& e) {
    std::cerr << file << ": cannot read design: " << located.Line(e.what()) << "\n";
    for (const auto& line : schemaProblems) std::cerr << "  " << line << "\n";
    return 1;
  }
  std::vector<std::string> errors;
  try {
    report->Validate(errors);
  } catch (const std::exception& e) {
    std::cerr << file << ": " << e.what() << "\n";
    return 1;
  }
  // Data sources are bound when a report runs, so a design on its own lacks
  // them. The validation line of each band without a source becomes a note
  // when the band (or its group header or page) names the source it is
  // bound to by name;
  // a band naming none is an error only under --strict.
  std::map<std::string, std::string> unboundLines;  // line -> named source
  for (int p = 0; p < report->PageCount(); ++p) {
    auto* page = report->Pages(p);
    for (auto* band : page->BandList().List()) {
      auto* wd = dynamic_cast<lum::report::TLumReportCustomBandWithData*>(band);
      if (!wd || wd->Data()) continue;
      unboundLines[lum::platform::Format("Band \"%s\" has no data assigned.", wd->Name())] =
          wd->BindingDataName();
    }
  }
  std::vector<std::string> dataNotes, rest;
  for (auto& line : errors) {
    auto it = unboundLines.find(line);
    if (it == unboundLines.end())
      rest.push_back(line);
    else if (!it->second.empty())
      dataNotes.push_back(line + " (names data \"" + it->second +
                          "\", bound when the report runs)");
    else if (strict)
      rest.push_back(line);
    else
      dataNotes.push_back(line + " (data is bound when the report runs)");
  }
  errors.swap(rest);
  for (auto& line : errors) line = located.Line(line);
  errors.insert(errors.end(), schemaProblems.begin(), schemaProblems.end());
  if (!errors.empty()) {
    std::cerr << file << ": invalid design (" << errors.size() << " problem"
              << (errors.size() == 1 ? "" : "s") << "):\n";
    for (const auto& line : errors) std::cerr << "  " << line << "\n";
    return 1;
  }
  int bands = 0;
  int elements = CountElements(*report, bands);
  std::cout << file << ": valid design \"" << report->Name() << "\": " << report->PageCount()
            << " page(s), " << bands << " band(s), " << elements << " element(s), "
            << report->Images()->Count() << " image(s), " << report->Variables()->Count()
            << " variable(s)\n";
  for (const auto& line : dataNotes) std::cout << file << ": note: " << line << "\n";
  if (renamed) std::cout << file << ": note: duplicate or invalid names were replaced\n";
  return 0;
}

int Normalize(const Args& args) {
  std::string in, out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") {
      if (i + 1 >= args.size()) throw UsageError("-o needs a file name");
      out = args[++i];
    } else if (IsOption(args[i])) {
      throw UsageError("unknown option '" + args[i] + "'");
    } else if (in.empty()) {
      in = args[i];
    } else {
      throw UsageError("design normalize takes one FILE");
    }
  }
  if (in.empty()) throw UsageError("design normalize needs a FILE");
  std::string text;
  try {
    bool renamed = false;
    auto report = ReadDesign(in, renamed);
    TLumReportJSONStreamer writer;
    report->WriteElement(&writer);
    text = writer.SaveToString(2) + "\n";
  } catch (const std::exception& e) {
    std::cerr << in << ": cannot read design: " << e.what() << "\n";
    return 1;
  }
  if (out.empty()) {
    std::cout << text;
    return 0;
  }
  // Written whole before it replaces anything: normalizing a design in place
  // never leaves half a design.
  try {
    lum::platform::TOutputFile f(out);
    f.WriteString(text);
    f.Commit();
  } catch (const std::exception& e) {
    std::cerr << ErrorLine(e) << "\n";
    return 1;
  }
  return 0;
}

// Prints a text made from the design tables (the schema, the reference).
int PrintGenerated(const Args& args, const char* what, std::string (*make)()) {
  if (!args.empty()) throw UsageError(std::string("design ") + what + " takes no arguments");
  std::cout << make();
  return std::cout.flush() ? 0 : 1;
}

int Design(const Args& args) {
  if (args.empty())
    throw UsageError("design needs a subcommand: check, normalize, schema or reference");
  Args rest(args.begin() + 1, args.end());
  if (args[0] == "check") return Check(rest);
  if (args[0] == "normalize") return Normalize(rest);
  if (args[0] == "schema") return PrintGenerated(rest, "schema", lum::report::DesignSchemaText);
  if (args[0] == "reference")
    return PrintGenerated(rest, "reference", lum::report::DesignFormatReference);
  throw UsageError("unknown design subcommand '" + args[0] + "'");
}

}  // namespace

LUM_CLI_COMMAND(
    "design",
    "  design check [--strict] FILE      read and validate a report design (--strict: also\n"
    "                                    require every data band to name its data and\n"
    "                                    the document to follow the design schema)\n"
    "  design normalize FILE [-o OUT]    read a design and write it back\n"
    "  design schema                     print the JSON Schema of design documents\n"
    "  design reference                  print the member reference of the design format",
    Design);

}  // namespace lum::cli
