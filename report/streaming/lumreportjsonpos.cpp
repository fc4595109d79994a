/*
 * Walks a JSON text once by recursive descent and notes the line and column at which each value
 * starts, keyed by its JSON pointer. The scanner extends the pointer on the way down and counts
 * lines while it skips blanks. It builds no values and stops at the first fault, keeping what it
 * has noted so far. A separate function turns a plain byte offset into a line and column by
 * counting the newlines before it.
 */
#include "report/streaming/lumreportjsonpos.h"

#include <algorithm>

namespace lum::report {

namespace {

class TScanner {
 public:
  TScanner(std::string_view text, std::map<std::string, TJsonPosition>& out)
      : FText(text), FOut(out) {}

  // Scans one value at the current place; false at a fault.
  bool Value(const std::string& pointer, int depth) {
    Blanks();
    if (FPos >= FText.size() || depth > 512) return false;
    // Noted before the value is scanned, so a container that breaks off inside still has its
    // place.
    FOut[pointer] = TJsonPosition{FLine, static_cast<int>(FPos - FLineStart) + 1};
    const char c = FText[FPos];
    if (c == '{') {
      ++FPos;
      Blanks();
      // An empty object needs its own exit, because the loop insists on a name.
      if (Peek('}')) return ++FPos, true;
      while (true) {
        Blanks();
        std::string name;
        if (!String(&name)) return false;
        Blanks();
        if (!Peek(':')) return false;
        ++FPos;
        if (!Value(pointer + "/" + Escape(name), depth + 1)) return false;
        Blanks();
        if (Peek(',')) {
          ++FPos;
          continue;
        }
        if (Peek('}')) return ++FPos, true;
        return false;
      }
    }
    if (c == '[') {
      ++FPos;
      Blanks();
      if (Peek(']')) return ++FPos, true;
      for (int i = 0;; ++i) {
        if (!Value(pointer + "/" + std::to_string(i), depth + 1)) return false;
        Blanks();
        if (Peek(',')) {
          ++FPos;
          continue;
        }
        if (Peek(']')) return ++FPos, true;
        return false;
      }
    }
    if (c == '"') return String(nullptr);
    // A number or a literal: up to the next delimiter.
    const size_t start = FPos;
    // Stops in front of a newline without consuming it, since only Blanks counts lines. The
    // spelling of the word is not checked.
    while (FPos < FText.size() && FText[FPos] != ',' && FText[FPos] != '}' && FText[FPos] != ']' &&
           FText[FPos] != ' ' && FText[FPos] != '\n' && FText[FPos] != '\r' && FText[FPos] != '\t')
      ++FPos;
    return FPos > start;
  }

 private:
  bool Peek(char c) const { return FPos < FText.size() && FText[FPos] == c; }
  void Blanks() {
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (c == '\n') {
        ++FLine;
        FLineStart = FPos + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++FPos;
    }
  }
  // A string; its raw text (escapes other than \" and \\ kept) into `out`.
  bool String(std::string* out) {
    if (!Peek('"')) return false;
    ++FPos;
    while (FPos < FText.size()) {
      const char c = FText[FPos++];
      if (c == '"') return true;
      if (c == '\\' && FPos < FText.size()) {
        // The character after a backslash is consumed with it, so an escaped quote does not end
        // the string.
        const char e = FText[FPos++];
        if (out) {
          if (e == '"' || e == '\\' || e == '/')
            *out += e;
          else
            *out += std::string("\\") + e;
        }
      } else if (out) {
        *out += c;
      }
    }
    return false;
  }
  // Works character by character, so the "~" of an inserted "~1" is not escaped again.
  static std::string Escape(const std::string& name) {
    std::string r;
    for (char c : name)
      r += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
    return r;
  }

  std::string_view FText;
  std::map<std::string, TJsonPosition>& FOut;
  size_t FPos = 0;
  int FLine = 1;
  size_t FLineStart = 0;
};

}  // namespace

TJsonPosition JsonPositionAt(std::string_view text, size_t offset) {
  TJsonPosition p;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') {
      ++p.Line;
      lineStart = i + 1;
    }
  p.Column = static_cast<int>(std::min(offset, text.size()) - lineStart) + 1;
  return p;
}

std::map<std::string, TJsonPosition> JsonValuePositions(std::string_view text) {
  std::map<std::string, TJsonPosition> positions;
  // The result is ignored on purpose of the contract: after a fault the map holds what was found
  // up to there.
  TScanner(text, positions).Value("", 0);
  return positions;
}

}  // namespace lum::report
