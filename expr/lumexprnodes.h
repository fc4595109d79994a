// Expression tree: the node base class, operators, constants, conversions,
// `if` and `case`. Every node owns its operands (std::unique_ptr) and frees
// them with itself. Nodes know their static type (NodeType), check their own
// operands (Check), compute values (GetNodeValue), print themselves for
// messages (AsString) and pass the aggregate protocol down the tree.
// Check failures raise EExprParser; arithmetic faults raise the platform's
// errors (EDivByZero, EZeroDivide, EInvalidOp, EIntOverflow, EConvertError).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expr/lumexprresult.h"

namespace lum::expr {

class TLumExprNode;
using TLumExprNodePtr = std::unique_ptr<TLumExprNode>;
using TExprArgumentArray = std::vector<TLumExprNodePtr>;

class TLumExprNode {
 public:
  TLumExprNode() = default;
  TLumExprNode(const TLumExprNode&) = delete;
  TLumExprNode& operator=(const TLumExprNode&) = delete;
  virtual ~TLumExprNode() = default;

  virtual void GetNodeValue(TLumExpressionResult& result) = 0;
  virtual void Check() = 0;
  virtual void InitAggregate() {}
  virtual void UpdateAggregate() {}
  virtual bool IsAggregate() const { return false; }
  virtual bool HasAggregate() const;
  virtual TResultType NodeType() const = 0;
  virtual std::string AsString() const = 0;
  // Class name as used in operand-presence messages ("TLumAddOperation").
  virtual const char* ClassName() const = 0;

  // Operands in a fixed order, for walking the tree (the `if` condition
  // comes first, then the branches; function arguments in order).
  virtual size_t ChildCount() const { return 0; }
  virtual TLumExprNode* Child(size_t) const { return nullptr; }

  TLumExpressionResult NodeValue();
  // Raises "Node type (%s) not in allowed types (%s) for expression: %s".
  static void CheckNodeType(const TLumExprNode* node, TResultTypes allowed);
  // Runs Check on this node and then on every node below it (the parser
  // checks whole trees, so that nested calls convert their arguments and
  // nested `case` calls have a valid shape).
  void CheckTree();
  // Nesting height of the subtree (a leaf is 1); the parser bounds it. An
  // operator whose left operand is an operator continuing the same chain
  // (a + b - c ...) adds no level for it: a long flat chain is not nesting.
  int Depth() const { return FDepth; }

 protected:
  void UpdateDepth();
  void SetDepth(int depth) { FDepth = depth; }

 private:
  int FDepth = 1;
};

// Converts operand values at evaluation time when their run-time types
// differ (which only happens where a node's value type differs from its
// declared type, as with `sum` over integers): numbers meet in the common
// type the parser would have chosen. Raises EExprParser for non-numbers.
void MatchRuntimeTypes(TLumExpressionResult& left, TLumExpressionResult& right);
// Equality as `=` and `case` use it.
bool ResultsEqual(TLumExpressionResult& a, TLumExpressionResult& b);

// --- binary nodes ----------------------------------------------------------

// A binary operator whose left operand is again such an operator (every
// binary operator but `if`) forms a chain with it: "a + b + c" is
// ((a + b) + c). Evaluation, printing, the aggregate protocol and release
// walk a chain in a loop, so a formula of many thousand terms needs no more
// stack than one of two; only the right operands are entered recursively.
class TLumBinaryOperation : public TLumExprNode {
 public:
  TLumBinaryOperation(TLumExprNodePtr left, TLumExprNodePtr right);
  ~TLumBinaryOperation() override;
  TLumExprNode* Left() const { return FLeft.get(); }
  TLumExprNode* Right() const { return FRight.get(); }
  // Evaluates the left operand, then the right one, matches their run-time
  // types (unless MatchesRuntimeTypes says otherwise) and combines them.
  void GetNodeValue(TLumExpressionResult& result) override;
  void InitAggregate() override;
  void UpdateAggregate() override;
  bool HasAggregate() const override;
  size_t ChildCount() const override { return 2; }
  TLumExprNode* Child(size_t i) const override {
    return i == 0 ? Left() : i == 1 ? Right() : nullptr;
  }
  std::string AsString() const override;
  // The left operand's type, taken when the node is built: the operands are
  // fixed then, and asking the left operand each time would walk a chain.
  TResultType NodeType() const override { return FLeftType; }
  // Whether this operator continues a chain as the left operand of another.
  virtual bool IsChainLink() const { return true; }

 protected:
  virtual const char* OperatorText() const = 0;
  // The operator itself, on the evaluated left value (in `l`, which takes
  // the result) and right value.
  virtual void Combine(TLumExpressionResult& l, TLumExpressionResult& r) = 0;
  virtual bool MatchesRuntimeTypes() const { return true; }
  void CheckPresent() const;
  void CheckSameTypes() const;
  // NodeType(), asked once: a node's type follows from the nodes below it,
  // which are fixed when it is built, so evaluations need not walk the
  // subtree again. Only after both operands are known present.
  TResultType KnownNodeType() {
    if (!FNodeTypeKnown) {
      FNodeType = NodeType();
      FNodeTypeKnown = true;
    }
    return FNodeType;
  }

  TLumExprNodePtr FLeft, FRight;

 private:
  // Evaluates the right operand into `r` and combines it with `l`.
  void ApplyRight(TLumExpressionResult& l);
  // The operators below this one along the chain, nearest first (built on
  // first use; the tree does not change once built).
  const std::vector<TLumBinaryOperation*>& Chain();
  // The operator at the bottom of the chain (this one when there is none).
  TLumBinaryOperation* ChainBottom() { return Chain().empty() ? this : FChain.back(); }

  bool FNodeTypeKnown = false;
  TResultType FNodeType = rtBoolean;
  TResultType FLeftType = rtBoolean;
  bool FChainKnown = false;
  std::vector<TLumBinaryOperation*> FChain;
};

class TLumBooleanOperation : public TLumBinaryOperation {
 public:
  using TLumBinaryOperation::TLumBinaryOperation;
  void Check() override;
};

class TLumBinaryAndOperation : public TLumBooleanOperation {
 public:
  using TLumBooleanOperation::TLumBooleanOperation;
  const char* ClassName() const override { return "TLumBinaryAndOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  const char* OperatorText() const override { return " and "; }
};

class TLumBinaryOrOperation : public TLumBooleanOperation {
 public:
  using TLumBooleanOperation::TLumBooleanOperation;
  const char* ClassName() const override { return "TLumBinaryOrOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  const char* OperatorText() const override { return " or "; }
};

class TLumBinaryXOrOperation : public TLumBooleanOperation {
 public:
  using TLumBooleanOperation::TLumBooleanOperation;
  const char* ClassName() const override { return "TLumBinaryXOrOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  const char* OperatorText() const override { return " xor "; }
};

class TLumBooleanResultOperation : public TLumBinaryOperation {
 public:
  using TLumBinaryOperation::TLumBinaryOperation;
  void Check() override;
  TResultType NodeType() const override { return rtBoolean; }
};

class TLumEqualOperation : public TLumBooleanResultOperation {
 public:
  using TLumBooleanResultOperation::TLumBooleanResultOperation;
  const char* ClassName() const override { return "TLumEqualOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  const char* OperatorText() const override { return " = "; }
};

class TLumUnequalOperation : public TLumEqualOperation {
 public:
  using TLumEqualOperation::TLumEqualOperation;
  const char* ClassName() const override { return "TLumUnequalOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  const char* OperatorText() const override { return " <> "; }
};

class TLumOrderingOperation : public TLumBooleanResultOperation {
 public:
  using TLumBooleanResultOperation::TLumBooleanResultOperation;
  void Check() override;

 protected:
  // Strict comparison of the matched operand values: left < right.
  static bool Less(const TLumExpressionResult& l, const TLumExpressionResult& r);
};

class TLumLessThanOperation : public TLumOrderingOperation {
 public:
  using TLumOrderingOperation::TLumOrderingOperation;
  const char* ClassName() const override { return "TLumLessThanOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  const char* OperatorText() const override { return " < "; }
};

class TLumGreaterThanEqualOperation : public TLumLessThanOperation {
 public:
  using TLumLessThanOperation::TLumLessThanOperation;
  const char* ClassName() const override { return "TLumGreaterThanEqualOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  const char* OperatorText() const override { return " >= "; }
};

class TLumGreaterThanOperation : public TLumOrderingOperation {
 public:
  using TLumOrderingOperation::TLumOrderingOperation;
  const char* ClassName() const override { return "TLumGreaterThanOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  const char* OperatorText() const override { return " > "; }
};

class TLumLessThanEqualOperation : public TLumGreaterThanOperation {
 public:
  using TLumGreaterThanOperation::TLumGreaterThanOperation;
  const char* ClassName() const override { return "TLumLessThanEqualOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  const char* OperatorText() const override { return " <= "; }
};

// if(condition, then, else): Left() is the "then" branch, Right() the "else".
class TIfOperation : public TLumBinaryOperation {
 public:
  TIfOperation(TLumExprNodePtr condition, TLumExprNodePtr thenNode, TLumExprNodePtr elseNode);
  TLumExprNode* Condition() const { return FCondition.get(); }
  void GetNodeValue(TLumExpressionResult& result) override;
  void Check() override;
  void InitAggregate() override;
  void UpdateAggregate() override;
  bool HasAggregate() const override;
  std::string AsString() const override;
  size_t ChildCount() const override { return 3; }
  TLumExprNode* Child(size_t i) const override;
  const char* ClassName() const override { return "TIfOperation"; }
  // Its operands are branches, evaluated one or the other.
  bool IsChainLink() const override { return false; }

 protected:
  const char* OperatorText() const override { return ""; }
  void Combine(TLumExpressionResult&, TLumExpressionResult&) override {}

 private:
  TLumExprNodePtr FCondition;
};

class TMathOperation : public TLumBinaryOperation {
 public:
  using TLumBinaryOperation::TLumBinaryOperation;

 protected:
  // Both present, each in `allowed` and in the `+` set, same types.
  void CheckMath(TResultTypes allowed) const;
};

class TLumAddOperation : public TMathOperation {
 public:
  using TMathOperation::TMathOperation;
  void Check() override;
  const char* ClassName() const override { return "TLumAddOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  const char* OperatorText() const override { return " + "; }
};

class TLumSubtractOperation : public TMathOperation {
 public:
  using TMathOperation::TMathOperation;
  void Check() override;
  const char* ClassName() const override { return "TLumSubtractOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  const char* OperatorText() const override { return " - "; }
};

class TLumMultiplyOperation : public TMathOperation {
 public:
  using TMathOperation::TMathOperation;
  void Check() override;
  const char* ClassName() const override { return "TLumMultiplyOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  const char* OperatorText() const override { return " * "; }
};

class TLumDivideOperation : public TMathOperation {
 public:
  using TMathOperation::TMathOperation;
  void Check() override;
  TResultType NodeType() const override;
  const char* ClassName() const override { return "TLumDivideOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  const char* OperatorText() const override { return " / "; }
};

class TLumModuloOperation : public TMathOperation {
 public:
  using TMathOperation::TMathOperation;
  void Check() override;
  TResultType NodeType() const override { return rtInteger; }
  const char* ClassName() const override { return "TLumModuloOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  const char* OperatorText() const override { return " mod "; }
};

// base ^ exponent in extended precision (PowerOf). The node remembers its
// last operands and result: the same two operand values, bit for bit, give
// the remembered result without computing it again (a power of constants,
// or of a value that rarely changes, costs one computation). A computation
// that raises remembers nothing.
class TLumPowerOperation : public TMathOperation {
 public:
  using TMathOperation::TMathOperation;
  void Check() override;
  TResultType NodeType() const override { return rtFloat; }
  const char* ClassName() const override { return "TLumPowerOperation"; }

 protected:
  void Combine(TLumExpressionResult& l, TLumExpressionResult& r) override;
  // Both operands are taken as floats as they come.
  bool MatchesRuntimeTypes() const override { return false; }
  const char* OperatorText() const override { return "^"; }

 private:
  bool FRemembered = false;
  uint64_t FLastBase = 0, FLastExponent = 0;  // the operands' bits
  double FLastResult = 0.0;
};

// base^exponent: 0 exponent gives 1, zero base 0, a negative base with a
// whole exponent keeps the sign of odd powers; faults raise.
double PowerOf(double base, double exponent);

// --- case ------------------------------------------------------------------

// case(selector, default, label1, value1, label2, value2, ...)
class TCaseOperation : public TLumExprNode {
 public:
  explicit TCaseOperation(TExprArgumentArray args);
  void GetNodeValue(TLumExpressionResult& result) override;
  void Check() override;
  void InitAggregate() override;
  void UpdateAggregate() override;
  bool HasAggregate() const override;
  TResultType NodeType() const override;
  std::string AsString() const override;
  size_t ChildCount() const override { return FArgs.size(); }
  TLumExprNode* Child(size_t i) const override {
    return i < FArgs.size() ? FArgs[i].get() : nullptr;
  }
  const char* ClassName() const override { return "TCaseOperation"; }

 private:
  TExprArgumentArray FArgs;
};

// --- unary nodes -----------------------------------------------------------

class TLumUnaryOperator : public TLumExprNode {
 public:
  explicit TLumUnaryOperator(TLumExprNodePtr operand);
  TLumExprNode* Operand() const { return FOperand.get(); }
  void InitAggregate() override;
  void UpdateAggregate() override;
  bool HasAggregate() const override;
  TResultType NodeType() const override;  // operand's type
  size_t ChildCount() const override { return 1; }
  TLumExprNode* Child(size_t i) const override { return i == 0 ? Operand() : nullptr; }

 protected:
  void CheckPresent() const;
  TLumExprNodePtr FOperand;
};

class TLumConvertNode : public TLumUnaryOperator {
 public:
  using TLumUnaryOperator::TLumUnaryOperator;
  std::string AsString() const override;
  void GetNodeValue(TLumExpressionResult& result) override;
  TResultType NodeType() const override = 0;
};

class TIntConvertNode : public TLumConvertNode {
 public:
  using TLumConvertNode::TLumConvertNode;
  void Check() override;
};

#define LUM_EXPR_CONVERT_NODE(Name, Base, Target)            \
  class Name : public Base {                                 \
   public:                                                   \
    using Base::Base;                                        \
    TResultType NodeType() const override { return Target; } \
    const char* ClassName() const override { return #Name; } \
  }

LUM_EXPR_CONVERT_NODE(TIntToFloatNode, TIntConvertNode, rtFloat);
LUM_EXPR_CONVERT_NODE(TIntToCurrencyNode, TIntConvertNode, rtCurrency);
LUM_EXPR_CONVERT_NODE(TIntToDateTimeNode, TIntConvertNode, rtDateTime);

class TFloatConvertBase : public TLumConvertNode {
 public:
  using TLumConvertNode::TLumConvertNode;
  void Check() override;
};
class TCurrencyConvertBase : public TLumConvertNode {
 public:
  using TLumConvertNode::TLumConvertNode;
  void Check() override;
};
LUM_EXPR_CONVERT_NODE(TFloatToDateTimeNode, TFloatConvertBase, rtDateTime);
LUM_EXPR_CONVERT_NODE(TFloatToCurrencyNode, TFloatConvertBase, rtCurrency);
LUM_EXPR_CONVERT_NODE(TCurrencyToDateTimeNode, TCurrencyConvertBase, rtDateTime);
LUM_EXPR_CONVERT_NODE(TCurrencyToFloatNode, TCurrencyConvertBase, rtFloat);

#undef LUM_EXPR_CONVERT_NODE

class TLumNotNode : public TLumUnaryOperator {
 public:
  using TLumUnaryOperator::TLumUnaryOperator;
  void GetNodeValue(TLumExpressionResult& result) override;
  void Check() override;
  std::string AsString() const override;
  const char* ClassName() const override { return "TLumNotNode"; }
};

class TLumNegateOperation : public TLumUnaryOperator {
 public:
  using TLumUnaryOperator::TLumUnaryOperator;
  void GetNodeValue(TLumExpressionResult& result) override;
  void Check() override;
  std::string AsString() const override;
  const char* ClassName() const override { return "TLumNegateOperation"; }
};

// --- constants -------------------------------------------------------------

class TLumConstExpression : public TLumExprNode {
 public:
  explicit TLumConstExpression(std::string value);
  explicit TLumConstExpression(const char* value) : TLumConstExpression(std::string(value)) {}
  explicit TLumConstExpression(int64_t value);
  explicit TLumConstExpression(double value);
  explicit TLumConstExpression(bool value);
  explicit TLumConstExpression(const TLumExpressionResult& value);
  const TLumExpressionResult& ConstValue() const { return FValue; }
  void GetNodeValue(TLumExpressionResult& result) override { AssignResult(result, FValue); }
  void Check() override {}
  TResultType NodeType() const override { return FValue.ResultType; }
  std::string AsString() const override;
  const char* ClassName() const override { return "TLumConstExpression"; }

 private:
  TLumExpressionResult FValue;
};

// Wraps `node` in the conversion node from its type to `type` for the pairs
// integer to float/date-time/currency, float to date-time/currency and
// currency to float/date-time; returns `node` unchanged for any other pair.
TLumExprNodePtr ConvertNode(TLumExprNodePtr node, TResultType type);

// Text of a value as constants print it in messages.
std::string ResultAsMessageText(const TLumExpressionResult& v);

}  // namespace lum::expr
