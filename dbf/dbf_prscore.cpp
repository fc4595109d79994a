// Tokenizer, tree builder, type checker, folding and evaluation of the DBF
// expression language (see dbf_prscore.h).
#include "dbf/dbf_prscore.h"

#include <cctype>
#include <charconv>
#include <map>

#include "platform/strutils.h"

namespace lum::dbf {

namespace {

constexpr const char* kTooFew = "Function or operand has too few arguments";
constexpr const char* kTooMany = "Function or operand has too many arguments";
constexpr const char* kTypeMismatch = "Argument type mismatch";

// The four flavours of built-in word lists (case-insensitive x partial),
// built once; immutable afterwards, so trees may point into them.
struct TWordList {
  std::vector<std::unique_ptr<TExprWord>> words;
  // Overloads share a name, hence a multimap; equal keys keep the order in which AddBuiltinWords
  // listed them, and CheckArguments takes the first overload that fits.
  std::multimap<std::string, const TExprWord*> byName;  // name and short name
};

const TWordList& BuiltinList(bool ci, bool pm) {
  static const TWordList* lists[4] = {};
  // The static initializer runs once, on the first call, even if threads race for it. Bit 0 of the
  // index is the case-insensitive flag and bit 1 the partial flag, the same coding as in the
  // return below: ci false with pm true gives list 2.
  static const bool init = [] {
    for (int k = 0; k < 4; ++k) {
      auto* l = new TWordList;  // lives for the process
      AddBuiltinWords(l->words, (k & 1) != 0, (k & 2) != 0);
      for (auto& w : l->words) {
        l->byName.emplace(w->name, w.get());
        if (!w->shortName.empty()) l->byName.emplace(w->shortName, w.get());
      }
      lists[k] = l;
    }
    return true;
  }();
  (void)init;
  return *lists[(ci ? 1 : 0) | (pm ? 2 : 0)];
}

bool IsIdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

}  // namespace

// CheckArguments joins these letters into a signature and compares it with a word's typeSpec, so
// they must match the letters used there. An unknown type gives '?'.
char ExprTypeLetter(TExpressionType t) {
  switch (t) {
    case etInteger:
      return 'I';
    case etLargeInt:
      return 'L';
    case etFloat:
      return 'F';
    case etString:
      return 'S';
    case etBoolean:
      return 'B';
    case etDateTime:
      return 'D';
    default:
      return '?';
  }
}

enum TTokenKind { tkWord, tkLeft, tkRight, tkComma };

struct TCustomExpressionParser::Token {
  TTokenKind kind = tkWord;
  std::string text;
  const TExprWord* word = nullptr;  // tkWord: the word (first overload)
};

TCustomExpressionParser::TCustomExpressionParser() = default;
TCustomExpressionParser::~TCustomExpressionParser() = default;

void TCustomExpressionParser::SetCaseInsensitive(bool v) {
  if (v == FCaseInsensitive) return;
  FCaseInsensitive = v;
  FillExpressList();
}

void TCustomExpressionParser::SetPartialMatch(bool v) {
  if (v == FPartialMatch) return;
  FPartialMatch = v;
  FillExpressList();
}

void TCustomExpressionParser::FillExpressList() {
  // The built-in lists are shared and immutable; a compiled tree keeps
  // pointing at the flavour it was compiled with until it is recompiled.
}

// The name must come in upper case, as the map compares exactly. Only the name counts here; the
// overload is chosen in CheckArguments once the argument types are known.
const TExprWord* TCustomExpressionParser::FindWord(const std::string& upperName) const {
  const TWordList& l = BuiltinList(FCaseInsensitive, FPartialMatch);
  auto it = l.byName.find(upperName);
  return it == l.byName.end() ? nullptr : it->second;
}

TExprWord* TCustomExpressionParser::FindVariable(const std::string& name) const {
  for (auto& v : FVariables) {
    if (platform::SameText(v->name, name)) return v.get();
  }
  return nullptr;
}

// Last resort of ParseString for a name that is neither built in nor defined; null makes it raise
// the unknown-variable error.
TExprWord* TCustomExpressionParser::HandleUnknownVariable(const std::string&) {
  return nullptr;
}

namespace {
// Names are unique apart from case: defining one again drops the old word first. Words sit on the
// heap, so the returned reference stays valid while the vector grows.
TExprWord& NewVariable(std::vector<std::unique_ptr<TExprWord>>& vars, const std::string& name,
                       TExpressionType t) {
  for (auto it = vars.begin(); it != vars.end(); ++it) {
    if (platform::SameText((*it)->name, name)) {
      vars.erase(it);
      break;
    }
  }
  auto w = std::make_unique<TExprWord>();
  w->kind = wkVariable;
  w->name = name;
  w->resultType = t;
  vars.push_back(std::move(w));
  return *vars.back();
}
}  // namespace

// Like the other Define methods, this keeps the caller's pointer and not the value.
// EvaluateCurrent reads through it on each run, so the variable must outlive its use here and may
// change between runs without a new compile.
TExprWord& TCustomExpressionParser::DefineIntegerVariable(const std::string& name,
                                                          const int32_t* value) {
  TExprWord& w = NewVariable(FVariables, name, etInteger);
  w.intVar = value;
  return w;
}
TExprWord& TCustomExpressionParser::DefineLargeIntVariable(const std::string& name,
                                                           const int64_t* value) {
  TExprWord& w = NewVariable(FVariables, name, etLargeInt);
  w.largeVar = value;
  return w;
}
TExprWord& TCustomExpressionParser::DefineDateTimeVariable(const std::string& name,
                                                           const double* value) {
  TExprWord& w = NewVariable(FVariables, name, etDateTime);
  w.floatVar = value;
  return w;
}
TExprWord& TCustomExpressionParser::DefineBooleanVariable(const std::string& name,
                                                          const bool* value) {
  TExprWord& w = NewVariable(FVariables, name, etBoolean);
  w.boolVar = value;
  return w;
}
TExprWord& TCustomExpressionParser::DefineFloatVariable(const std::string& name,
                                                        const double* value) {
  TExprWord& w = NewVariable(FVariables, name, etFloat);
  w.floatVar = value;
  return w;
}
TExprWord& TCustomExpressionParser::DefineStringVariable(const std::string& name,
                                                         const std::string* value, int fixedLen) {
  TExprWord& w = NewVariable(FVariables, name, etString);
  w.stringVar = value;
  w.fixedLen = fixedLen;
  return w;
}

void TCustomExpressionParser::ClearVariables() {
  // Tree nodes point at variable words, so the tree goes before the words do.
  ClearExpressions();
  FVariables.clear();
}

// FList points at nodes of FRoot, and these at words in FConstants, so the three are emptied
// together.
void TCustomExpressionParser::ClearExpressions() {
  FList.clear();
  FRoot.reset();
  FConstants.clear();
}

// ---------------------------------------------------------------- tokenizing

void TCustomExpressionParser::ParseString(std::string_view text, std::vector<Token>& tokens) {
  std::string src = platform::Trim(text);
  size_t i = 0;
  const size_t n = src.size();
  // Moves the value into a new word kept in FConstants; the token gets only a pointer. The type is
  // copied out before v is moved.
  auto addConstant = [&](TExprValue v, std::string shown) {
    auto w = std::make_unique<TExprWord>();
    w->kind = wkConstant;
    w->name = std::move(shown);
    w->resultType = v.type;
    w->constant = std::move(v);
    Token t;
    t.kind = tkWord;
    t.text = w->name;
    t.word = w.get();
    FConstants.push_back(std::move(w));
    tokens.push_back(std::move(t));
  };
  while (i < n) {
    char c = src[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '(' || c == ')' || c == ',') {
      Token t;
      t.kind = c == '(' ? tkLeft : c == ')' ? tkRight : tkComma;
      t.text = std::string(1, c);
      tokens.push_back(std::move(t));
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      // Quoted text; the quote doubled inside stands for itself.
      std::string s;
      size_t j = i + 1;
      bool closed = false;
      while (j < n) {
        if (src[j] == c) {
          if (j + 1 < n && src[j + 1] == c) {
            s += c;
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        s += src[j++];
      }
      if (!closed) throw EParserException("Unterminated string constant in expression");
      TExprValue v;
      v.type = etString;
      v.s = s;
      addConstant(std::move(v), src.substr(i, j - i));
      i = j;
      continue;
    }
    bool hex = (c == '$' && i + 1 < n && std::isxdigit(static_cast<unsigned char>(src[i + 1]))) ||
               (c == '0' && i + 2 < n && (src[i + 1] == 'x' || src[i + 1] == 'X') &&
                std::isxdigit(static_cast<unsigned char>(src[i + 2])));
    if (hex) {
      size_t j = i + (c == '$' ? 1 : 2);
      size_t start = j;
      while (j < n && std::isxdigit(static_cast<unsigned char>(src[j]))) ++j;
      uint64_t u = 0;
      auto r = std::from_chars(src.data() + start, src.data() + j, u, 16);
      if (r.ec != std::errc() || u > static_cast<uint64_t>(INT64_MAX))
        throw EParserException("Number out of range in expression: %s", src.substr(i, j - i));
      TExprValue v;
      v.i = static_cast<int64_t>(u);
      // $7FFFFFFF is still an etInteger, $80000000 = 2147483648 an etLargeInt.
      v.type = v.i <= INT32_MAX ? etInteger : etLargeInt;
      addConstant(std::move(v), GetStrFromInt64(static_cast<int64_t>(u)));
      i = j;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(src[i + 1])))) {
      size_t j = i;
      bool isFloat = false;
      while (j < n && std::isdigit(static_cast<unsigned char>(src[j]))) ++j;
      if (j < n && src[j] == '.') {
        isFloat = true;
        ++j;
        while (j < n && std::isdigit(static_cast<unsigned char>(src[j]))) ++j;
      }
      if (j < n && (src[j] == 'e' || src[j] == 'E')) {
        // An exponent counts only with a digit after it: in 2e+x the number is 2, and e starts a
        // name.
        size_t k = j + 1;
        if (k < n && (src[k] == '+' || src[k] == '-')) ++k;
        if (k < n && std::isdigit(static_cast<unsigned char>(src[k]))) {
          isFloat = true;
          j = k;
          while (j < n && std::isdigit(static_cast<unsigned char>(src[j]))) ++j;
        }
      }
      std::string num = src.substr(i, j - i);
      TExprValue v;
      // No sign is read here, as Check deals with minus. So in -9223372036854775808 the digits
      // alone exceed int64 and the constant becomes a float.
      if (!isFloat) {
        int64_t x = 0;
        auto r = std::from_chars(num.data(), num.data() + num.size(), x);
        if (r.ec == std::errc()) {
          v.i = x;
          v.type = x <= INT32_MAX ? etInteger : etLargeInt;
        } else {
          isFloat = true;  // too large for 64 bits: a float constant
        }
      }
      if (isFloat) {
        double d = 0;
        std::from_chars(num.data(), num.data() + num.size(), d);
        v.type = etFloat;
        v.f = d;
      }
      addConstant(std::move(v), num);
      i = j;
      continue;
    }
    if (IsIdentStart(c)) {
      size_t j = i;
      while (j < n && IsIdentChar(src[j])) ++j;
      std::string name = src.substr(i, j - i);
      Token t;
      t.kind = tkWord;
      t.text = name;
      // Built-in words come first, so a variable with the name of one can't be reached from an
      // expression.
      t.word = FindWord(platform::UpperCase(name));
      if (!t.word) t.word = FindVariable(name);
      if (!t.word) t.word = HandleUnknownVariable(name);
      if (!t.word) throw EParserException("Unknown variable '" + name + "' found.");
      tokens.push_back(std::move(t));
      i = j;
      continue;
    }
    // Operator characters: two-character groups stay together.
    std::string op(1, c);
    if (i + 1 < n) {
      std::string two = src.substr(i, 2);
      // Groups are taken whole, so a--b is looked up as the single word -- while a - -b gives two
      // minus signs.
      static const char* groups[] = {"<=", ">=", "<>", "!=", "&&", "||", ":=", "++", "--"};
      for (const char* g : groups) {
        if (two == g) op = two;
      }
    }
    Token t;
    t.kind = tkWord;
    t.text = op;
    t.word = FindWord(op);
    if (!t.word) throw EParserException("Unknown variable '" + op + "' found.");
    tokens.push_back(std::move(t));
    i += op.size();
  }
}

// ------------------------------------------------------------------ checking

namespace {
bool IsOperand(const TExprWord* w) {
  return w && (w->kind == wkConstant || w->kind == wkVariable);
}
}  // namespace

// Rewrites signs, then rejects neighbours that no tree could join, so the builder meets fewer
// cases and the messages can name both tokens. Operators at a wrong place are left to the builder.
void TCustomExpressionParser::Check(std::vector<Token>& tokens) {
  // Unary minus where an operand is expected; a unary plus is dropped.
  std::vector<Token> out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    Token& t = tokens[i];
    // Looks at out and not at tokens[i - 1], because that token may have been dropped or moved
    // away. In 3 - -2 the second minus follows an operator and becomes the prefix word -@.
    bool operandExpected = out.empty() || out.back().kind == tkLeft || out.back().kind == tkComma ||
                           (out.back().kind == tkWord && out.back().word->IsOperator());
    if (t.kind == tkWord && operandExpected && (t.text == "-" || t.text == "+")) {
      if (t.text == "+") continue;
      t.word = FindWord("-@");
    }
    out.push_back(std::move(t));
  }
  tokens.swap(out);

  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == tkLeft) ++depth;
    // Checked at each step, so a) + (b fails although its brackets balance in number.
    if (t.kind == tkRight && --depth < 0) throw EParserException("Unequal brackets");
    if (i == 0) continue;
    const Token& p = tokens[i - 1];
    bool prevOperand = p.kind == tkWord && IsOperand(p.word);
    bool curOperand = t.kind == tkWord && (IsOperand(t.word) || !t.word->IsOperator());
    bool prevFunction = p.kind == tkWord && p.word->kind == wkFunction && !p.word->IsOperator();
    if ((prevOperand || prevFunction) && curOperand)
      throw EParserException("Missing operator between '" + p.text + "' and '" + t.text + "'");
    if (p.kind == tkRight && t.kind == tkLeft)
      throw EParserException("Missing operator between )(");
    if (p.kind == tkRight && curOperand)
      throw EParserException("Missing operator between ) and constant/variable");
    if (prevOperand && t.kind == tkLeft)
      throw EParserException("Missing operator between constant/variable and (");
  }
  if (depth > 0) throw EParserException("Missing closing bracket");
}

// ------------------------------------------------------------- building tree

// Precedence climbing over the checked tokens: a chain of operators of one
// level is built in a loop (linear time, grouping from the left); brackets,
// calls and prefix operators recurse, and that nesting is capped, as is the
// height of the tree that later passes walk recursively.
struct TCustomExpressionParser::TTreeBuilder {
  TCustomExpressionParser& parser;
  const std::vector<Token>& tokens;
  size_t pos;
  size_t end;
  int nesting = 0;

  struct Nest {
    TTreeBuilder& b;
    explicit Nest(TTreeBuilder& builder) : b(builder) {
      // If this throws, ~Nest does not run and the count stays raised; the builder is abandoned
      // with the error, so nothing reads it again.
      if (++b.nesting > kMaxNesting) {
        throw EParserException("Expression nested too deeply (more than %d levels)", kMaxNesting);
      }
    }
    ~Nest() { --b.nesting; }
  };

  static std::unique_ptr<TExprNode> Node(const TExprWord* word) {
    auto n = std::make_unique<TExprNode>();
    n->word = word;
    return n;
  }

  // A long chain such as a + b + c + d recurses little, but each operator puts the earlier ones a
  // level lower. So height needs its own cap, tested before the argument is added.
  void AddArg(TExprNode& node, std::unique_ptr<TExprNode> arg) {
    node.height = std::max(node.height, arg->height + 1);
    if (node.height > kMaxTreeDepth) {
      throw EParserException("Expression nested too deeply (more than %d levels)", kMaxTreeDepth);
    }
    node.args.push_back(std::move(arg));
  }

  // Operators binding tighter than limit (a smaller precedence number).
  std::unique_ptr<TExprNode> Binary(int limit) {
    Nest nest(*this);
    std::unique_ptr<TExprNode> left = Operand();
    while (pos < end) {
      const Token& t = tokens[pos];
      if (t.kind != tkWord || !t.word->IsOperator() || t.word->prefix) break;
      // An operator of equal precedence ends the inner call and is taken by the outer loop, which
      // groups to the left: 10 - 4 - 3 becomes (10 - 4) - 3 = 3.
      if (t.word->precedence >= limit) break;
      ++pos;
      auto node = Node(t.word);
      AddArg(*node, std::move(left));
      AddArg(*node, Binary(t.word->precedence));
      left = std::move(node);
    }
    return left;
  }

  std::unique_ptr<TExprNode> Operand() {
    if (pos >= end) throw EParserException(kTooFew);
    const Token& t = tokens[pos];
    if (t.kind == tkLeft) {
      ++pos;
      if (pos < end && tokens[pos].kind == tkRight) throw EParserException(kTooFew);
      // Brackets reset the limit, so operators of any precedence below INT32_MAX can stand inside.
      auto inner = Binary(INT32_MAX);
      if (pos >= end || tokens[pos].kind != tkRight) {
        throw EParserException("Missing closing bracket");
      }
      ++pos;
      return inner;
    }
    if (t.kind == tkRight) throw EParserException(kTooFew);
    if (t.kind != tkWord) throw EParserException("Unexpected '%s' in expression", t.text);
    if (t.word->IsOperator()) {
      if (!t.word->prefix) throw EParserException(kTooFew);
      ++pos;
      // With the Nest inside Binary, each prefix operator uses two levels of kMaxNesting and a
      // bracket one.
      Nest nest(*this);
      auto node = Node(t.word);
      AddArg(*node, Binary(t.word->precedence));
      return node;
    }
    ++pos;
    auto node = Node(t.word);
    // A function named without brackets becomes a node with no arguments; CheckArguments rejects
    // it if no overload allows that.
    if (t.word->kind != wkFunction || pos >= end || tokens[pos].kind != tkLeft) return node;
    // A call: arguments separated by commas of its own level.
    ++pos;
    if (pos < end && tokens[pos].kind == tkRight) {
      ++pos;
    } else {
      for (;;) {
        AddArg(*node, Binary(INT32_MAX));
        if (pos < end && tokens[pos].kind == tkComma) {
          ++pos;
          continue;
        }
        if (pos < end && tokens[pos].kind == tkRight) {
          ++pos;
          break;
        }
        throw EParserException("Missing closing bracket");
      }
    }
    int maxArgs = 0;
    const TWordList& l = BuiltinList(parser.FCaseInsensitive, parser.FPartialMatch);
    auto range = l.byName.equal_range(platform::UpperCase(t.text));
    for (auto it = range.first; it != range.second; ++it)
      maxArgs = std::max(maxArgs, it->second->MaxArgs());
    if (static_cast<int>(node->args.size()) > maxArgs) throw EParserException("Too many arguments");
    return node;
  }
};

std::unique_ptr<TExprNode> TCustomExpressionParser::MakeTree(const std::vector<Token>& tokens,
                                                             size_t a, size_t b) {
  TTreeBuilder builder{*this, tokens, a, b};
  auto root = builder.Binary(INT32_MAX);
  // Something left over means a token no rule could take, such as the comma in 1, 2.
  if (builder.pos != b) {
    throw EParserException("Unexpected '%s' in expression", tokens[builder.pos].text);
  }
  return root;
}

// ------------------------------------------------------------- type checking

void TCustomExpressionParser::CheckArguments(TExprNode& node) {
  for (auto& a : node.args) CheckArguments(*a);
  const TExprWord* w = node.word;
  if (w->kind != wkFunction) {
    node.value.type = w->resultType;
    return;
  }
  std::string spec;
  for (auto& a : node.args) spec += ExprTypeLetter(a->value.type);
  const TWordList& l = BuiltinList(FCaseInsensitive, FPartialMatch);
  // Searches by the word's full name, so a call by short name sees the same overloads.
  auto range = l.byName.equal_range(w->name);
  int minAll = INT32_MAX, maxAll = 0;
  const TExprWord* match = nullptr;
  const int n = static_cast<int>(spec.size());
  for (auto it = range.first; it != range.second; ++it) {
    const TExprWord* c = it->second;
    if (c->name != w->name) continue;  // a short name equal to another word's name
    minAll = std::min(minAll, c->minArgs);
    maxAll = std::max(maxAll, c->MaxArgs());
    // The signature need only match the start of typeSpec, which leaves trailing arguments
    // optional: a call with a string and an integer gives SI and fits SII if minArgs is 2. Types
    // are not converted here, so an integer does not match an F.
    if (!match && n >= c->minArgs && n <= c->MaxArgs() &&
        c->typeSpec.compare(0, static_cast<size_t>(n), spec) == 0)
      match = c;
  }
  if (n < minAll) throw EParserException(kTooFew);
  if (n > maxAll) throw EParserException(kTooMany);
  if (!match) throw EParserException(kTypeMismatch);
  // The word found while parsing may be another overload, so the chosen one replaces it; folding
  // and evaluation then call its func.
  node.word = match;
  node.value.type = match->resultType;
}

// ----------------------------------------------------------- constant folding

void TCustomExpressionParser::RemoveConstants(std::unique_ptr<TExprNode>& node) {
  bool allConstant = true;
  for (auto& a : node->args) {
    RemoveConstants(a);
    if (a->word->kind != wkConstant) allConstant = false;
  }
  if (node->word->kind != wkFunction || !allConstant) return;
  // The function runs on a separate node, so an error leaves the real one untouched. Argument
  // values come from the words, because MakeLinkedList fills in the values of constant nodes only
  // later.
  TExprNode trial;
  trial.word = node->word;
  trial.value.type = node->word->resultType;
  for (auto& a : node->args) {
    auto c = std::make_unique<TExprNode>();
    c->word = a->word;
    c->value = a->word->constant;
    trial.args.push_back(std::move(c));
  }
  try {
    node->word->func(trial);
  } catch (const EParserException&) {
    return;  // left for evaluation, which raises the error then
  }
  switch (trial.value.type) {
    case etInteger:
    case etLargeInt:
    case etFloat:
    case etString:
    case etBoolean:
    case etDateTime:
      break;
    default:
      throw EParserException("No support for resulttype %d. Please fix the DBF engine code.",
                             static_cast<int>(trial.value.type));
  }
  auto w = std::make_unique<TExprWord>();
  w->kind = wkConstant;
  w->name = "(constant)";
  w->resultType = trial.value.type;
  w->constant = trial.value;
  auto leaf = std::make_unique<TExprNode>();
  leaf->word = w.get();
  leaf->value = trial.value;
  // The leaf has a bare pointer to the word, so FConstants must keep it until ClearExpressions.
  // Assigning to node then frees the folded subtree.
  FConstants.push_back(std::move(w));
  node = std::move(leaf);
}

// Lists the nodes arguments first, so EvaluateCurrent can run in one loop without recursion: x * 2
// + 1 gives x, *, +. Constants get their value once here and stay out of the list, so a func must
// not alter its arguments. It has to run after RemoveConstants, which frees nodes.
void TCustomExpressionParser::MakeLinkedList(TExprNode& node) {
  for (auto& a : node.args) MakeLinkedList(*a);
  if (node.word->kind == wkConstant) {
    node.value = node.word->constant;
    return;
  }
  FList.push_back(&node);
}

// Each stage needs the one before: Check settles signs, CheckArguments picks overloads, and
// folding calls their funcs. An error empties everything, the previous expression included, so
// EvaluateCurrent then raises instead of using old results.
void TCustomExpressionParser::CompileExpression(std::string_view text) {
  ClearExpressions();
  try {
    std::vector<Token> tokens;
    ParseString(text, tokens);
    Check(tokens);
    // Tested after Check, because a lone + is dropped there and leaves nothing, just as empty text
    // does.
    if (tokens.empty()) throw EParserException(kTooFew);
    auto root = MakeTree(tokens, 0, tokens.size());
    CheckArguments(*root);
    RemoveConstants(root);
    FRoot = std::move(root);
    MakeLinkedList(*FRoot);
  } catch (...) {
    ClearExpressions();
    throw;
  }
}

void TCustomExpressionParser::EvaluateCurrent() {
  if (!FRoot) throw EParserException("No expression to evaluate");
  // Arguments stand before the nodes using them, so each func finds its inputs ready. For a
  // constant expression the list is empty and the root already has its value.
  for (TExprNode* n : FList) {
    const TExprWord* w = n->word;
    if (w->kind == wkVariable) {
      switch (w->resultType) {
        case etInteger:
          // Both integer types share the field i, and floats and dates share f; the type in value
          // tells them apart.
          n->value.i = *w->intVar;
          break;
        case etLargeInt:
          n->value.i = *w->largeVar;
          break;
        case etFloat:
        case etDateTime:
          n->value.f = *w->floatVar;
          break;
        case etBoolean:
          n->value.b = *w->boolVar;
          break;
        case etString:
          n->value.s = *w->stringVar;
          break;
        default:
          break;
      }
    } else {
      w->func(*n);
    }
  }
}

// Holds the outcome of the last EvaluateCurrent; the reference points into the tree and ends with
// the next compile.
const TExprValue& TCustomExpressionParser::ResultValue() const {
  if (!FRoot) throw EParserException("No expression to evaluate");
  return FRoot->value;
}

TExpressionType TCustomExpressionParser::GetResultType() const {
  return FRoot ? FRoot->value.type : etUnknown;
}

// ------------------------------------------------------------ number helpers

std::string GetStrFromInt64(int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters. to_chars adds no terminator, so
  // the end pointer sets the length.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string GetStrFromInt(int32_t v) {
  return GetStrFromInt64(v);
}

// Never cuts: a number as long as width or longer comes back whole. With width 6, -42 gives -00042
// when padded with zeros and three spaces before -42 when padded with blanks.
std::string GetStrFromInt64_Width(int64_t v, int width, char pad) {
  std::string s = GetStrFromInt64(v);
  if (static_cast<int>(s.size()) >= width) return s;
  if (pad == '0' && v < 0) {
    // Zero padding goes between the sign and the digits.
    return "-" + std::string(static_cast<size_t>(width) - s.size(), '0') + s.substr(1);
  }
  return std::string(static_cast<size_t>(width) - s.size(), pad) + s;
}

std::string GetStrFromInt_Width(int32_t v, int width, char pad) {
  return GetStrFromInt64_Width(v, width, pad);
}

}  // namespace lum::dbf
