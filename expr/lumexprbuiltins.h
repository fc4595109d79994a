// The standard function library of the formula language. RegisterStdBuiltins
// adds, for each category in `categories`, that category's definitions to
// the registry (math, strings, date-time, boolean, conversion, aggregates).
// The process-wide registry (BuiltinIdentifiers) is filled with all of them
// on first use. Conversions use the platform's default format settings.
#pragma once

#include "expr/lumexprident.h"

namespace lum::expr {

void RegisterStdBuiltins(TExprBuiltInManager& manager, TBuiltInCategories categories);

}  // namespace lum::expr
