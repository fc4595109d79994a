// The small markup parser of memo text: splits one line into runs of text
// and tags ("<B>", "</I>", "<FONT color=#ff0000>", "<A href=...>") and hands
// each to a callback; helpers read a tag's name and attribute values.
//
// The parser keeps a view of the text it was given: the caller keeps the text
// alive while Exec runs. A NUL byte ends the text. Nothing here throws except
// what the callbacks throw.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace lum::report {

class THTMLParser {
 public:
  // The tag in upper case and the tag as written, both from "<" to ">".
  using TFoundTagEvent = std::function<void(const std::string& tag, const std::string& actualTag)>;
  using TFoundTextEvent = std::function<void(const std::string& text)>;

  explicit THTMLParser(std::string_view text);

  bool Done = false;
  TFoundTagEvent OnFoundTag;
  TFoundTextEvent OnFoundText;

  std::string_view Raw() const { return FRaw; }
  // Position of the last reported item (the end of a text run, the ">" of a
  // tag).
  size_t Current() const { return FCurrent; }

  // Walks the text: OnFoundText for every run of text, OnFoundTag for every
  // tag. A ">" inside quotes does not end a tag. A tag (or a quoted value)
  // that the text ends inside is not reported. Missing callbacks do nothing.
  void Exec();

  // The name of a tag: from after blanks and "<" to the next blank or ">"
  // ("</A>" gives "/A").
  static std::string GetTagName(std::string_view tag);
  // The value of attribute `name` (any letter case) with its quotes removed;
  // empty when the tag has no such attribute.
  static std::string GetVal(std::string_view tag, std::string_view name);
  // `name=value` as written in the tag (quotes kept, trimmed); empty when
  // either is empty or the attribute is not there.
  static std::string GetNameValPair(std::string_view tag, std::string_view name);
  // The value of a `name=value` pair without quotes; empty without "=".
  static std::string GetValFromNameVal(std::string_view pair);

 private:
  std::string_view FRaw;
  size_t FCurrent = 0;
};

}  // namespace lum::report
