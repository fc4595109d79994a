// Aggregate function nodes (count, sum, avg, min, max): running totals over
// the records of a report, driven through InitAggregate (start or restart),
// UpdateAggregate (one record) and GetNodeValue (read at any time). Each
// parsed tree keeps its own totals.
#pragma once

#include "expr/lumexprident.h"

namespace lum::expr {

class TAggregateExpr : public TLumExprFunction {
 public:
  TAggregateExpr(TLumExprIdentifierDef* def, TExprArgumentArray args);
  bool IsAggregate() const override { return true; }
  void GetNodeValue(TLumExpressionResult& result) override { result = FResult; }
  const TLumExpressionResult& Total() const { return FResult; }

 protected:
  // Total := zero of the argument's static type.
  void ResetTotal(TResultType type);
  TLumExpressionResult FResult;
};

class TAggregateCount : public TAggregateExpr {
 public:
  using TAggregateExpr::TAggregateExpr;
  void InitAggregate() override;
  void UpdateAggregate() override;
  const char* ClassName() const override { return "TAggregateCount"; }
};

class TAggregateSum : public TAggregateExpr {
 public:
  using TAggregateExpr::TAggregateExpr;
  void InitAggregate() override;
  void UpdateAggregate() override;
  // Integer, float and currency arguments are taken as they are.
  TLumExprNodePtr ConvertArgument(int index, TLumExprNodePtr node, TResultType type) override;
  const char* ClassName() const override { return "TAggregateSum"; }
};

class TAggregateAvg : public TAggregateSum {
 public:
  using TAggregateSum::TAggregateSum;
  void InitAggregate() override;
  void UpdateAggregate() override;
  void GetNodeValue(TLumExpressionResult& result) override;
  const char* ClassName() const override { return "TAggregateAvg"; }

 private:
  int64_t FCount = 0;
};

class TAggregateMin : public TAggregateExpr {
 public:
  using TAggregateExpr::TAggregateExpr;
  void InitAggregate() override;
  void UpdateAggregate() override;
  const char* ClassName() const override { return "TAggregateMin"; }

 protected:
  // Takes the argument's value when it is the first or beats the total.
  void Feed(bool wantSmaller);
  bool FFirst = true;
};

class TAggregateMax : public TAggregateMin {
 public:
  using TAggregateMin::TAggregateMin;
  void UpdateAggregate() override;
  const char* ClassName() const override { return "TAggregateMax"; }
};

// Class references for registering the aggregates as function nodes.
extern const TLumExprFunctionClass AggregateCountClass;
extern const TLumExprFunctionClass AggregateSumClass;
extern const TLumExprFunctionClass AggregateAvgClass;
extern const TLumExprFunctionClass AggregateMinClass;
extern const TLumExprFunctionClass AggregateMaxClass;

}  // namespace lum::expr
