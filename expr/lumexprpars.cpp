/*
 * Recursive-descent parser that turns expression text into a tree of nodes and evaluates it.
 * SetExpression loads the scanner and enters Level1; each further level binds more tightly, from
 * logic through comparison, sums, products, sign and power down to brackets and single operands.
 * Each level starts with its first token already current and returns with the first token it could
 * not use current. Names are resolved through a table of pointers that is rebuilt on the next
 * lookup once FDirty is set. Syntax errors are raised as EExprParser during the descent, while
 * operand types are checked on the finished tree.
 */
#include "expr/lumexprpars.h"

#include "platform/strutils.h"

namespace lum::expr {

namespace {
// Building the table and searching it both go through this key, so names match without regard to
// case, and names that agree in their first 255 characters share one entry.
std::string LookupKey(const std::string& name) {
  return platform::LowerCase(name.size() > 255 ? std::string_view(name).substr(0, 255) : name);
}
}  // namespace

// Counts active Level1 and Level5 calls, because every recursive path of the grammar passes
// through one of them: brackets and arguments through Level1, exponents through Level5. One
// bracket pair costs two counts, so "((1))" reaches 6.
struct TLumExpressionParser::NestingGuard {
  explicit NestingGuard(TLumExpressionParser& p) : parser(p) {
    if (++parser.FNesting > kMaxNesting) {
      // The destructor does not run for an object whose constructor throws, so the count is taken
      // back here.
      --parser.FNesting;
      throw EExprParser("Expression nested too deeply at position %d", parser.FScanner->Pos());
    }
  }
  ~NestingGuard() { --parser.FNesting; }
  TLumExpressionParser& parser;
};

TLumExpressionParser::TLumExpressionParser(platform::TComponent* owner)
    : platform::TComponent(owner),
      FScanner(std::make_unique<TLumExpressionScanner>()),
      FIdentifiers(std::make_unique<TLumExprIdentifierDefs>(this)) {
  FDirty = false;
}

// The tree goes first, while FIdentifiers, whose definitions were passed to its nodes, still
// exists; members are destroyed only after this body.
TLumExpressionParser::~TLumExpressionParser() {
  Destroying();
  FExprNode.reset();
  FHashList.clear();
}

// The lookup table points at the definitions held in FIdentifiers, so it is stale once they are
// replaced.
void TLumExpressionParser::SetIdentifiers(const TLumExprIdentifierDefs& defs) {
  FIdentifiers->Assign(defs);
  FDirty = true;
}

void TLumExpressionParser::SetBuiltIns(TBuiltInCategories set) {
  if (set == FBuiltins) return;
  FBuiltins = set;
  FDirty = true;
}

void TLumExpressionParser::ParserError(const std::string& message) {
  throw EExprParser(message);
}

void TLumExpressionParser::CheckEOF() {
  if (TokenType() == ttEOF) ParserError("Unexpected end of expression");
}

// Setting the text already held does nothing and keeps the current tree. Empty text just drops the
// tree, without a parse.
void TLumExpressionParser::SetExpression(const std::string& text) {
  if (text == FExpression) return;
  FExpression = text;
  FScanner->SetSource(text);
  FExprNode.reset();
  if (text.empty()) return;
  FNesting = 0;
  GetToken();
  FExprNode = Level1();
  // Level1 stops at the first token it cannot use, so anything but the end is leftover input: "1
  // 2" parses 1 and is rejected at 2.
  if (TokenType() != ttEOF)
    throw EExprParser("Badly terminated expression. Found token at position %d : %s",
                      FScanner->Pos(), CurrentToken());
  // The levels only insert conversions and never reject operand types, so a mismatch such as a
  // number added to a string surfaces here.
  FExprNode->CheckTree();
}

TLumExpressionResult TLumExpressionParser::Evaluate() {
  TLumExpressionResult r;
  EvaluateExpression(r);
  return r;
}

// The two messages tell apart having no text from having text for which no tree was built.
void TLumExpressionParser::EvaluateExpression(TLumExpressionResult& result) {
  if (FExpression.empty()) throw EExprParser("Cannot evaluate: empty expression");
  if (!FExprNode) throw EExprParser("Cannot evaluate: error in expression");
  FExprNode->GetNodeValue(result);
}

// Hands the tree over to the caller, or returns false and leaves `node` as it was. The text is
// cleared too, since SetExpression would otherwise take the same text as already parsed and build
// no new tree.
bool TLumExpressionParser::ExtractNode(TLumExprNodePtr& node) {
  if (!FExprNode) return false;
  node = std::move(FExprNode);
  FExprNode.reset();
  FExpression.clear();
  FScanner->SetSource(std::string());
  return true;
}

void TLumExpressionParser::Clear() {
  FExpression.clear();
  FScanner->SetSource(std::string());
  FHashList.clear();
  // An emptied table must be rebuilt before the next lookup.
  FDirty = true;
  FExprNode.reset();
}

// User definitions are entered after the built-ins, so one with the same key replaces the
// built-in. The entries are plain pointers and own nothing.
void TLumExpressionParser::CreateHashList() {
  FHashList.clear();
  if (!FBuiltins.Empty()) {
    TExprBuiltInManager& m = BuiltinsManager();
    for (int i = 0; i < m.Count(); ++i) {
      TLumBuiltInExprIdentifierDef& d = m.Identifiers(i);
      if (FBuiltins.Contains(d.Category())) FHashList[LookupKey(d.Name())] = &d;
    }
  }
  for (int i = 0; i < FIdentifiers->Count(); ++i) {
    TLumExprIdentifierDef& d = FIdentifiers->Identifiers(i);
    FHashList[LookupKey(d.Name())] = &d;
  }
  FDirty = false;
}

TLumExprIdentifierDef* TLumExpressionParser::IdentifierByName(const std::string& name) {
  if (FDirty) CreateHashList();
  auto it = FHashList.find(LookupKey(name));
  return it == FHashList.end() ? nullptr : it->second;
}

// FNesting limits how deep the parser calls itself; this limits the height of the tree it builds,
// which also grows by conversion nodes. Those are not tested when inserted but count once the
// operator above them is built.
TLumExprNodePtr TLumExpressionParser::Bounded(TLumExprNodePtr node) {
  if (node->Depth() > kMaxTreeDepth)
    throw EExprParser("Expression nested too deeply at position %d", FScanner->Pos());
  return node;
}

TLumExprNodePtr TLumExpressionParser::MatchNodes(TLumExprNodePtr operand,
                                                 const TLumExprNode* other) {
  return lum::expr::ConvertNode(std::move(operand), other->NodeType());
}

// The left side is converted first and the right side then meets its new type, so at most one side
// changes. For integer and float the integer becomes a float in either order, but for float and
// currency the right type wins: float + currency gives currency, currency + float gives float.
// Pairs without a conversion stay as they are for the later check.
void TLumExpressionParser::CheckNodes(TLumExprNodePtr& left, TLumExprNodePtr& right) {
  left = MatchNodes(std::move(left), right.get());
  right = MatchNodes(std::move(right), left.get());
}

// `and`, `or` and `xor` share one precedence and group from the left, so "a or b and c" is (a or
// b) and c. A leading `not` covers one whole comparison: "not a = b and c" is (not (a = b)) and c.
TLumExprNodePtr TLumExpressionParser::Level1() {
  NestingGuard guard(*this);
  TLumExprNodePtr node;
  if (TokenType() == ttNot) {
    GetToken();
    CheckEOF();
    node = Bounded(std::make_unique<TLumNotNode>(Level2()));
  } else {
    node = Level2();
  }
  for (TTokenType t = TokenType(); t == ttAnd || t == ttOr || t == ttXor; t = TokenType()) {
    GetToken();
    CheckEOF();
    TLumExprNodePtr right = Level2();
    switch (t) {
      case ttAnd:
        node = std::make_unique<TLumBinaryAndOperation>(std::move(node), std::move(right));
        break;
      case ttOr:
        node = std::make_unique<TLumBinaryOrOperation>(std::move(node), std::move(right));
        break;
      default:
        node = std::make_unique<TLumBinaryXOrOperation>(std::move(node), std::move(right));
        break;
    }
    node = Bounded(std::move(node));
  }
  return node;
}

// Takes at most one comparison, so "a < b < c" leaves the second sign unread and the caller
// rejects it.
TLumExprNodePtr TLumExpressionParser::Level2() {
  TLumExprNodePtr left = Level3();
  TTokenType t = TokenType();
  if (t != ttLessThan && t != ttLargerThan && t != ttEqual && t != ttLessThanEqual &&
      t != ttLargerThanEqual && t != ttUnequal)
    return left;
  GetToken();
  CheckEOF();
  TLumExprNodePtr right = Level3();
  CheckNodes(left, right);
  TLumExprNodePtr node;
  switch (t) {
    case ttLessThan:
      node = std::make_unique<TLumLessThanOperation>(std::move(left), std::move(right));
      break;
    case ttLargerThan:
      node = std::make_unique<TLumGreaterThanOperation>(std::move(left), std::move(right));
      break;
    case ttEqual:
      node = std::make_unique<TLumEqualOperation>(std::move(left), std::move(right));
      break;
    case ttLessThanEqual:
      node = std::make_unique<TLumLessThanEqualOperation>(std::move(left), std::move(right));
      break;
    case ttLargerThanEqual:
      node = std::make_unique<TLumGreaterThanEqualOperation>(std::move(left), std::move(right));
      break;
    default:
      node = std::make_unique<TLumUnequalOperation>(std::move(left), std::move(right));
      break;
  }
  return Bounded(std::move(node));
}

// The loop makes sums group from the left: "10 - 3 - 2" is (10 - 3) - 2 = 5. Conversion applies to
// the sum so far, so in "1 + 2 + 0.5" the integer result of 1 + 2 is converted as a whole.
TLumExprNodePtr TLumExpressionParser::Level3() {
  TLumExprNodePtr node = Level4();
  for (TTokenType t = TokenType(); t == ttPlus || t == ttMinus; t = TokenType()) {
    GetToken();
    CheckEOF();
    TLumExprNodePtr right = Level4();
    CheckNodes(node, right);
    if (t == ttPlus)
      node = std::make_unique<TLumAddOperation>(std::move(node), std::move(right));
    else
      node = std::make_unique<TLumSubtractOperation>(std::move(node), std::move(right));
    node = Bounded(std::move(node));
  }
  return node;
}

// All three operators rank equally and group from the left: "7 mod 4 * 2" is (7 mod 4) * 2 = 6.
TLumExprNodePtr TLumExpressionParser::Level4() {
  TLumExprNodePtr node = Level5();
  for (TTokenType t = TokenType(); t == ttMul || t == ttDiv || t == ttMod; t = TokenType()) {
    GetToken();
    TLumExprNodePtr right = Level5();
    CheckNodes(node, right);
    if (t == ttMul)
      node = std::make_unique<TLumMultiplyOperation>(std::move(node), std::move(right));
    else if (t == ttDiv)
      node = std::make_unique<TLumDivideOperation>(std::move(node), std::move(right));
    else
      node = std::make_unique<TLumModuloOperation>(std::move(node), std::move(right));
    node = Bounded(std::move(node));
  }
  return node;
}

// Accepts a single sign and applies it after any power, so "-2^2" is -(2^2) = -4. A plus sign
// leaves no node.
TLumExprNodePtr TLumExpressionParser::Level5() {
  NestingGuard guard(*this);
  TTokenType sign = TokenType();
  bool negate = false;
  if (sign == ttPlus || sign == ttMinus) {
    negate = sign == ttMinus;
    GetToken();
  }
  TLumExprNodePtr node = Level6();
  if (negate) node = Bounded(std::make_unique<TLumNegateOperation>(std::move(node)));
  return node;
}

TLumExprNodePtr TLumExpressionParser::Level6() {
  TLumExprNodePtr node = Level7();
  while (TokenType() == ttPower) {
    GetToken();
    // Reading the exponent through Level5 allows a sign, as in "2^-1", and takes in any further
    // powers, so "2^3^2" is 2^(3^2) = 512.
    TLumExprNodePtr right = Level5();
    CheckNodes(node, right);
    node = Bounded(std::make_unique<TLumPowerOperation>(std::move(node), std::move(right)));
  }
  return node;
}

// Brackets produce no node of their own; the grouping survives only in the shape of the tree.
TLumExprNodePtr TLumExpressionParser::Level7() {
  if (TokenType() != ttLeft) return Primitive();
  GetToken();
  TLumExprNodePtr node = Level1();
  if (TokenType() != ttRight)
    throw EExprParser("Expected ) bracket at position %d, but got %s", FScanner->Pos(),
                      CurrentToken());
  GetToken();
  return node;
}

TLumExprNodePtr TLumExpressionParser::Primitive() {
  TLumExprNodePtr node;
  const TTokenType t = TokenType();
  switch (t) {
    case ttNumber: {
      int64_t i;
      double d = 0.0;
      // Integer is tried first, so "2" stays an integer constant and only a token that does not
      // read as one, such as "1.5", becomes a float.
      if (TryTokenToInt64(CurrentToken(), i)) {
        node = std::make_unique<TLumConstExpression>(i);
      } else {
        TryTokenToFloat(CurrentToken(), d);
        node = std::make_unique<TLumConstExpression>(d);
      }
      break;
    }
    case ttString:
      node = std::make_unique<TLumConstExpression>(CurrentToken());
      break;
    case ttTrue:
      node = std::make_unique<TLumConstExpression>(true);
      break;
    case ttFalse:
      node = std::make_unique<TLumConstExpression>(false);
      break;
    case ttIdentifier:
    case ttIf:
    case ttCase: {
      TLumExprIdentifierDef* def = nullptr;
      int count = 0;  // required arguments; for `case` the minimum
      if (t == ttIdentifier) {
        def = IdentifierByName(CurrentToken());
        if (!def) throw EExprParser("Unknown identifier: %s", CurrentToken());
        if (def->IdentifierType() != itVariable) count = def->ArgumentCount();
      } else {
        count = t == ttIf ? 3 : 4;
      }
      TExprArgumentArray args;
      // With no required arguments the brackets are not read at all, so variables and functions
      // without arguments are written as bare names.
      if (count != 0) {
        GetToken();
        if (TokenType() != ttLeft)
          throw EExprParser("Expected ( bracket at position %d, but got %s", FScanner->Pos(),
                            CurrentToken());
        for (;;) {
          // Steps past the opening bracket on the first round and past a comma on later ones.
          GetToken();
          args.push_back(Level1());
          const int n = static_cast<int>(args.size());
          if (TokenType() != ttComma) {
            if (n < count)
              throw EExprParser("Expected comma (,) at position %d, but got %s", FScanner->Pos(),
                                CurrentToken());
            break;
          }
          // A fixed list ends at its count even when a comma follows, so the bracket test below
          // rejects "if(a, b, c, d)". `case` takes any number from four up; whether its labels and
          // values pair up is not tested here.
          if (t != ttCase && n == count) break;
        }
        if (TokenType() != ttRight)
          throw EExprParser("Expected ) bracket at position %d, but got %s", FScanner->Pos(),
                            CurrentToken());
      }
      if (t == ttIf) {
        node = std::make_unique<TIfOperation>(std::move(args[0]), std::move(args[1]),
                                              std::move(args[2]));
      } else if (t == ttCase) {
        node = std::make_unique<TCaseOperation>(std::move(args));
      } else {
        switch (def->IdentifierType()) {
          case itVariable:
            node = std::make_unique<TLumExprVariable>(def);
            break;
          case itFunctionCallBack:
            node = std::make_unique<TLumFunctionCallBack>(def, std::move(args));
            break;
          case itFunctionHandler:
            node = std::make_unique<TLumFunctionEventHandler>(def, std::move(args));
            break;
          case itFunctionNode:
            if (!def->NodeType() || !def->NodeType()->CreateFunction)
              throw EExprParser("No node class for function %s", def->Name());
            node = def->NodeType()->CreateFunction(def, std::move(args));
            break;
        }
      }
      node = Bounded(std::move(node));
      break;
    }
    default:
      throw EExprParser("Unknown token at pos %d : %s", FScanner->Pos(), CurrentToken());
  }
  // Up to here the current token is still the operand's last one, either the literal or name
  // itself or the closing bracket of its arguments.
  GetToken();
  return node;
}

}  // namespace lum::expr
