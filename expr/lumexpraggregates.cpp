/*
 * Keeps running totals for count, sum, avg, min and max inside the nodes of an expression tree.
 * InitAggregate zeroes the total and must run before the first record, each UpdateAggregate call
 * evaluates the argument and folds it into FResult, and GetNodeValue reads the outcome at any
 * point. Average builds on the sum and adds a record counter; minimum and maximum share one
 * comparison routine. The class records defined here let the function registry create these nodes
 * by type.
 */
#include "expr/lumexpraggregates.h"

#include "platform/checked.h"

namespace lum::expr {

namespace {
// Gives each node type a plain function with one common signature, whose address can be stored in
// the class records below. The argument nodes are moved into the new node.
template <typename T>
std::unique_ptr<TLumExprFunction> Create(TLumExprIdentifierDef* def, TExprArgumentArray args) {
  return std::make_unique<T>(def, std::move(args));
}

bool IsSummable(TResultType t) {
  return t == rtInteger || t == rtFloat || t == rtCurrency;
}
}  // namespace

// A namespace-level const is private to its source file unless declared extern first, so the
// declarations in the header are what make these five visible elsewhere.
const TLumExprFunctionClass AggregateCountClass{"TAggregateCount", &Create<TAggregateCount>};
const TLumExprFunctionClass AggregateSumClass{"TAggregateSum", &Create<TAggregateSum>};
const TLumExprFunctionClass AggregateAvgClass{"TAggregateAvg", &Create<TAggregateAvg>};
const TLumExprFunctionClass AggregateMinClass{"TAggregateMin", &Create<TAggregateMin>};
const TLumExprFunctionClass AggregateMaxClass{"TAggregateMax", &Create<TAggregateMax>};

TAggregateExpr::TAggregateExpr(TLumExprIdentifierDef* def, TExprArgumentArray args)
    : TLumExprFunction(def, std::move(args)) {
  // Gives the total a defined zero value even when it is read before InitAggregate.
  ResetTotal(FResultType);
}

void TAggregateExpr::ResetTotal(TResultType type) {
  FResult = TLumExpressionResult();
  FResult.ResultType = type;
}

// --- count -------------------------------------------------------------------------

void TAggregateCount::InitAggregate() {
  ResetTotal(rtInteger);
}

void TAggregateCount::UpdateAggregate() {
  FResult.ResInteger = platform::WrapAdd(FResult.ResInteger, 1);
}

// --- sum -----------------------------------------------------------------------------

TLumExprNodePtr TAggregateSum::ConvertArgument(int index, TLumExprNodePtr node, TResultType type) {
  // Returns the node unconverted, which is what lets InitAggregate pick the total's type from the
  // argument: integers add up as integers and currency as currency.
  if (IsSummable(node->NodeType())) return node;
  throw EExprParser("Invalid type for argument %d: Expected %s, got %s", index,
                    ResultTypeName(type), ResultTypeName(node->NodeType()));
}

void TAggregateSum::InitAggregate() {
  // The type is fixed here for the whole run, and UpdateAggregate chooses its kind of addition by
  // it.
  ResetTotal(FArgumentNodes.empty() ? rtFloat : FArgumentNodes[0]->NodeType());
}

void TAggregateSum::UpdateAggregate() {
  if (FArgumentNodes.size() != 1) Check();
  TLumExpressionResult& v = FArgumentParams[0];
  // Evaluates the argument for the current record, so this has to run once per record, while that
  // record is the current one.
  FArgumentNodes[0]->GetNodeValue(v);
  switch (FResult.ResultType) {
    case rtInteger:
      FResult.ResInteger = platform::WrapAdd(FResult.ResInteger, ArgToInt(v));
      break;
    case rtCurrency:
      FResult.ResCurrency = FResult.ResCurrency + ArgToCurrency(v);
      break;
    case rtFloat:
      FResult.ResFloat = CheckFloatResult(FResult.ResFloat + ArgToFloat(v));
      break;
    default:
      throw EExprParser("Invalid type for argument %d: Expected %s, got %s", 1,
                        ResultTypeName(rtFloat), ResultTypeName(FResult.ResultType));
  }
}

// --- avg -----------------------------------------------------------------------------

void TAggregateAvg::InitAggregate() {
  TAggregateSum::InitAggregate();
  FCount = 0;
}

void TAggregateAvg::UpdateAggregate() {
  // Adds first and counts second: if the addition raises an error, the record is not counted.
  TAggregateSum::UpdateAggregate();
  ++FCount;
}

// Divides on reading and leaves the running sum untouched, so it can be called between records.
// Currency stays currency; integer and float sums give a float, so integers 3 and 4 average 3.5.
// With no records the result is zero instead of a division by zero.
void TAggregateAvg::GetNodeValue(TLumExpressionResult& result) {
  result = TLumExpressionResult();
  if (FResult.ResultType == rtCurrency) {
    result.ResultType = rtCurrency;
    if (FCount != 0) result.ResCurrency = FResult.ResCurrency / platform::Currency::FromInt(FCount);
    return;
  }
  result.ResultType = rtFloat;
  if (FCount == 0) return;
  double total =
      FResult.ResultType == rtInteger ? static_cast<double>(FResult.ResInteger) : FResult.ResFloat;
  result.ResFloat = total / static_cast<double>(FCount);
}

// --- min / max -------------------------------------------------------------------------

void TAggregateMin::InitAggregate() {
  // Aggregates inside the argument restart with this one.
  TLumExprFunction::InitAggregate();
  // Marks the zero set by ResetTotal as not yet a real value. Without it the minimum of 5 and 8
  // would come out as 0.
  FFirst = true;
  ResetTotal(FArgumentNodes.empty() ? rtFloat : FArgumentNodes[0]->NodeType());
}

void TAggregateMin::Feed(bool wantSmaller) {
  if (FArgumentNodes.size() != 1) Check();
  TLumExpressionResult& v = FArgumentParams[0];
  FArgumentNodes[0]->GetNodeValue(v);
  // Integer values are turned into floats before they are compared and stored, so after the first
  // such record the total is a float.
  if (v.ResultType == rtInteger) ConvertResult(v, rtFloat);
  bool take = FFirst;
  if (!take) {
    // Currency is compared as currency, without a detour through double; other combinations are
    // compared as floats. Equal values keep the earlier total.
    if (v.ResultType == rtCurrency && FResult.ResultType == rtCurrency) {
      take =
          wantSmaller ? v.ResCurrency < FResult.ResCurrency : v.ResCurrency > FResult.ResCurrency;
    } else {
      double a = ArgToFloat(v), b = ArgToFloat(FResult);
      take = wantSmaller ? a < b : a > b;
    }
  }
  if (take) FResult = v;
  FFirst = false;
}

void TAggregateMin::UpdateAggregate() {
  TLumExprFunction::UpdateAggregate();
  Feed(true);
}

void TAggregateMax::UpdateAggregate() {
  Feed(false);
}

}  // namespace lum::expr
