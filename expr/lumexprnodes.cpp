/*
 * Checks, evaluates and prints expression trees in which a parent owns its children. CheckTree()
 * compares the static types that NodeType() reports; GetNodeValue() then fills a caller's
 * TLumExpressionResult from the leaves upwards. Binary operators nested on their left side are
 * treated as one chain and worked through in a loop: the lowest left operand supplies the first
 * value, and each link applies its right operand through ApplyRight() and Combine().
 * InitAggregate() and UpdateAggregate() are passed down to the operands in the same way.
 * Evaluation stores data in the nodes, so a tree must keep its shape once evaluated and serve one
 * thread at a time.
 */
#include "expr/lumexprnodes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/checked.h"
#include "platform/textformat.h"

namespace lum::expr {

using platform::Currency;

namespace {

// These sets drive the static checks. Booleans can be combined logically but not ordered or added;
// strings can be ordered and added but not subtracted; date-times can be added and subtracted but
// not multiplied.
constexpr TResultTypes kBoolInt{rtBoolean, rtInteger};
constexpr TResultTypes kOrderable{rtInteger, rtFloat, rtDateTime, rtString, rtCurrency};
constexpr TResultTypes kAddable = kOrderable;
constexpr TResultTypes kSubtractable{rtInteger, rtFloat, rtDateTime, rtCurrency};
constexpr TResultTypes kMultipliable{rtInteger, rtFloat, rtCurrency};

// Date-times count as numeric here because their value is a floating-point number that the other
// numeric types can be converted to.
bool IsNumeric(TResultType t) {
  return t == rtInteger || t == rtFloat || t == rtDateTime || t == rtCurrency;
}

// The conversion the parser applies to an operand of type `from` facing an
// operand of type `to`; `from` itself when there is none.
TResultType MatchedType(TResultType from, TResultType to) {
  if (from == to) return from;
  // Integers widen to any other numeric type and date-times never convert. Float and currency
  // convert into each other, so for that pair the outcome depends on which operand is asked first.
  switch (from) {
    case rtInteger:
      if (to == rtFloat || to == rtDateTime || to == rtCurrency) return to;
      break;
    case rtFloat:
      if (to == rtDateTime || to == rtCurrency) return to;
      break;
    case rtCurrency:
      if (to == rtFloat || to == rtDateTime) return to;
      break;
    default:
      break;
  }
  return from;
}

double FloatDivide(double a, double b) {
  // The divisor is tested before dividing, because IEEE division would quietly give an infinity or
  // NaN. 0/0 and NaN/0 raise EInvalidOp, while 5/0 raises EZeroDivide; negative zero compares
  // equal to 0.0 and takes the same path.
  if (b == 0.0) {
    if (a == 0.0 || std::isnan(a)) throw platform::EInvalidOp("Invalid floating point operation");
    throw platform::EZeroDivide("Division by zero");
  }
  return CheckFloatResult(a / b);
}

// Drops leading blanks and control characters. Bytes are compared as unsigned, since on platforms
// with a signed char, bytes from 0x80 up would be negative and get stripped too.
std::string TrimLeft(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return s.substr(i);
}

}  // namespace

// --- base ------------------------------------------------------------------

bool TLumExprNode::HasAggregate() const {
  // Default for nodes without operands: the answer depends on the node alone. Nodes with operands
  // override this to search below themselves.
  return IsAggregate();
}

TLumExpressionResult TLumExprNode::NodeValue() {
  TLumExpressionResult r;
  GetNodeValue(r);
  return r;
}

// Compares the static type of the node, not an evaluated value. The error text includes the
// printed expression, so AsString() has to work on trees that fail their check.
void TLumExprNode::CheckNodeType(const TLumExprNode* node, TResultTypes allowed) {
  if (node == nullptr) throw EExprParser("Internal error: No node to check !");
  if (!allowed.Contains(node->NodeType()))
    throw EExprParser("Node type (%s) not in allowed types (%s) for expression: %s",
                      ResultTypeName(node->NodeType()), ResultTypesText(allowed), node->AsString());
}

void TLumExprNode::CheckTree() {
  // Pre-order with a stack of its own: chains of operators are as long as
  // the formula.
  std::vector<TLumExprNode*> pending{this};
  while (!pending.empty()) {
    TLumExprNode* n = pending.back();
    pending.pop_back();
    n->Check();
    // Children are pushed last to first so that child 0 is popped next. A parent is checked before
    // its operands, and the first error raised is the outermost, leftmost one.
    for (size_t i = n->ChildCount(); i-- > 0;)
      if (TLumExprNode* c = n->Child(i)) pending.push_back(c);
  }
}

// A leaf gets depth 1. The children's depths are read as they stand, so they must be final before
// the parent is built; nothing here passes a later change upwards.
void TLumExprNode::UpdateDepth() {
  int d = 0;
  for (size_t i = 0; i < ChildCount(); ++i)
    if (const TLumExprNode* c = Child(i)) d = std::max(d, c->Depth());
  FDepth = d + 1;
}

// Brings two evaluated values to one type in place. Equal types pass untouched, even non-numeric
// ones; a string or boolean facing a different type raises.
void MatchRuntimeTypes(TLumExpressionResult& left, TLumExpressionResult& right) {
  if (left.ResultType == right.ResultType) return;
  if (!IsNumeric(left.ResultType) || !IsNumeric(right.ResultType))
    throw EExprParser("Type mismatch at evaluation: %s<>%s", ResultTypeName(left.ResultType),
                      ResultTypeName(right.ResultType));
  // The left value is converted first, and the second call sees its new type. Integer 2 with float
  // 1.5 turns the left into 2.0 and leaves the right alone. Float with currency makes both
  // currency, while currency with float makes both float; swapping the lines would reverse those
  // two outcomes.
  ConvertResult(left, MatchedType(left.ResultType, right.ResultType));
  ConvertResult(right, MatchedType(right.ResultType, left.ResultType));
}

// May convert either argument, so callers must not count on the old types afterwards. Floats and
// date-times are compared exactly, without a tolerance.
bool ResultsEqual(TLumExpressionResult& a, TLumExpressionResult& b) {
  MatchRuntimeTypes(a, b);
  switch (a.ResultType) {
    case rtBoolean:
      return a.ResBoolean == b.ResBoolean;
    case rtInteger:
      return a.ResInteger == b.ResInteger;
    case rtFloat:
      return a.ResFloat == b.ResFloat;
    case rtDateTime:
      return a.ResDateTime == b.ResDateTime;
    case rtString:
      return a.ResString == b.ResString;
    case rtCurrency:
      return a.ResCurrency == b.ResCurrency;
  }
  return false;
}

// --- binary ----------------------------------------------------------------

TLumBinaryOperation::TLumBinaryOperation(TLumExprNodePtr left, TLumExprNodePtr right)
    : FLeft(std::move(left)), FRight(std::move(right)) {
  FLeftType = FLeft ? FLeft->NodeType() : rtBoolean;
  UpdateDepth();
  // Replaces the depth from UpdateDepth() when the left operand is a chain link: a chain is
  // evaluated in a loop, so another link adds no nesting. For a+b+c+d with plain leaves, a+b has
  // depth 2 and each further link stays at max(2, 1+1) = 2.
  auto* link = dynamic_cast<const TLumBinaryOperation*>(FLeft.get());
  if (link && link->IsChainLink())
    SetDepth(std::max(link->Depth(), FRight ? FRight->Depth() + 1 : 1));
}

TLumBinaryOperation::~TLumBinaryOperation() {
  // Releases the chain below one link at a time; each link goes with its
  // left operand already taken away.
  TLumExprNodePtr next = std::move(FLeft);
  // Without this loop each destructor would call the next, and a long formula would use stack in
  // proportion to its length. Assigning to next destroys link b only after its left operand has
  // been moved out. Right operands are still released recursively.
  while (auto* b = dynamic_cast<TLumBinaryOperation*>(next.get())) {
    TLumExprNodePtr below = std::move(b->FLeft);
    next = std::move(below);
  }
}

// Collects the chain links below this node, nearest first and without the node itself. The list
// holds raw pointers and is built once, so replacing a left operand afterwards would leave it
// stale.
const std::vector<TLumBinaryOperation*>& TLumBinaryOperation::Chain() {
  if (!FChainKnown) {
    for (TLumBinaryOperation* n = this;;) {
      auto* b = dynamic_cast<TLumBinaryOperation*>(n->FLeft.get());
      if (!b || !b->IsChainLink()) break;
      FChain.push_back(b);
      n = b;
    }
    FChainKnown = true;
  }
  return FChain;
}

// Applies this link's operator to the value accumulated from its left side. The right operand is
// evaluated unconditionally, so "and" and "or" do not short-circuit: an error on the right is
// raised even if the left already decides the answer.
void TLumBinaryOperation::ApplyRight(TLumExpressionResult& l) {
  if (!FLeft || !FRight) CheckPresent();  // hand-built trees that skipped Check
  TLumExpressionResult r;
  FRight->GetNodeValue(r);
  if (l.ResultType != r.ResultType && MatchesRuntimeTypes()) MatchRuntimeTypes(l, r);
  Combine(l, r);
}

void TLumBinaryOperation::GetNodeValue(TLumExpressionResult& result) {
  // ChainBottom() must be called before FChain is read, as the loop below relies on the list being
  // filled. For 10-3-2, called on the outer node, the bottom link supplies 10, FChain[0] turns it
  // into 7 and the final ApplyRight() gives 5.
  TLumBinaryOperation* bottom = ChainBottom();
  if (!bottom->FLeft) bottom->CheckPresent();
  bottom->FLeft->GetNodeValue(result);
  for (size_t i = FChain.size(); i-- > 0;) FChain[i]->ApplyRight(result);
  ApplyRight(result);
}

void TLumBinaryOperation::InitAggregate() {
  // Follows the same path as GetNodeValue(), so each operand of the chain is reached once and left
  // to right. Missing operands are skipped here rather than reported.
  TLumBinaryOperation* bottom = ChainBottom();
  if (bottom->FLeft) bottom->FLeft->InitAggregate();
  for (size_t i = FChain.size(); i-- > 0;)
    if (FChain[i]->FRight) FChain[i]->FRight->InitAggregate();
  if (FRight) FRight->InitAggregate();
}

void TLumBinaryOperation::UpdateAggregate() {
  TLumBinaryOperation* bottom = ChainBottom();
  if (bottom->FLeft) bottom->FLeft->UpdateAggregate();
  for (size_t i = FChain.size(); i-- > 0;)
    if (FChain[i]->FRight) FChain[i]->FRight->UpdateAggregate();
  if (FRight) FRight->UpdateAggregate();
}

// Being const, this walks the links itself instead of filling the cached chain. Each link is
// tested together with its right operand; only the bottom link has a left operand that still needs
// asking.
bool TLumBinaryOperation::HasAggregate() const {
  for (const TLumBinaryOperation* n = this;;) {
    if (n->IsAggregate() || (n->FRight && n->FRight->HasAggregate())) return true;
    auto* b = dynamic_cast<const TLumBinaryOperation*>(n->FLeft.get());
    if (!b || !b->IsChainLink()) return n->FLeft && n->FLeft->HasAggregate();
    n = b;
  }
}

std::string TLumBinaryOperation::AsString() const {
  // Links are gathered from the top down and printed from the bottom up, which restores source
  // order. A missing operand prints as nothing, so incomplete trees can still appear in error
  // messages.
  std::vector<const TLumBinaryOperation*> links{this};
  for (;;) {
    auto* b = dynamic_cast<const TLumBinaryOperation*>(links.back()->FLeft.get());
    if (!b || !b->IsChainLink()) break;
    links.push_back(b);
  }
  const TLumExprNode* first = links.back()->FLeft.get();
  std::string s = first ? first->AsString() : std::string();
  for (size_t i = links.size(); i-- > 0;) {
    s += links[i]->OperatorText();
    if (links[i]->FRight) s += links[i]->FRight->AsString();
  }
  return s;
}

void TLumBinaryOperation::CheckPresent() const {
  if (!FLeft) throw EExprParser("No left operand for binary operation %s", ClassName());
  if (!FRight) throw EExprParser("No right operand for binary operation %s", ClassName());
}

// Dereferences both operands, so CheckPresent() or an equivalent test has to run first.
void TLumBinaryOperation::CheckSameTypes() const {
  if (FLeft->NodeType() != FRight->NodeType())
    throw EExprParser("Type mismatch: %s<>%s for expressions \"%s\" and \"%s\".",
                      ResultTypeName(FLeft->NodeType()), ResultTypeName(FRight->NodeType()),
                      FLeft->AsString(), FRight->AsString());
}

// Both operands must be boolean or both integer. The type chosen here decides whether Combine()
// works logically or bit by bit: true and false gives false, while 6 and 3 gives 2.
void TLumBooleanOperation::Check() {
  CheckPresent();
  CheckNodeType(FLeft.get(), kBoolInt);
  CheckNodeType(FRight.get(), kBoolInt);
  CheckSameTypes();
}

void TLumBinaryAndOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  if (result.ResultType == rtBoolean)
    result.ResBoolean = result.ResBoolean && r.ResBoolean;
  else
    result.ResInteger = ArgToInt(result) & ArgToInt(r);
}

void TLumBinaryOrOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  if (result.ResultType == rtBoolean)
    result.ResBoolean = result.ResBoolean || r.ResBoolean;
  else
    result.ResInteger = ArgToInt(result) | ArgToInt(r);
}

void TLumBinaryXOrOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  if (result.ResultType == rtBoolean)
    result.ResBoolean = result.ResBoolean != r.ResBoolean;
  else
    result.ResInteger = ArgToInt(result) ^ ArgToInt(r);
}

void TLumBooleanResultOperation::Check() {
  CheckPresent();
  CheckSameTypes();
}

void TLumEqualOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  // The comparison is finished before result is overwritten, because result is also the left
  // operand.
  bool eq = ResultsEqual(result, r);
  SetBooleanResult(result, eq);
}

void TLumUnequalOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  // Relies on the base call leaving a boolean in result, which is then inverted. The >= and <=
  // operators are built the same way from < and >.
  TLumEqualOperation::Combine(result, r);
  result.ResBoolean = !result.ResBoolean;
}

void TLumOrderingOperation::Check() {
  CheckNodeType(FLeft.get(), kOrderable);
  CheckNodeType(FRight.get(), kOrderable);
  CheckPresent();
  CheckSameTypes();
}

// Reads both values by the type of l and converts nothing, unlike ResultsEqual(), so the two must
// already share a type. False sorts before true.
bool TLumOrderingOperation::Less(const TLumExpressionResult& l, const TLumExpressionResult& r) {
  switch (l.ResultType) {
    case rtBoolean:
      return !l.ResBoolean && r.ResBoolean;
    case rtInteger:
      return l.ResInteger < r.ResInteger;
    case rtFloat:
      return l.ResFloat < r.ResFloat;
    case rtDateTime:
      return l.ResDateTime < r.ResDateTime;
    case rtString:
      return l.ResString < r.ResString;  // unsigned byte order
    case rtCurrency:
      return l.ResCurrency < r.ResCurrency;
  }
  return false;
}

void TLumLessThanOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  bool v = Less(result, r);
  SetBooleanResult(result, v);
}

void TLumGreaterThanEqualOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  TLumLessThanOperation::Combine(result, r);
  result.ResBoolean = !result.ResBoolean;
}

void TLumGreaterThanOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  // a > b is computed as b < a, so the operands are swapped here rather than the result being
  // negated, which would give <=.
  bool v = Less(r, result);
  SetBooleanResult(result, v);
}

void TLumLessThanEqualOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  TLumGreaterThanOperation::Combine(result, r);
  result.ResBoolean = !result.ResBoolean;
}

// --- if ----------------------------------------------------------------------

TIfOperation::TIfOperation(TLumExprNodePtr condition, TLumExprNodePtr thenNode,
                           TLumExprNodePtr elseNode)
    : TLumBinaryOperation(std::move(thenNode), std::move(elseNode)),
      FCondition(std::move(condition)) {
  // While the base constructor runs, virtual calls do not yet reach TIfOperation::Child(), so the
  // condition was not counted. This second call includes it and also drops the chain discount,
  // since the branches here are evaluated by nested calls.
  UpdateDepth();
}

TLumExprNode* TIfOperation::Child(size_t i) const {
  switch (i) {
    case 0:
      return FCondition.get();
    case 1:
      return Left();
    case 2:
      return Right();
    default:
      return nullptr;
  }
}

void TIfOperation::Check() {
  CheckPresent();
  if (!FCondition || FCondition->NodeType() != rtBoolean)
    throw EExprParser("First argument to IF must be of type boolean: %s",
                      FCondition ? FCondition->AsString() : std::string());
  // The two branches are the base class's left and right operands, so its same-type test makes
  // both yield one type.
  CheckSameTypes();
}

void TIfOperation::GetNodeValue(TLumExpressionResult& result) {
  // Check() raises whenever one of these parts is missing, so the lines below can dereference them
  // freely.
  if (!FCondition || !FLeft || !FRight) Check();
  FCondition->GetNodeValue(result);
  // Only the chosen branch is evaluated, so if(x = 0 , 0 , 1/x) never divides by zero. The
  // condition's value sits in result just until the branch overwrites it.
  if (ArgToBool(result))
    FLeft->GetNodeValue(result);
  else
    FRight->GetNodeValue(result);
}

void TIfOperation::InitAggregate() {
  if (FCondition) FCondition->InitAggregate();
  TLumBinaryOperation::InitAggregate();
}

void TIfOperation::UpdateAggregate() {
  // The condition and both branches are updated, whichever branch would be chosen now, because the
  // condition may come out differently when the value is finally read.
  if (FCondition) FCondition->UpdateAggregate();
  TLumBinaryOperation::UpdateAggregate();
}

bool TIfOperation::HasAggregate() const {
  return TLumBinaryOperation::HasAggregate() || (FCondition && FCondition->HasAggregate());
}

std::string TIfOperation::AsString() const {
  return platform::Format("if(%s , %s , %s)", FCondition ? FCondition->AsString() : "",
                          FLeft ? FLeft->AsString() : "", FRight ? FRight->AsString() : "");
}

// --- arithmetic ----------------------------------------------------------------

void TMathOperation::CheckMath(TResultTypes allowed) const {
  CheckNodeType(FLeft.get(), allowed);
  CheckNodeType(FRight.get(), allowed);
  CheckPresent();
  CheckNodeType(FLeft.get(), kAddable);
  CheckNodeType(FRight.get(), kAddable);
  CheckSameTypes();
}

void TLumAddOperation::Check() {
  CheckPresent();
  CheckNodeType(FLeft.get(), kAddable);
  CheckNodeType(FRight.get(), kAddable);
  CheckSameTypes();
}

void TLumAddOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  switch (result.ResultType) {
    case rtInteger:
      // Signed overflow with the plain operator would be undefined behaviour in C++, so integer
      // sums go through the platform helper, as do differences, products and negation.
      result.ResInteger = platform::WrapAdd(result.ResInteger, r.ResInteger);
      break;
    case rtFloat:
      result.ResFloat = CheckFloatResult(result.ResFloat + r.ResFloat);
      break;
    case rtDateTime:
      result.ResDateTime = CheckFloatResult(result.ResDateTime + r.ResDateTime);
      break;
    case rtString:
      result.ResString += r.ResString;
      break;
    case rtCurrency:
      result.ResCurrency = result.ResCurrency + r.ResCurrency;
      break;
    default:
      break;
  }
  // Runtime matching may have left the sum in another type than the node reports; this converts it
  // to the type given by KnownNodeType().
  ConvertResult(result, KnownNodeType());
}

void TLumSubtractOperation::Check() {
  CheckMath(kSubtractable);
}

void TLumSubtractOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  switch (result.ResultType) {
    case rtInteger:
      result.ResInteger = platform::WrapSub(result.ResInteger, r.ResInteger);
      break;
    case rtFloat:
      result.ResFloat = CheckFloatResult(result.ResFloat - r.ResFloat);
      break;
    case rtDateTime:
      result.ResDateTime = CheckFloatResult(result.ResDateTime - r.ResDateTime);
      break;
    case rtCurrency:
      result.ResCurrency = result.ResCurrency - r.ResCurrency;
      break;
    default:
      break;
  }
}

void TLumMultiplyOperation::Check() {
  CheckMath(kMultipliable);
}

void TLumMultiplyOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  switch (result.ResultType) {
    case rtInteger:
      result.ResInteger = platform::WrapMul(result.ResInteger, r.ResInteger);
      break;
    case rtFloat:
      result.ResFloat = CheckFloatResult(result.ResFloat * r.ResFloat);
      break;
    // Check() admits no date-time operands, so this case serves only values whose type differs
    // from their node's NodeType(), or trees that were never checked.
    case rtDateTime:
      result.ResDateTime = CheckFloatResult(result.ResDateTime * r.ResDateTime);
      break;
    case rtCurrency:
      result.ResCurrency = result.ResCurrency * r.ResCurrency;
      break;
    default:
      break;
  }
}

void TLumDivideOperation::Check() {
  CheckMath(kMultipliable);
}

// Currency divided by currency stays currency; every other pairing yields float, integers
// included, so 7/2 is 3.5 and not 3.
TResultType TLumDivideOperation::NodeType() const {
  if (FLeft && FRight && FLeft->NodeType() == rtCurrency && FRight->NodeType() == rtCurrency)
    return rtCurrency;
  return rtFloat;
}

void TLumDivideOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  switch (result.ResultType) {
    case rtInteger:
      result.ResFloat =
          FloatDivide(static_cast<double>(result.ResInteger), static_cast<double>(r.ResInteger));
      // The type tag changes only after both integers have been read and divided.
      result.ResultType = rtFloat;
      break;
    case rtFloat:
      result.ResFloat = FloatDivide(result.ResFloat, r.ResFloat);
      break;
    case rtDateTime:
      result.ResFloat = FloatDivide(result.ResDateTime, r.ResDateTime);
      result.ResultType = rtFloat;
      break;
    case rtCurrency:
      result.ResCurrency = result.ResCurrency / r.ResCurrency;
      break;
    default:
      break;
  }
  ConvertResult(result, KnownNodeType());
}

void TLumModuloOperation::Check() {
  CheckMath(TResultTypes{rtInteger});
}

void TLumModuloOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  // The bare % operator is undefined for a zero divisor and for the lowest integer divided by -1,
  // hence the checked helper.
  result.ResInteger = platform::CheckedMod(ArgToInt(result), ArgToInt(r));
  result.ResultType = rtInteger;
}

// The operands may differ in type, since Combine() reads both as floats and always produces a
// float.
void TLumPowerOperation::Check() {
  CheckNodeType(FLeft.get(), kMultipliable);
  CheckNodeType(FRight.get(), kMultipliable);
}

// exp(exponent * ln(base)) for base > 0, in extended precision so that
// whole powers such as 2^9 come out exact.
static double ExpLn(double exponent, double base) {
  long double r =
      std::exp(static_cast<long double>(exponent) * std::log(static_cast<long double>(base)));
  return CheckFloatResult(static_cast<double>(r));
}

double PowerOf(double base, double exponent) {
  // The order of these tests matters. NaN is refused before the zero exponent is looked at, so
  // NaN^0 raises, while 0^0 gives 1. Zero and negative bases must be dealt with before ExpLn(),
  // which takes a logarithm and needs a positive base.
  if (std::isnan(base) || std::isnan(exponent))
    throw platform::EInvalidOp("Invalid floating point operation");
  if (exponent == 0.0) return 1.0;
  if (base == 0.0) {
    if (exponent > 0.0) return 0.0;
    throw platform::EZeroDivide("Division by zero");
  }
  if (base < 0.0) {
    // A negative base has a real power here only for whole exponents. The magnitude is computed
    // from -base and the sign follows the parity: (-2)^3 gives 8, then -8 because 3 is odd, while
    // (-2)^2 stays 4.
    if (std::trunc(exponent) != exponent)
      throw platform::EInvalidOp("Invalid floating point operation");
    double r = ExpLn(exponent, -base);
    // The parity test goes through the checked conversion: an exponent
    // beyond the 64-bit range raises instead of guessing.
    return (platform::Round64(exponent) & 1) != 0 ? -r : r;
  }
  return ExpLn(exponent, base);
}

void TLumPowerOperation::Combine(TLumExpressionResult& result, TLumExpressionResult& r) {
  const double base = ArgToFloat(result), exponent = ArgToFloat(r);
  uint64_t baseBits, exponentBits;
  std::memcpy(&baseBits, &base, sizeof base);
  std::memcpy(&exponentBits, &exponent, sizeof exponent);
  // Remembers one result, so repeated evaluation with the same operands skips PowerOf(). Comparing
  // bit patterns keeps 0.0 and -0.0 apart, which == would treat as equal.
  if (!FRemembered || baseBits != FLastBase || exponentBits != FLastExponent) {
    FRemembered = false;
    FLastResult = PowerOf(base, exponent);  // may raise: then nothing is remembered
    FLastBase = baseBits;
    FLastExponent = exponentBits;
    FRemembered = true;
  }
  SetFloatResult(result, FLastResult);
}

// --- case ----------------------------------------------------------------------

TCaseOperation::TCaseOperation(TExprArgumentArray args) : FArgs(std::move(args)) {
  UpdateDepth();
}

// Arguments are laid out as selector, default, then label/value pairs, as in Case(x, 'none', 1,
// 'one', 2, 'two'). Labels must match the selector's type and values the default's type.
void TCaseOperation::Check() {
  // Three arguments pass this test and are refused by the next one as an odd count, so four is the
  // smallest accepted number.
  if (FArgs.size() < 3) throw EExprParser("Case statement needs to have at least 4 arguments");
  if (FArgs.size() % 2 != 0)
    throw EExprParser("Case statement needs to have an even number of arguments");
  TResultType selType = FArgs[0]->NodeType();
  TResultType defType = FArgs[1]->NodeType();
  for (size_t i = 2; i < FArgs.size(); ++i) {
    const TLumExprNode* n = FArgs[i].get();
    if (i % 2 == 0) {
      // Numbers the pairs from 1 for the messages: the label at index 4 is label 2, and its value
      // at index 5 is also number 2.
      int label = static_cast<int>(i / 2);
      if (dynamic_cast<const TLumConstExpression*>(n) == nullptr)
        throw EExprParser("Case label %d \"%s\" is not a constant expression", label,
                          n->AsString());
      if (n->NodeType() != selType)
        throw EExprParser("Case label %d \"%s\" needs type %s, but has type %s", label,
                          n->AsString(), ResultTypeName(selType), ResultTypeName(n->NodeType()));
    } else if (n->NodeType() != defType) {
      throw EExprParser("Case value %d \"%s\" needs type %s, but has type %s",
                        static_cast<int>((i - 1) / 2), n->AsString(), ResultTypeName(defType),
                        ResultTypeName(n->NodeType()));
    }
  }
}

// The default's type stands for the whole node, since Check() holds all values to it. With fewer
// than two arguments a placeholder type is returned instead of failing.
TResultType TCaseOperation::NodeType() const {
  return FArgs.size() > 1 ? FArgs[1]->NodeType() : rtBoolean;
}

void TCaseOperation::GetNodeValue(TLumExpressionResult& result) {
  if (FArgs.size() < 2) Check();
  TLumExpressionResult sel, label;
  FArgs[0]->GetNodeValue(sel);
  // Only whole label/value pairs take part.
  for (size_t i = 2; i + 1 < FArgs.size(); i += 2) {
    FArgs[i]->GetNodeValue(label);
    // The first matching label wins, so a repeated label further on has no effect, and values of
    // other pairs are not evaluated. When the types differ, the comparison may convert sel in
    // place, and later labels then meet the converted value.
    if (ResultsEqual(sel, label)) {
      FArgs[i + 1]->GetNodeValue(result);
      return;
    }
  }
  FArgs[1]->GetNodeValue(result);
}

void TCaseOperation::InitAggregate() {
  for (auto& a : FArgs) a->InitAggregate();
}

void TCaseOperation::UpdateAggregate() {
  // Every argument is updated, including values whose label does not match at the moment, since
  // the selector is only compared when the value is read.
  for (auto& a : FArgs) a->UpdateAggregate();
}

bool TCaseOperation::HasAggregate() const {
  if (IsAggregate()) return true;
  for (auto& a : FArgs)
    if (a->HasAggregate()) return true;
  return false;
}

std::string TCaseOperation::AsString() const {
  std::string s = "Case(";
  for (size_t i = 0; i < FArgs.size(); ++i) {
    if (i > 0) s += ", ";
    s += FArgs[i]->AsString();
  }
  return s + ")";
}

// --- unary ---------------------------------------------------------------------

TLumUnaryOperator::TLumUnaryOperator(TLumExprNodePtr operand) : FOperand(std::move(operand)) {
  UpdateDepth();
}

void TLumUnaryOperator::InitAggregate() {
  if (FOperand) FOperand->InitAggregate();
}

void TLumUnaryOperator::UpdateAggregate() {
  if (FOperand) FOperand->UpdateAggregate();
}

bool TLumUnaryOperator::HasAggregate() const {
  return IsAggregate() || (FOperand && FOperand->HasAggregate());
}

// Passes on the operand's type. With no operand it returns a placeholder rather than raising,
// leaving the error to CheckPresent().
TResultType TLumUnaryOperator::NodeType() const {
  return FOperand ? FOperand->NodeType() : rtBoolean;
}

void TLumUnaryOperator::CheckPresent() const {
  if (!FOperand) throw EExprParser("No operand for unary operation %s", ClassName());
}

// Prints the operand alone, so conversions inserted by ConvertNode() do not show up in messages.
std::string TLumConvertNode::AsString() const {
  return FOperand ? FOperand->AsString() : "";
}

void TLumConvertNode::GetNodeValue(TLumExpressionResult& result) {
  CheckPresent();
  FOperand->GetNodeValue(result);
  // The target is this node's own NodeType(), so one evaluation routine serves the different
  // conversions.
  ConvertResult(result, NodeType());
}

void TIntConvertNode::Check() {
  CheckPresent();
  CheckNodeType(FOperand.get(), TResultTypes{rtInteger});
}

void TFloatConvertBase::Check() {
  CheckPresent();
  CheckNodeType(FOperand.get(), TResultTypes{rtFloat});
}

void TCurrencyConvertBase::Check() {
  CheckPresent();
  CheckNodeType(FOperand.get(), TResultTypes{rtCurrency});
}

void TLumNotNode::Check() {
  CheckPresent();
  if (!kBoolInt.Contains(FOperand->NodeType()))
    throw EExprParser("Cannot perform \"not\" on expression of type %s: %s",
                      ResultTypeName(FOperand->NodeType()), FOperand->AsString());
}

void TLumNotNode::GetNodeValue(TLumExpressionResult& result) {
  CheckPresent();
  FOperand->GetNodeValue(result);
  // Chooses by the evaluated type: a boolean is inverted logically, an integer bit by bit, so not
  // 6 gives -7.
  if (result.ResultType == rtBoolean)
    result.ResBoolean = !result.ResBoolean;
  else
    result.ResInteger = ~ArgToInt(result), result.ResultType = rtInteger;
}

std::string TLumNotNode::AsString() const {
  return "not " + (FOperand ? FOperand->AsString() : std::string());
}

void TLumNegateOperation::Check() {
  CheckPresent();
  if (!kMultipliable.Contains(FOperand->NodeType()))
    throw EExprParser("Cannot negate expression of type %s : %s",
                      ResultTypeName(FOperand->NodeType()), FOperand->AsString());
}

void TLumNegateOperation::GetNodeValue(TLumExpressionResult& result) {
  CheckPresent();
  FOperand->GetNodeValue(result);
  // Works on the evaluated type, which is why date-times are handled although Check() does not
  // admit them. Strings and booleans raise here even if the tree was never checked.
  switch (result.ResultType) {
    case rtInteger:
      result.ResInteger = platform::WrapNeg(result.ResInteger);
      break;
    case rtFloat:
      result.ResFloat = -result.ResFloat;
      break;
    case rtDateTime:
      result.ResDateTime = -result.ResDateTime;
      break;
    case rtCurrency:
      result.ResCurrency = -result.ResCurrency;
      break;
    default:
      throw EExprParser("Cannot negate expression of type %s : %s",
                        ResultTypeName(result.ResultType), FOperand->AsString());
  }
}

std::string TLumNegateOperation::AsString() const {
  std::string s = "-";
  // Leading blanks of the operand's text are removed so that the minus sign sits directly against
  // it.
  s += TrimLeft(FOperand ? FOperand->AsString() : std::string());
  return s;
}

// --- constants -------------------------------------------------------------------

TLumConstExpression::TLumConstExpression(std::string value)
    : FValue(TLumExpressionResult::String(std::move(value))) {}
// The C++ type of the argument fixes the constant's result type: an int64_t 2 is an integer node,
// a double 2.0 a float node.
TLumConstExpression::TLumConstExpression(int64_t value)
    : FValue(TLumExpressionResult::Integer(value)) {}
TLumConstExpression::TLumConstExpression(double value)
    : FValue(TLumExpressionResult::Float(value)) {}
TLumConstExpression::TLumConstExpression(bool value)
    : FValue(TLumExpressionResult::Boolean(value)) {}
TLumConstExpression::TLumConstExpression(const TLumExpressionResult& value) : FValue(value) {}

// Adds the outer quotes and changes nothing inside, so it's comes out as 'it's'.
static std::string Quoted(const std::string& text) {
  std::string s;
  s.reserve(text.size() + 2);
  s += '\'';
  s += text;
  s += '\'';
  return s;
}

// Text and date-times are quoted, numbers and booleans are not, so in a message the string '12'
// can be told from the integer 12.
std::string ResultAsMessageText(const TLumExpressionResult& v) {
  switch (v.ResultType) {
    case rtBoolean:
      return v.ResBoolean ? "True" : "False";
    case rtInteger:
      return platform::IntToStr(v.ResInteger);
    case rtFloat:
      return platform::FloatToStr(v.ResFloat);
    case rtDateTime:
      return Quoted(platform::FormatDateTime("cccc", v.ResDateTime));
    case rtString:
      return Quoted(v.ResString);
    case rtCurrency:
      return platform::CurrToStr(v.ResCurrency);
  }
  return std::string();
}

// Takes ownership of node and hands back either the same node or a conversion node wrapping it.
// Null, an equal type and pairs without a conversion return the input unchanged, so callers must
// compare NodeType() to learn whether it worked. The pairs are the same as in MatchedType(), and
// the two have to be changed together, or static and runtime matching would disagree.
TLumExprNodePtr ConvertNode(TLumExprNodePtr node, TResultType type) {
  if (!node) return node;
  TResultType from = node->NodeType();
  if (from == type) return node;
  switch (from) {
    case rtInteger:
      if (type == rtFloat) return std::make_unique<TIntToFloatNode>(std::move(node));
      if (type == rtDateTime) return std::make_unique<TIntToDateTimeNode>(std::move(node));
      if (type == rtCurrency) return std::make_unique<TIntToCurrencyNode>(std::move(node));
      break;
    case rtFloat:
      if (type == rtDateTime) return std::make_unique<TFloatToDateTimeNode>(std::move(node));
      if (type == rtCurrency) return std::make_unique<TFloatToCurrencyNode>(std::move(node));
      break;
    case rtCurrency:
      if (type == rtFloat) return std::make_unique<TCurrencyToFloatNode>(std::move(node));
      if (type == rtDateTime) return std::make_unique<TCurrencyToDateTimeNode>(std::move(node));
      break;
    default:
      break;
  }
  return node;
}

std::string TLumConstExpression::AsString() const {
  return ResultAsMessageText(FValue);
}

}  // namespace lum::expr
