// The design document's property tables: every object of the document
// (report, page, each registered element type, records, variables, image
// items) with its members, their kinds, enumeration words, defaults and
// descriptions. The JSON Schema of the document (draft 2020-12), the
// reference text of docs/design-format.md and the strict check of
// `lumreport design check --strict` are all made from these tables, and a
// test holds the tables to what the writer writes, so none of them drifts.
//
// Defaults are taken from what the writer writes for a new object; element
// types come from the element registry (gElementFactory), so a registered
// type without a table raises EReportError when the schema is made.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lum::report {

enum TLumPropertyKind : uint8_t {
  pkText,
  pkInteger,
  pkFloat,
  pkBoolean,
  pkColor,
  pkEnum,
  pkSet,
  pkFrameLines,
  pkDateTime,
  pkPicture,
  pkTextList,  // a JSON array of texts
  pkReference,
  pkRecord,       // a nested record object ("Layout", "Frame", ...)
  pkBandList,     // "Children" of a page: bands by type name
  pkElementList,  // "Children" of a band: printable elements by type name
  pkList          // "0", "1", ... of one object kind (images, pages, variables)
};

struct TLumPropertyInfo {
  std::string Name;
  TLumPropertyKind Kind = pkText;
  std::string Description;
  std::vector<std::string> Values;  // enumeration or set words
  std::string Object;               // record or list item object
  std::string Written = "always";   // when the writer writes it
  double Minimum = 0, Maximum = 0;  // bounds when Minimum < Maximum
  nlohmann::ordered_json Default;   // null when the writer gives none
};

struct TLumObjectInfo {
  std::string Name;  // type name ("Memo"), or "Report", "Page", "Layout", ...
  std::string Kind;  // "report", "page", "band", "element", "record", "item"
  std::string Description;
  std::vector<TLumPropertyInfo> Properties;
};

// Every object of the document, report first, then pages, bands, printable
// elements, records and list items.
std::vector<TLumObjectInfo> DesignObjects();

// The JSON Schema (draft 2020-12) of the design document.
nlohmann::ordered_json DesignSchema();
// The schema as the text installed as lumreport-design.schema.json.
std::string DesignSchemaText();

// The reference part of docs/design-format.md (Markdown).
std::string DesignFormatReference();

// What the strict check finds: a JSON pointer into the document and the
// problem there.
struct TLumSchemaProblem {
  std::string Pointer;
  std::string Message;
};
// Checks a parsed design against DesignSchema(); empty when it conforms.
std::vector<TLumSchemaProblem> CheckDesignSchema(const nlohmann::ordered_json& document);

}  // namespace lum::report
