// TStringList: an ordered list of strings, each with an optional object
// pointer (not owned unless OwnsObjects is set), with name=value access, text
// with line breaks, optional sorting and duplicate control.
// Index errors raise EListError "List index out of bounds (%d)"; inserting
// into a sorted list by position raises EListError "Operation not allowed on
// sorted list"; a duplicate under dupError raises EListError "String list does
// not allow duplicates". Comparisons ignore ASCII case unless CaseSensitive.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"

namespace lum::platform {

class TStream;

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TPersistent {
 public:
  TStringList() = default;
  ~TStringList() override;
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);

  int Count() const { return static_cast<int>(FItems.size()); }
  // Appends (or, when sorted, inserts in order); returns the index.
  int Add(std::string_view s);
  int AddObject(std::string_view s, TObject* object);
  void AddStrings(const TStringList& other);
  void Insert(int index, std::string_view s);  // 0..Count
  void InsertObject(int index, std::string_view s, TObject* object);
  void Delete(int index);
  void Clear();
  void Exchange(int a, int b);
  void Move(int from, int to);

  const std::string& Strings(int index) const;
  void SetStrings(int index, std::string_view s);
  TObject* Objects(int index) const;
  void SetObjects(int index, TObject* object);

  int IndexOf(std::string_view s) const;
  int IndexOfName(std::string_view name) const;
  int IndexOfObject(const TObject* object) const;
  // Binary search of a sorted list: true when found; index = match or insert position.
  bool Find(std::string_view s, int& index) const;

  // Every line followed by LineBreak; reading splits at CR, LF or CR LF.
  std::string Text() const;
  void SetText(std::string_view text);
  const std::string& LineBreak() const { return FLineBreak; }
  void SetLineBreak(std::string lb) { FLineBreak = std::move(lb); }

  // name=value lines.
  char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char c) { FNameValueSeparator = c; }
  std::string Names(int index) const;  // "" for a line without separator
  std::string ValueFromIndex(int index) const;
  std::string Values(std::string_view name) const;  // "" when absent
  // Replaces or adds the line; an empty value deletes it.
  void SetValues(std::string_view name, std::string_view value);

  bool Sorted() const { return FSorted; }
  void SetSorted(bool sorted);
  void Sort();
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates d) { FDuplicates = d; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool on);
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool on) { FOwnsObjects = on; }

  // OnChange fires after each change unless an update is pending (then once at EndUpdate).
  std::function<void(TStringList*)> OnChange;
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

  void LoadFromStream(TStream& stream);  // from the stream's position to its end
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

  bool Equals(const TStringList& other) const;  // same strings in the same order
  void Assign(const TPersistent* source) override;

 private:
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };
  int Compare(std::string_view a, std::string_view b) const;
  void CheckIndex(int index) const;
  void InsertItem(int index, std::string_view s, TObject* object);
  void Changed();
  void FreeObject(TObject* object);

  std::vector<Item> FItems;
  std::string FLineBreak = "\r\n";
  char FNameValueSeparator = '=';
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
  TDuplicates FDuplicates = dupIgnore;
  int FUpdateCount = 0;
  bool FChangedWhileUpdating = false;
};

}  // namespace lum::platform
