// The key and filter expression language of DBF tables: tokenizer, tree
// builder, type checker, constant folding and evaluation
// (TCustomExpressionParser), and the words of the language (TExprWord:
// constants, variables, functions and operators).
//
// Types are named by one letter in type specifications: I 32-bit integer,
// L 64-bit integer, F double, S text, B boolean, D date-time (days since
// 1899-12-30). Operators bind by precedence number (lower binds tighter):
// unary minus 20; + - * / 40 (one level; equal operators group from the
// left); comparisons 80; NOT 85; AND 90; OR 100. Parsing takes linear time;
// nesting deeper than kMaxNesting or a tree higher than kMaxTreeDepth
// raises "Expression nested too deeply".
//
// Arithmetic is checked: integer results are computed in 64 bits and a
// result outside the operand type, or a division by zero, raises
// EParserException at evaluation. A constant subtree is folded while parsing
// only when its evaluation succeeds, so that merely compiling "1/0" never
// fails; the error comes when the expression is evaluated.
//
// Ownership: the parser owns its words, tree and results. Variables point at
// values the host owns and refreshes before EvaluateCurrent; they must
// outlive the parser's use of them. Errors: EParserException.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_common.h"

namespace lum::dbf {

LUM_DECLARE_EXCEPTION(EParserException, EDbfError);

enum TExpressionType {
  etInteger,
  etLargeInt,
  etFloat,
  etString,
  etBoolean,
  etDateTime,
  etLeftBracket,
  etRightBracket,
  etComma,
  etUnknown,
};

// Letter of a value type in type specifications ('I', 'L', ...); '?' else.
char ExprTypeLetter(TExpressionType t);

// A typed value (the result buffer of one tree node).
struct TExprValue {
  TExpressionType type = etUnknown;
  int64_t i = 0;  // etInteger (within 32 bits) and etLargeInt
  double f = 0;   // etFloat and etDateTime
  bool b = false;
  std::string s;  // etString
};

class TExprNode;
using TExprFunc = void (*)(TExprNode& node);

enum TExprWordKind { wkConstant, wkVariable, wkFunction, wkLeftBracket, wkRightBracket, wkComma };

// A word of the language. Functions and operators carry a type specification
// (one letter per argument; the minimum argument count may be lower) and an
// evaluation routine; variables point at a host value.
class TExprWord {
 public:
  TExprWordKind kind = wkFunction;
  std::string name;       // upper case for functions; as defined for variables
  std::string shortName;  // optional alternative name
  std::string typeSpec;
  int minArgs = 0;
  TExpressionType resultType = etUnknown;
  int precedence = 0;   // operators only (0 = a function)
  bool prefix = false;  // unary prefix operator (NOT, unary minus)
  TExprFunc func = nullptr;
  // Variables: exactly one of these is set, matching resultType.
  const int32_t* intVar = nullptr;
  const int64_t* largeVar = nullptr;
  const double* floatVar = nullptr;  // also date-time
  const std::string* stringVar = nullptr;
  const bool* boolVar = nullptr;
  int fixedLen = -1;  // text variables: fixed result length (field width)
  // Constants.
  TExprValue constant;

  bool IsOperator() const { return precedence > 0; }
  int MaxArgs() const { return static_cast<int>(typeSpec.size()); }
  bool CanVary() const { return kind == wkVariable; }
};

// A node of the expression tree. Its value is the node's result buffer.
class TExprNode {
 public:
  const TExprWord* word = nullptr;
  std::vector<std::unique_ptr<TExprNode>> args;
  TExprValue value;
  int height = 1;  // of the subtree (a leaf is 1)
  TExprValue& Arg(size_t i) { return args[i]->value; }
};

class TCustomExpressionParser {
 public:
  // Limits that keep hostile expressions from exhausting the stack: the
  // nesting of brackets, calls and prefix operators while parsing, and the
  // height of the finished tree ("Expression nested too deeply").
  static constexpr int kMaxNesting = 512;
  static constexpr int kMaxTreeDepth = 1000;

  TCustomExpressionParser();
  virtual ~TCustomExpressionParser();
  TCustomExpressionParser(const TCustomExpressionParser&) = delete;
  TCustomExpressionParser& operator=(const TCustomExpressionParser&) = delete;

  // Parses text into the evaluation list (replacing any earlier expression).
  void CompileExpression(std::string_view text);
  // Runs the evaluation list; the result is ResultValue().
  void EvaluateCurrent();
  const TExprValue& ResultValue() const;
  TExpressionType GetResultType() const;
  bool HasExpression() const { return FRoot != nullptr; }
  void ClearExpressions();

  TExprWord& DefineIntegerVariable(const std::string& name, const int32_t* value);
  TExprWord& DefineLargeIntVariable(const std::string& name, const int64_t* value);
  TExprWord& DefineDateTimeVariable(const std::string& name, const double* value);
  TExprWord& DefineBooleanVariable(const std::string& name, const bool* value);
  TExprWord& DefineFloatVariable(const std::string& name, const double* value);
  TExprWord& DefineStringVariable(const std::string& name, const std::string* value,
                                  int fixedLen = -1);

  // Text comparison settings (the word lists are refilled when they change).
  bool CaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool v);
  bool PartialMatch() const { return FPartialMatch; }
  void SetPartialMatch(bool v);

 protected:
  // Asked for an identifier that is not a known word; answers the word of a
  // variable it defined, or nullptr (then parsing fails).
  virtual TExprWord* HandleUnknownVariable(const std::string& name);
  void FillExpressList();
  // Forgets every variable defined so far (the compiled tree too).
  void ClearVariables();

 private:
  struct Token;
  struct TTreeBuilder;
  void ParseString(std::string_view text, std::vector<Token>& tokens);
  void Check(std::vector<Token>& tokens);
  std::unique_ptr<TExprNode> MakeTree(const std::vector<Token>& tokens, size_t a, size_t b);
  void CheckArguments(TExprNode& node);
  void RemoveConstants(std::unique_ptr<TExprNode>& node);
  void MakeLinkedList(TExprNode& node);
  const TExprWord* FindWord(const std::string& upperName) const;
  TExprWord* FindVariable(const std::string& name) const;

  std::vector<std::unique_ptr<TExprWord>> FWords;      // working list
  std::vector<std::unique_ptr<TExprWord>> FVariables;  // host variables
  std::vector<std::unique_ptr<TExprWord>> FConstants;  // folded and literal constants
  std::unique_ptr<TExprNode> FRoot;
  std::vector<TExprNode*> FList;  // evaluation order
  bool FCaseInsensitive = true;
  bool FPartialMatch = false;
};

// Decimal digits of an integer, optionally right-aligned in width with pad.
std::string GetStrFromInt(int32_t v);
std::string GetStrFromInt_Width(int32_t v, int width, char pad);
std::string GetStrFromInt64(int64_t v);
std::string GetStrFromInt64_Width(int64_t v, int width, char pad);

// Registers the built-in words of one text-comparison flavour into list.
void AddBuiltinWords(std::vector<std::unique_ptr<TExprWord>>& list, bool caseInsensitive,
                     bool partialMatch);

}  // namespace lum::dbf
