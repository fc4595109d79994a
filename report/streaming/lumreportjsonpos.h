// Where the values of a JSON text are: the line and column (both from 1;
// columns count bytes) of every value by its JSON pointer, so that messages
// about a document can point into its file. Knows nothing of designs.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace lum::report {

struct TJsonPosition {
  int Line = 1;
  int Column = 1;
};

// The position of byte `offset` of `text`.
TJsonPosition JsonPositionAt(std::string_view text, size_t offset);

// Every value's position by JSON pointer ("" is the root; "/Report/Pages/0"
// with "~0" and "~1" escapes). A text that is not well-formed JSON yields
// the values before the fault.
std::map<std::string, TJsonPosition> JsonValuePositions(std::string_view text);

}  // namespace lum::report
