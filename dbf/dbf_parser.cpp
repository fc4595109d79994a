// TDbfParser and TDbfIndexParser (see dbf_parser.h).
#include "dbf/dbf_parser.h"

#include <cstring>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_lang.h"

namespace lum::dbf {

// Storage behind one field name of the compiled expression. The Define... calls in
// HandleUnknownVariable receive the address of the member matching type, and ExtractFromBuffer
// refills that member before each evaluation.
struct TDbfParser::TFieldVar {
  const TDbfFieldDef* def = nullptr;
  TExpressionType type = etUnknown;
  int32_t i32 = 0;
  int64_t i64 = 0;
  double f = 0;
  bool b = false;
  std::string s;
};

TDbfParser::TDbfParser(TDbfFile* dbfFile) : FDbfFile(dbfFile) {}
// Defined here because destroying FFields needs the complete TFieldVar, which the header only
// declares.
TDbfParser::~TDbfParser() = default;

void TDbfParser::ParseExpression(const std::string& text) {
  // Field variables point into FFields: both go together.
  ClearVariables();
  FFields.clear();
  // Emptied before compiling, so a text that throws in CompileExpression leaves no current
  // expression behind.
  FCurrentExpression.clear();
  CompileExpression(text);
  FCurrentExpression = text;
}

const TDbfFieldDef* TDbfParser::GetVariableInfo(const std::string& name) const {
  if (!FDbfFile) return nullptr;
  const TDbfFieldDefs& defs = FDbfFile->FieldDefs();
  // A linear search in table order: of two fields whose names match, the first wins.
  for (int i = 0; i < defs.Count(); ++i) {
    if (platform::SameText(defs.Items(i).FieldName(), name)) return &defs.Items(i);
  }
  return nullptr;
}

// Returns nullptr both for a name that is no field and for a field type the language lacks;
// TDbfIndexParser tells the two apart.
TExprWord* TDbfParser::HandleUnknownVariable(const std::string& name) {
  const TDbfFieldDef* def = GetVariableInfo(name);
  if (!def) return nullptr;
  auto v = std::make_unique<TFieldVar>();
  v->def = def;
  TExprWord* w = nullptr;
  switch (def->FieldType()) {
    case ftString:
      v->type = etString;
      w = &DefineStringVariable(def->FieldName(), &v->s, def->Size());
      break;
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
      v->type = etInteger;
      w = &DefineIntegerVariable(def->FieldName(), &v->i32);
      break;
    case ftLargeint:
      v->type = etLargeInt;
      w = &DefineLargeIntVariable(def->FieldName(), &v->i64);
      break;
    case ftFloat:
      v->type = etFloat;
      w = &DefineFloatVariable(def->FieldName(), &v->f);
      break;
    case ftDate:
    case ftDateTime:
      v->type = etDateTime;
      // Dates share the double member with ftFloat; type keeps them apart when the record is read.
      w = &DefineDateTimeVariable(def->FieldName(), &v->f);
      break;
    case ftBoolean:
      v->type = etBoolean;
      w = &DefineBooleanVariable(def->FieldName(), &v->b);
      break;
    default:
      return nullptr;
  }
  // Only the owning pointer moves. The TFieldVar stays at its heap address, so the addresses
  // handed out above remain valid when FFields grows.
  FFields.push_back(std::move(v));
  return w;
}

const TExprValue& TDbfParser::ExtractFromBuffer(const uint8_t* record) {
  for (auto& v : FFields) {
    const TDbfFieldDef& def = *v->def;
    switch (v->type) {
      case etString: {
        const char* p = reinterpret_cast<const char*>(record + def.Offset());
        size_t len = static_cast<size_t>(def.Size());
        if (FStringFieldMode == smRaw) {
          v->s.assign(p, len);
        } else {
          // Trims the raw bytes before conversion: "Anna" in a field of width 10 is cut to 4
          // bytes, and an all-space field to an empty text.
          if (FStringFieldMode == smAnsiTrim) {
            while (len > 0 && p[len - 1] == ' ') --len;
          }
          v->s = ToUtf8(FDbfFile->UseCodePage(), std::string_view(p, len));
        }
        break;
      }
      case etInteger: {
        int32_t x = 0;
        // The destination must match the requested type, so a 16-bit field is read into an int16_t
        // and then widened. ftAutoInc is read as ftInteger.
        if (def.FieldType() == ftSmallint) {
          int16_t s = 0;
          if (FDbfFile->GetFieldDataFromDef(def, ftSmallint, record, &s, false)) x = s;
        } else if (!FDbfFile->GetFieldDataFromDef(def, ftInteger, record, &x, false)) {
          x = 0;
        }
        v->i32 = x;
        break;
      }
      case etLargeInt: {
        int64_t x = 0;
        // A failed read yields 0, not the previous record's value; the expression cannot tell it
        // from a stored 0.
        if (!FDbfFile->GetFieldDataFromDef(def, ftLargeint, record, &x, false)) x = 0;
        v->i64 = x;
        break;
      }
      case etFloat: {
        double x = 0;
        if (!FDbfFile->GetFieldDataFromDef(def, ftFloat, record, &x, false)) x = 0;
        v->f = x;
        break;
      }
      case etDateTime: {
        double x = 0;
        // Passes the field's own type, as both ftDate and ftDateTime fields arrive here.
        if (!FDbfFile->GetFieldDataFromDef(def, def.FieldType(), record, &x, false)) x = 0;
        v->f = x;
        break;
      }
      case etBoolean: {
        int16_t x = 0;
        if (!FDbfFile->GetFieldDataFromDef(def, ftBoolean, record, &x, false)) x = 0;
        v->b = x != 0;
        break;
      }
      default:
        break;
    }
  }
  EvaluateCurrent();
  return ResultValue();
}

int TDbfParser::GetResultLen() {
  switch (GetResultType()) {
    case etInteger:
      return 4;
    case etLargeInt:
    case etFloat:
    case etDateTime:
      return 8;
    case etBoolean:
      return 1;
    case etString: {
      if (!FDbfFile || FDbfFile->RecordSize() <= 0) return 0;
      // Evaluating the blank record also overwrites the field variables and the last result. With
      // raw fields of widths 10 and 20 joined, the length is 30.
      std::vector<uint8_t> blank = FDbfFile->DefaultBuffer();
      return static_cast<int>(ExtractFromBuffer(blank.data()).s.size());
    }
    default:
      return 0;
  }
}

TDbfIndexParser::TDbfIndexParser(TDbfFile* dbfFile) : TDbfParser(dbfFile) {
  // Raw mode keeps each text field at its full width, which gives keys a length independent of the
  // record's contents.
  SetStringFieldMode(smRaw);
  SetCaseInsensitive(false);
}

TExprWord* TDbfIndexParser::HandleUnknownVariable(const std::string& name) {
  const TDbfFieldDef* def = GetVariableInfo(name);
  // Looked up first to separate an unknown name from an unusable type, since the base method
  // answers nullptr to both.
  if (!def) throw EParserException(STRING_INDEX_BASED_ON_UNKNOWN_FIELD, name);
  TExprWord* w = TDbfParser::HandleUnknownVariable(name);
  if (!w) throw EParserException(STRING_INVALID_INDEX_FIELD_TYPE, def->FieldName());
  return w;
}

void TDbfIndexParser::ValidateExpression(const std::string& text) {
  // The expression stays compiled and current even when a check below throws.
  ParseExpression(text);
  TExpressionType t = GetResultType();
  // A boolean field may appear inside the expression, but a boolean result is refused.
  if (t != etString && t != etInteger && t != etLargeInt && t != etFloat && t != etDateTime)
    throw EParserException(STRING_INVALID_INDEX_TYPE);
  if (t == etString) {
    int len = GetResultLen();
    // Exactly 100 bytes pass: raw fields of 60 and 40 are accepted, 60 and 41 are not.
    if (len > 100) throw EParserException(STRING_INDEX_EXPRESSION_TOO_LONG, text, len);
  }
}

}  // namespace lum::dbf
