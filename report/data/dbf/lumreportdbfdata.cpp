/*
 * Feeds a report from a DBF table and, when linked, shows only the records that match the master's
 * current values. DoOpen plans once whether a tag of the table's index files can serve the link,
 * then Start picks the records, again on each DoFirst. Start ends in one of three states that
 * DoNext and DoEOF follow: no records (FNone), a key range on the tag, or a list of record numbers
 * from the in-memory index (FMatches).
 */
#include "report/data/dbf/lumreportdbfdata.h"

#include "dbf/dbf_idxfile.h"
#include "platform/strutils.h"

namespace lum::report {

using platform::TVariant;

TLumReportDbfData::TLumReportDbfData(platform::TComponent* owner) : TLumReportDatasetData(owner) {}

TLumReportDbfData::~TLumReportDbfData() = default;

void TLumReportDbfData::SetTable(dbf::TDbfTable* table) {
  FTable = table;
  SetDataSet(table);
  FPlanned = FIndexed = false;
  FIndex.clear();
}

// The check comes before any change, so a refused link leaves the old one and its plan in place.
void TLumReportDbfData::SetLink(TLumReportLink link) {
  if (link.DetailFields.size() != link.MasterFields.size())
    throw EReportDataError(Name() + ": link: the key needs as many master fields as detail fields");
  FLink = std::move(link);
  FPlanned = FIndexed = false;
  FIndex.clear();
}

void TLumReportDbfData::DoOpen() {
  TLumReportDatasetData::DoOpen();
  if (!FLink.Active() || FTable == nullptr) return;
  if (!FPlanned) {
    for (const std::string& f : FLink.DetailFields)
      if (FTable->FindField(f) == nullptr)
        throw EReportDataError("%s: link: no field \"%s\" in %s", Name(), f, FTable->TableName());
    FLinkTag.clear();
    if (FLink.DetailFields.size() == 1) {
      for (const auto& idx : FTable->IndexFiles()) {
        const std::vector<std::string> names = idx->GetIndexNames();
        for (int t = 0; t < idx->TagCount() && FLinkTag.empty(); ++t) {
          // A unique tag keeps one record per key value, so a master's further records would be
          // missing from it.
          if ((idx->GetFlags(t) & (dbf::kIndexUnique | dbf::kIndexDescending)) != 0) continue;
          // The tag's expression must be the bare field name; one such as UPPER(CUSTID) has other
          // keys and is passed over.
          if (platform::SameText(platform::Trim(idx->GetExpression(t)), FLink.DetailFields[0]) &&
              static_cast<size_t>(t) < names.size())
            FLinkTag = names[static_cast<size_t>(t)];
        }
      }
    }
    FPlanned = true;
  }
  if (!FLinkTag.empty() && FTable->IndexName() != FLinkTag) FTable->SetIndexName(FLinkTag);
  Start();
}

// The key bytes of the linked tag for a master value, when the value's kind
// fits the key's; none otherwise (the in-memory index serves instead).
std::optional<std::string> TLumReportDbfData::RangeKey(const TVariant& v) const {
  dbf::TIndexFile* idx = FTable->ActiveIndexFile();
  if (idx == nullptr) return std::nullopt;
  dbf::TExprValue value;
  const char type = idx->GetKeyType();
  if (type == 'C') {
    if (v.VarType() != platform::varString) return std::nullopt;
    std::string s = FTable->Translate(v.AsString(), true);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // An empty result and none differ for Start: empty means no record can match, as with 12 bytes
    // against a key of 10, while none sends it to the in-memory index.
    if (static_cast<int>(s.size()) > idx->GetKeyLen()) return std::string();  // matches nothing
    value.type = dbf::etString;
    value.s = s;
  } else if (type == 'N' || type == 'F') {
    switch (v.VarType()) {
      case platform::varInteger:
      case platform::varInt64:
        value.type = dbf::etLargeInt;
        value.i = v.AsInt64();
        break;
      case platform::varDouble:
      case platform::varCurrency:
        value.type = dbf::etFloat;
        value.f = v.AsDouble();
        break;
      default:
        return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  return idx->PrepareKey(value);
}

// Walks the whole table once and notes the record numbers of each key, with the linked tag
// switched off first.
void TLumReportDbfData::BuildIndex() {
  FIndex.clear();
  if (!FLinkTag.empty()) FTable->SetIndexName("");
  std::vector<platform::TField*> fields;
  for (const std::string& f : FLink.DetailFields) fields.push_back(&FTable->FieldByName(f));
  std::vector<TVariant> key(fields.size());
  for (FTable->First(); !FTable->Eof(); FTable->Next()) {
    for (size_t k = 0; k < fields.size(); ++k) key[k] = fields[k]->Value();
    if (std::optional<std::string> text = LinkKeyOf(key))
      FIndex[*text].push_back(FTable->PhysicalRecNo());
  }
  FIndexed = true;
  // With the tag forgotten, later starts use this index too, until SetTable or SetLink asks for a
  // new plan.
  FLinkTag.clear();
}

void TLumReportDbfData::Start() {
  FNone = false;
  FMatches = nullptr;
  FMatchPos = 0;
  const std::vector<TVariant> values = LinkMasterValues(FLink, Name());
  const std::optional<std::string> text = LinkKeyOf(values);
  if (!text) {
    FNone = true;
    return;
  }
  if (!FLinkTag.empty()) {
    if (std::optional<std::string> key = RangeKey(values[0])) {
      if (key->empty()) {
        FNone = true;
        return;
      }
      // Both ends are the same key, so only its records are in range. FMatches stays null, which
      // leaves moving and the end test to the base class.
      FTable->SetRangeBuffer(*key, *key);
      return;
    }
    // A master value of another kind than the key's: the records by value.
    BuildIndex();
  }
  if (!FIndexed) BuildIndex();
  auto it = FIndex.find(*text);
  if (it == FIndex.end()) {
    FNone = true;
    return;
  }
  FMatches = &it->second;
  // An entry is created only together with its first record number, so element 0 exists.
  FTable->SetRecNo((*FMatches)[0]);
}

void TLumReportDbfData::DoFirst() {
  if (!FLink.Active() || FTable == nullptr) {
    TLumReportDatasetData::DoFirst();
    return;
  }
  Start();
}

void TLumReportDbfData::DoNext() {
  if (!FLink.Active() || FTable == nullptr || FMatches == nullptr) {
    if (!FNone) TLumReportDatasetData::DoNext();
    return;
  }
  // Past the last match the table is not moved; DoEOF tells the end from FMatchPos alone.
  if (++FMatchPos < FMatches->size()) FTable->SetRecNo((*FMatches)[FMatchPos]);
}

void TLumReportDbfData::DoClose() {
  // A linked detail is closed after each master record and opened for the
  // next: the table stays open in between rather than reading its header
  // and indexes anew each time.
  if (FLink.Active() && FTable != nullptr) return;
  TLumReportDatasetData::DoClose();
}

bool TLumReportDbfData::DoEOF() {
  if (!FLink.Active() || FTable == nullptr) return TLumReportDatasetData::DoEOF();
  // Asked first, because the table stays open between masters and its own end says nothing about
  // an empty match.
  if (FNone) return true;
  if (FMatches != nullptr) return FMatchPos >= FMatches->size();
  return TLumReportDatasetData::DoEOF();
}

}  // namespace lum::report
