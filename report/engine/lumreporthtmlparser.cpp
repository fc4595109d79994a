#include "report/engine/lumreporthtmlparser.h"

#include "platform/strutils.h"

namespace lum::report {

namespace {

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

}  // namespace

THTMLParser::THTMLParser(std::string_view text) : FRaw(text) {
  // The text ends at its first NUL, as a C string would.
  const size_t nul = FRaw.find('\0');
  if (nul != std::string_view::npos) FRaw = FRaw.substr(0, nul);
}

void THTMLParser::Exec() {
  const size_t len = FRaw.size();
  size_t i = 0;
  Done = false;
  while (i < len && !Done) {
    // A run of text up to the next "<".
    const size_t textStart = i;
    while (i < len && FRaw[i] != '<') ++i;
    if (i >= len) Done = true;
    if (i > textStart) {
      FCurrent = i;
      if (OnFoundText) OnFoundText(std::string(FRaw.substr(textStart, i - textStart)));
    }
    if (Done) break;

    // A tag from "<" to ">"; quoted values may hold a ">". Every step is
    // bounded by the text, so an open quote or tag at the end stops the walk
    // without reporting the tag.
    const size_t tagStart = i;
    while (FRaw[i] != '>') {
      if (IsQuote(FRaw[i])) {
        const char quote = FRaw[i];
        ++i;
        while (i < len && FRaw[i] != quote) ++i;
        if (i >= len) {
          Done = true;
          break;
        }
      }
      ++i;
      if (i >= len) {
        Done = true;
        break;
      }
    }
    if (Done) break;
    FCurrent = i;
    const std::string tag(FRaw.substr(tagStart, i - tagStart + 1));
    if (OnFoundTag) OnFoundTag(platform::UpperCase(tag), tag);
    ++i;
  }
}

std::string THTMLParser::GetTagName(std::string_view tag) {
  size_t i = 0;
  while (i < tag.size() && (tag[i] == '\t' || tag[i] == ' ' || tag[i] == '<')) ++i;
  const size_t start = i;
  while (i < tag.size() && tag[i] != '\0' && tag[i] != ' ' && tag[i] != '>') ++i;
  return std::string(tag.substr(start, i - start));
}

std::string THTMLParser::GetNameValPair(std::string_view tag, std::string_view name) {
  if (tag.empty() || name.empty()) return {};
  const std::string upperTag = platform::UpperCase(tag);
  const size_t found = upperTag.find(" " + platform::UpperCase(name));
  if (found == std::string::npos) return {};
  const size_t n = tag.size();
  const size_t start = found + 1;  // the name's first character
  size_t i = start;
  auto at = [&](size_t k) { return k < n ? tag[k] : '\0'; };
  while (i < n && at(i) != '\0' && at(i) != ' ' && at(i) != '=' && at(i) != '>') ++i;
  if (at(i) == '=') ++i;
  if (i < n && at(i) != '\0' && at(i) != ' ' && at(i) != '>') {
    if (IsQuote(at(i))) {
      const char quote = at(i);
      ++i;
      while (i < n && at(i) != quote && at(i) != '\0' && at(i) != '>') ++i;
    } else {
      while (i < n && at(i) != ' ' && at(i) != '\0' && at(i) != '>') ++i;
    }
    // The closing quote or blank belongs to the pair; a ">" does not.
    if (i < n && at(i) != '>') ++i;
  }
  return platform::Trim(tag.substr(start, i - start));
}

std::string THTMLParser::GetValFromNameVal(std::string_view pair) {
  const size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return {};
  size_t start = eq + 1;
  size_t end;
  if (start < pair.size() && IsQuote(pair[start])) {
    const char quote = pair[start];
    ++start;
    end = pair.find(quote, start);
  } else {
    end = pair.find(' ', start);
  }
  if (end == std::string_view::npos) end = pair.size();
  return std::string(pair.substr(start, end - start));
}

std::string THTMLParser::GetVal(std::string_view tag, std::string_view name) {
  return GetValFromNameVal(GetNameValPair(tag, name));
}

}  // namespace lum::report
