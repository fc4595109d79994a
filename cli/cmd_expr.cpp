// lumreport expr FORMULA [--var NAME=TYPE:VALUE ...] [--json]: evaluates one
//   formula with every built-in visible and prints its type name, a TAB and
//   its value (or {"type": ..., "value": ...} with --json). TYPE is one of
//   the letters B I F D S C. A parse, check or evaluation error prints its
//   message on standard error and exits 1. An argument of "--" and a letter
//   is an option (unknown ones are usage errors); after "--" every argument
//   is the formula, so a formula may start with "--".
#include <cctype>
#include <iostream>

#include "cli/command.h"
#include "expr/lumexprtext.h"

namespace lum::cli {
namespace {

const char* const kExprUsage =
    "  expr [--var NAME=TYPE:VALUE ...] [--json] [--] FORMULA\n"
    "                                          evaluate a formula (TYPE: B I F D S C)";

int RunExpr(const Args& args) {
  std::string formula;
  bool haveFormula = false, json = false, optionsEnded = false;
  std::vector<std::string> vars;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool option = !optionsEnded && a.size() > 2 && a.compare(0, 2, "--") == 0 &&
                        std::isalpha(static_cast<unsigned char>(a[2]));
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!option && !haveFormula) {
      formula = a;
      haveFormula = true;
    } else if (!option) {
      throw UsageError("unexpected argument '" + a + "'");
    } else if (a == "--json") {
      json = true;
    } else if (a == "--var") {
      if (i + 1 >= args.size()) throw UsageError("--var needs NAME=TYPE:VALUE");
      vars.push_back(args[++i]);
    } else if (a.rfind("--var=", 0) == 0) {
      vars.push_back(a.substr(6));
    } else {
      throw UsageError("unknown option '" + a + "'");
    }
  }
  if (!haveFormula) throw UsageError("missing FORMULA");
  try {
    expr::TLumExpressionParser parser;
    parser.SetBuiltIns(expr::AllBuiltInCategories());
    for (const std::string& v : vars) expr::AddVariableFromText(parser.Identifiers(), v);
    parser.SetExpression(formula);
    // Aggregates start empty: one formula is evaluated over no records.
    if (parser.ExprNode() && parser.ExprNode()->HasAggregate()) parser.ExprNode()->InitAggregate();
    expr::TLumExpressionResult r = parser.Evaluate();
    if (json)
      std::cout << expr::ResultJson(r) << "\n";
    else
      std::cout << expr::ResultTypeName(r.ResultType) << "\t" << expr::ResultValueText(r) << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}

}  // namespace

LUM_CLI_COMMAND("expr", kExprUsage, RunExpr);

}  // namespace lum::cli
