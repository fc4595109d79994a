// Field objects of the dataset framework: typed views of one column of the
// current record, reading and writing through the dataset's field data hooks.
#include <cstring>
#include <limits>

#include "platform/checked.h"
#include "platform/dataset.h"
#include "platform/textformat.h"

namespace lum::platform {

namespace {

template <typename T>
bool ReadScalar(const TField& f, T& out) {
  T v{};
  if (!f.GetData(&v)) return false;
  out = v;
  return true;
}

template <typename T>
void WriteScalar(TField& f, T v) {
  f.SetData(&v);
}

bool IsTextType(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid;
}

}  // namespace

TField::TField(TDataSet* dataset, const TFieldDef& def)
    : FDataSet(dataset),
      FFieldName(def.Name()),
      FDataType(def.DataType()),
      FSize(def.Size()),
      FPrecision(def.Precision()),
      FRequired(def.Required()),
      FFieldNo(def.FieldNo()) {}

void TField::AccessError(const char* typeName) const {
  DatabaseError(Format(SInvalidTypeConversion, typeName, FFieldName), FDataSet);
}

bool TField::GetData(void* buffer, bool nativeFormat) const {
  if (FDataSet == nullptr || !FDataSet->Active()) return false;
  return FDataSet->GetFieldData(this, buffer, nativeFormat);
}

void TField::SetData(const void* buffer, bool nativeFormat) {
  if (FDataSet == nullptr) DatabaseError(SInactiveDataset);
  TDataSetState s = FDataSet->State();
  if (s != dsEdit && s != dsInsert && s != dsNewValue && s != dsSetKey && s != dsCalcFields &&
      s != dsFilter)
    DatabaseError(SNotEditing, FDataSet);
  if (FReadOnly && s != dsCalcFields && s != dsFilter)
    DatabaseError(Format("Field %s cannot be modified, it is read-only.", FFieldName), FDataSet);
  FDataSet->SetFieldData(this, buffer, nativeFormat);
  FDataSet->FieldChanged(this);
}

bool TField::IsNull() const {
  return !GetData(nullptr);
}
std::string TField::AsString() const {
  AccessError("String");
}
int32_t TField::AsInteger() const {
  AccessError("Integer");
}
int64_t TField::AsLargeInt() const {
  AccessError("LargeInt");
}
double TField::AsFloat() const {
  AccessError("Float");
}
Currency TField::AsCurrency() const {
  return Currency::FromDouble(AsFloat());
}
bool TField::AsBoolean() const {
  AccessError("Boolean");
}
TDateTime TField::AsDateTime() const {
  AccessError("DateTime");
}
TVariant TField::Value() const {
  AccessError("Variant");
}
void TField::SetAsString(const std::string&) {
  AccessError("String");
}
void TField::SetAsInteger(int32_t) {
  AccessError("Integer");
}
void TField::SetAsLargeInt(int64_t) {
  AccessError("LargeInt");
}
void TField::SetAsFloat(double) {
  AccessError("Float");
}
void TField::SetAsCurrency(Currency v) {
  SetAsFloat(v.ToDouble());
}
void TField::SetAsBoolean(bool) {
  AccessError("Boolean");
}
void TField::SetAsDateTime(TDateTime) {
  AccessError("DateTime");
}
void TField::SetValue(const TVariant&) {
  AccessError("Variant");
}
void TField::Clear() {
  SetData(nullptr);
}

// --- text
// ---------------------------------------------------------------------

std::string TStringField::AsString() const {
  std::vector<char> buf(static_cast<size_t>(DataSize()) + 1, '\0');
  if (!GetData(buf.data())) return std::string();
  size_t n = strnlen(buf.data(), static_cast<size_t>(Size() < 0 ? 0 : Size()));
  return std::string(buf.data(), n);
}

bool TStringField::IsNull() const {
  return !GetData(nullptr);
}

int32_t TStringField::AsInteger() const {
  int64_t v = AsLargeInt();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    DatabaseError(Format("\"%s\" is not a valid integer", AsString()), DataSet());
  return static_cast<int32_t>(v);
}

int64_t TStringField::AsLargeInt() const {
  std::string s = AsString();
  int64_t v = 0;
  if (!TryStrToInt64(s, v)) DatabaseError(Format("\"%s\" is not a valid integer", s), DataSet());
  return v;
}

double TStringField::AsFloat() const {
  std::string s = AsString();
  double v = 0;
  if (!TryStrToFloat(s, v)) DatabaseError(Format("\"%s\" is not a valid float", s), DataSet());
  return v;
}

Currency TStringField::AsCurrency() const {
  std::string s = AsString();
  Currency v;
  if (!TryStrToCurr(s, v)) DatabaseError(Format("\"%s\" is not a valid float", s), DataSet());
  return v;
}

bool TStringField::AsBoolean() const {
  std::string s = AsString();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

TDateTime TStringField::AsDateTime() const {
  return StrToDateTime(AsString());
}

TVariant TStringField::Value() const {
  if (IsNull()) return TVariant::Null();
  return TVariant(AsString());
}

void TStringField::SetAsString(const std::string& v) {
  size_t n = std::min(v.size(), static_cast<size_t>(Size() < 0 ? 0 : Size()));
  std::vector<char> buf(static_cast<size_t>(DataSize()) + 1, '\0');
  std::memcpy(buf.data(), v.data(), n);
  SetData(buf.data());
}

void TStringField::SetAsInteger(int32_t v) {
  SetAsString(IntToStr(v));
}
void TStringField::SetAsLargeInt(int64_t v) {
  SetAsString(IntToStr(v));
}
void TStringField::SetAsFloat(double v) {
  SetAsString(FloatToStr(v));
}
void TStringField::SetAsCurrency(Currency v) {
  SetAsString(CurrToStr(v));
}
void TStringField::SetAsBoolean(bool v) {
  SetAsString(v ? "T" : "F");
}
void TStringField::SetAsDateTime(TDateTime v) {
  SetAsString(DateTimeToStr(v));
}

void TStringField::SetValue(const TVariant& v) {
  if (v.IsClear())
    Clear();
  else
    SetAsString(v.AsString());
}

// --- integers
// -------------------------------------------------------------------

bool TIntegerField::ReadInt(int64_t& out) const {
  switch (DataType()) {
    case ftSmallint: {
      int16_t v = 0;
      if (!ReadScalar(*this, v)) return false;
      out = v;
      return true;
    }
    case ftWord: {
      uint16_t v = 0;
      if (!ReadScalar(*this, v)) return false;
      out = v;
      return true;
    }
    case ftLargeint:
      return ReadScalar(*this, out);
    default: {
      int32_t v = 0;
      if (!ReadScalar(*this, v)) return false;
      out = v;
      return true;
    }
  }
}

std::string TIntegerField::AsString() const {
  int64_t v = 0;
  return ReadInt(v) ? IntToStr(v) : std::string();
}

int64_t TIntegerField::AsLargeInt() const {
  int64_t v = 0;
  return ReadInt(v) ? v : 0;
}

int32_t TIntegerField::AsInteger() const {
  int64_t v = AsLargeInt();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    DatabaseError(Format("Value %s of field %s does not fit in 32 bits", IntToStr(v), FieldName()),
                  DataSet());
  return static_cast<int32_t>(v);
}

double TIntegerField::AsFloat() const {
  return static_cast<double>(AsLargeInt());
}
Currency TIntegerField::AsCurrency() const {
  return Currency::FromInt(AsLargeInt());
}
bool TIntegerField::AsBoolean() const {
  return AsLargeInt() != 0;
}

TVariant TIntegerField::Value() const {
  int64_t v = 0;
  if (!ReadInt(v)) return TVariant::Null();
  if (DataType() == ftLargeint) return TVariant(v);
  return TVariant(static_cast<int32_t>(v));
}

void TIntegerField::SetAsLargeInt(int64_t v) {
  int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  switch (DataType()) {
    case ftSmallint:
      lo = -32768;
      hi = 32767;
      break;
    case ftWord:
      lo = 0;
      hi = 65535;
      break;
    case ftLargeint:
      WriteScalar(*this, v);
      return;
    default:
      break;
  }
  if (v < lo || v > hi)
    DatabaseError(Format("%s is not a valid value for field %s. The allowed "
                         "range is %s to %s",
                         IntToStr(v), FieldName(), IntToStr(lo), IntToStr(hi)),
                  DataSet());
  if (DataType() == ftSmallint)
    WriteScalar(*this, static_cast<int16_t>(v));
  else if (DataType() == ftWord)
    WriteScalar(*this, static_cast<uint16_t>(v));
  else
    WriteScalar(*this, static_cast<int32_t>(v));
}

void TIntegerField::SetAsInteger(int32_t v) {
  SetAsLargeInt(v);
}
void TIntegerField::SetAsBoolean(bool v) {
  SetAsLargeInt(v ? 1 : 0);
}

void TIntegerField::SetAsFloat(double v) {
  int64_t i = 0;
  try {
    i = Round64(v);
  } catch (const EConvertError&) {
    DatabaseError(Format("%s is not a valid value for field %s", FloatToStr(v), FieldName()),
                  DataSet());
  }
  SetAsLargeInt(i);
}

void TIntegerField::SetAsCurrency(Currency v) {
  SetAsLargeInt(TVariant(v).AsInt64());
}

void TIntegerField::SetAsString(const std::string& v) {
  if (v.empty()) {
    Clear();
    return;
  }
  int64_t i = 0;
  if (!TryStrToInt64(v, i)) DatabaseError(Format("\"%s\" is not a valid integer", v), DataSet());
  SetAsLargeInt(i);
}

void TIntegerField::SetValue(const TVariant& v) {
  if (v.IsClear())
    Clear();
  else
    SetAsLargeInt(v.AsInt64());
}

// --- floats, currency, BCD
// ---------------------------------------------------------

bool TFloatField::ReadDouble(double& out) const {
  if (DataType() == ftBCD) {
    Currency c;
    if (!ReadCurrency(c)) return false;
    out = c.ToDouble();
    return true;
  }
  return ReadScalar(*this, out);
}

bool TFloatField::ReadCurrency(Currency& out) const {
  if (DataType() == ftBCD) {
    int64_t raw = 0;
    if (!ReadScalar(*this, raw)) return false;
    out = Currency::FromRaw(raw);
    return true;
  }
  double d = 0;
  if (!ReadScalar(*this, d)) return false;
  out = Currency::FromDouble(d);
  return true;
}

std::string TFloatField::AsString() const {
  if (DataType() == ftBCD) {
    Currency c;
    return ReadCurrency(c) ? CurrToStr(c) : std::string();
  }
  double d = 0;
  return ReadDouble(d) ? FloatToStr(d) : std::string();
}

double TFloatField::AsFloat() const {
  double d = 0;
  return ReadDouble(d) ? d : 0.0;
}

Currency TFloatField::AsCurrency() const {
  Currency c;
  return ReadCurrency(c) ? c : Currency{};
}

int64_t TFloatField::AsLargeInt() const {
  if (DataType() == ftBCD) return TVariant(AsCurrency()).AsInt64();
  return Round64(AsFloat());
}

int32_t TFloatField::AsInteger() const {
  return Round32(AsFloat());
}

TVariant TFloatField::Value() const {
  if (DataType() == ftCurrency || DataType() == ftBCD) {
    Currency c;
    return ReadCurrency(c) ? TVariant(c) : TVariant::Null();
  }
  double d = 0;
  return ReadDouble(d) ? TVariant(d) : TVariant::Null();
}

void TFloatField::SetAsFloat(double v) {
  if (DataType() == ftBCD) {
    SetAsCurrency(Currency::FromDouble(v));
    return;
  }
  WriteScalar(*this, v);
}

void TFloatField::SetAsCurrency(Currency v) {
  if (DataType() == ftBCD) {
    WriteScalar(*this, v.value);
    return;
  }
  WriteScalar(*this, v.ToDouble());
}

void TFloatField::SetAsInteger(int32_t v) {
  SetAsLargeInt(v);
}

void TFloatField::SetAsLargeInt(int64_t v) {
  if (DataType() == ftBCD)
    SetAsCurrency(Currency::FromInt(v));
  else
    SetAsFloat(static_cast<double>(v));
}

void TFloatField::SetAsString(const std::string& v) {
  if (v.empty()) {
    Clear();
    return;
  }
  if (DataType() == ftBCD) {
    Currency c;
    if (!TryStrToCurr(v, c)) DatabaseError(Format("\"%s\" is not a valid float", v), DataSet());
    SetAsCurrency(c);
    return;
  }
  double d = 0;
  if (!TryStrToFloat(v, d)) DatabaseError(Format("\"%s\" is not a valid float", v), DataSet());
  SetAsFloat(d);
}

void TFloatField::SetValue(const TVariant& v) {
  if (v.IsClear())
    Clear();
  else if (DataType() == ftBCD || v.VarType() == varCurrency)
    SetAsCurrency(v.AsCurrency());
  else
    SetAsFloat(v.AsDouble());
}

// --- booleans
// -------------------------------------------------------------------

bool TBooleanField::AsBoolean() const {
  uint16_t v = 0;
  return ReadScalar(*this, v) && v != 0;
}

std::string TBooleanField::AsString() const {
  uint16_t v = 0;
  if (!ReadScalar(*this, v)) return std::string();
  return v != 0 ? "True" : "False";
}

int32_t TBooleanField::AsInteger() const {
  return AsBoolean() ? 1 : 0;
}
int64_t TBooleanField::AsLargeInt() const {
  return AsBoolean() ? 1 : 0;
}

TVariant TBooleanField::Value() const {
  uint16_t v = 0;
  if (!ReadScalar(*this, v)) return TVariant::Null();
  return TVariant(v != 0);
}

void TBooleanField::SetAsBoolean(bool v) {
  WriteScalar(*this, static_cast<uint16_t>(v ? 1 : 0));
}
void TBooleanField::SetAsInteger(int32_t v) {
  SetAsBoolean(v != 0);
}

void TBooleanField::SetAsString(const std::string& v) {
  if (v.empty()) {
    Clear();
    return;
  }
  bool b = false;
  if (!TryStrToBool(v, b)) DatabaseError(Format("\"%s\" is not a valid boolean", v), DataSet());
  SetAsBoolean(b);
}

void TBooleanField::SetValue(const TVariant& v) {
  if (v.IsClear())
    Clear();
  else
    SetAsBoolean(v.AsBoolean());
}

// --- date and time
// ------------------------------------------------------------------

TDateTime TDateTimeField::AsDateTime() const {
  double d = 0;
  return ReadScalar(*this, d) ? d : 0.0;
}

double TDateTimeField::AsFloat() const {
  return AsDateTime();
}

std::string TDateTimeField::AsString() const {
  double d = 0;
  if (!ReadScalar(*this, d)) return std::string();
  if (DataType() == ftDate) return DateToStr(d);
  if (DataType() == ftTime) return TimeToStr(d);
  return DateTimeToStr(d);
}

TVariant TDateTimeField::Value() const {
  double d = 0;
  if (!ReadScalar(*this, d)) return TVariant::Null();
  return TVariant::FromDateTime(d);
}

void TDateTimeField::SetAsDateTime(TDateTime v) {
  WriteScalar(*this, v);
}
void TDateTimeField::SetAsFloat(double v) {
  SetAsDateTime(v);
}

void TDateTimeField::SetAsString(const std::string& v) {
  if (v.empty()) {
    Clear();
    return;
  }
  TDateTime d = 0;
  bool ok = DataType() == ftDate   ? TryStrToDate(v, d)
            : DataType() == ftTime ? TryStrToTime(v, d)
                                   : TryStrToDateTime(v, d);
  if (!ok) DatabaseError(Format("\"%s\" is not a valid date/time", v), DataSet());
  SetAsDateTime(d);
}

void TDateTimeField::SetValue(const TVariant& v) {
  if (v.IsClear())
    Clear();
  else
    SetAsDateTime(v.AsDateTime());
}

// --- bytes
// ----------------------------------------------------------------------

std::string TBytesField::AsString() const {
  std::vector<uint8_t> buf(static_cast<size_t>(DataSize()), 0);
  if (!GetData(buf.data())) return std::string();
  if (DataType() == ftVarBytes) {
    uint16_t len = 0;
    std::memcpy(&len, buf.data(), 2);
    size_t n = std::min<size_t>(len, buf.size() - 2);
    return std::string(reinterpret_cast<const char*>(buf.data() + 2), n);
  }
  return std::string(reinterpret_cast<const char*>(buf.data()), buf.size());
}

TVariant TBytesField::Value() const {
  if (IsNull()) return TVariant::Null();
  return TVariant(AsString());
}

void TBytesField::SetAsString(const std::string& v) {
  std::vector<uint8_t> buf(static_cast<size_t>(DataSize()), 0);
  size_t cap = static_cast<size_t>(Size() < 0 ? 0 : Size());
  size_t n = std::min(v.size(), cap);
  if (DataType() == ftVarBytes) {
    uint16_t len = static_cast<uint16_t>(std::min<size_t>(n, 65535));
    std::memcpy(buf.data(), &len, 2);
    std::memcpy(buf.data() + 2, v.data(), len);
  } else {
    std::memcpy(buf.data(), v.data(), n);
  }
  SetData(buf.data());
}

void TBytesField::SetValue(const TVariant& v) {
  if (v.IsClear())
    Clear();
  else
    SetAsString(v.AsString());
}

// --- blobs
// ----------------------------------------------------------------------

std::string TBlobField::AsString() const {
  if (DataSet() == nullptr || !DataSet()->Active()) return std::string();
  auto s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  if (!s) return std::string();
  s->SetPosition(0);
  return s->ReadAll();
}

TVariant TBlobField::Value() const {
  if (IsNull()) return TVariant::Null();
  return TVariant(AsString());
}

void TBlobField::SetAsString(const std::string& v) {
  auto s = DataSet()->CreateBlobStream(this, bmWrite);
  if (!v.empty()) s->WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
  s.reset();
  DataSet()->FieldChanged(this);
}

void TBlobField::SetValue(const TVariant& v) {
  if (v.IsClear())
    Clear();
  else
    SetAsString(v.AsString());
}

void TBlobField::Clear() {
  SetAsString(std::string());
}

void TBlobField::SaveToStream(TStream& stream) const {
  if (DataSet() == nullptr || !DataSet()->Active()) return;
  auto s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  if (s) stream.CopyFrom(*s, 0);
}

void TBlobField::LoadFromStream(TStream& stream) {
  SetAsString(stream.ReadAll());
}

int64_t TBlobField::BlobSize() const {
  if (DataSet() == nullptr || !DataSet()->Active()) return 0;
  auto s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return s ? s->Size() : 0;
}

// --------------------------------------------------------------------------------

std::unique_ptr<TField> CreateFieldForDef(TDataSet* dataset, const TFieldDef& def) {
  TFieldType t = def.DataType();
  if (IsBlobFieldType(t)) return std::make_unique<TBlobField>(dataset, def);
  switch (t) {
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
      return std::make_unique<TIntegerField>(dataset, def);
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return std::make_unique<TFloatField>(dataset, def);
    case ftBoolean:
      return std::make_unique<TBooleanField>(dataset, def);
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      return std::make_unique<TDateTimeField>(dataset, def);
    case ftBytes:
    case ftVarBytes:
      return std::make_unique<TBytesField>(dataset, def);
    default:
      break;
  }
  (void)IsTextType;
  return std::make_unique<TStringField>(dataset, def);
}

}  // namespace lum::platform
