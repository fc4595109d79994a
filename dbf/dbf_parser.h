// TDbfParser: the expression language of dbf_prscore.h bound to a table
// file: a name that is not a word of the language is looked up among the
// table's fields and becomes a variable that re-reads its field from the
// record handed to ExtractFromBuffer. TDbfIndexParser adds the checks an
// index key expression must pass.
//
// Field types and the variables they become: ftString text; ftSmallint,
// ftInteger, ftAutoInc 32-bit integer; ftLargeint 64-bit integer; ftFloat
// double; ftDate, ftDateTime date-time; ftBoolean boolean; any other type is
// unknown to the language.
//
// Text fields follow the string field mode: smRaw gives the raw bytes of the
// full field width in the file's code page (index keys), smAnsi the text
// converted to UTF-8, smAnsiTrim converted and without trailing spaces
// (filters).
//
// The table file must outlive the parser. Errors: EParserException.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_prscore.h"

namespace lum::dbf {

class TDbfFile;
class TDbfFieldDef;

enum TStringFieldMode { smRaw, smAnsi, smAnsiTrim };

class TDbfParser : public TCustomExpressionParser {
 public:
  explicit TDbfParser(TDbfFile* dbfFile);
  ~TDbfParser() override;

  // Clears, compiles and remembers the text.
  void ParseExpression(const std::string& text);
  const std::string& CurrentExpression() const { return FCurrentExpression; }
  // Refreshes every field variable from record (a whole DBF record, deletion
  // flag first) and evaluates.
  const TExprValue& ExtractFromBuffer(const uint8_t* record);
  // Text results: the length of the result on a blank record (the sum of the
  // fixed field widths for raw-mode keys); numbers: their size in bytes.
  int GetResultLen();
  TStringFieldMode StringFieldMode() const { return FStringFieldMode; }
  void SetStringFieldMode(TStringFieldMode m) { FStringFieldMode = m; }
  TDbfFile* DbfFile() const { return FDbfFile; }
  // The field definition behind a name, or nullptr.
  const TDbfFieldDef* GetVariableInfo(const std::string& name) const;
  // Fields the compiled expression reads.
  size_t FieldCount() const { return FFields.size(); }

 protected:
  TExprWord* HandleUnknownVariable(const std::string& name) override;

 private:
  struct TFieldVar;
  TDbfFile* FDbfFile;
  std::string FCurrentExpression;
  TStringFieldMode FStringFieldMode = smAnsiTrim;
  std::vector<std::unique_ptr<TFieldVar>> FFields;
};

// Messages of index key validation.
inline constexpr const char* STRING_INDEX_BASED_ON_UNKNOWN_FIELD =
    "Index based on unknown field \"%s\".";
inline constexpr const char* STRING_INVALID_INDEX_FIELD_TYPE =
    "Field \"%s\" is an invalid field type to base index on.";
inline constexpr const char* STRING_INDEX_EXPRESSION_TOO_LONG =
    "Index result for \"%s\" too long, >100 characters (%d).";
inline constexpr const char* STRING_INVALID_INDEX_TYPE =
    "Invalid index type: can only be string or float.";

class TDbfIndexParser : public TDbfParser {
 public:
  explicit TDbfIndexParser(TDbfFile* dbfFile);
  // Parses text and checks it as an index key: known, indexable fields, a
  // text or number (or date) result of at most 100 bytes.
  void ValidateExpression(const std::string& text);

 protected:
  TExprWord* HandleUnknownVariable(const std::string& name) override;
};

}  // namespace lum::dbf
