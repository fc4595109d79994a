// Identifier definitions: variables (stored value or value handler) and
// functions (plain callback, bound callback or a node class of their own),
// the collection that holds them, the process-wide built-in registry, and
// the tree nodes that refer to definitions.
//
// A collection owns its definitions; nodes refer to definitions by raw
// pointer, so a tree must not outlive the definitions it uses. Changing a
// definition affects every tree that refers to it at its next evaluation.
// Errors raise EExprParser; value-text conversions raise the platform's
// EConvertError.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "expr/lumexprnodes.h"
#include "platform/component.h"
#include "platform/textformat.h"

namespace lum::expr {

class TLumExpressionParser;
class TLumExprIdentifierDef;
class TLumExprIdentifierDefs;
class TLumExprFunction;

enum TIdentifierType : uint8_t {
  itVariable,
  itFunctionCallBack,
  itFunctionHandler,
  itFunctionNode
};

enum TBuiltInCategory : uint8_t {
  bcStrings,
  bcDateTime,
  bcMath,
  bcBoolean,
  bcConversion,
  bcData,
  bcVaria,
  bcUser,
  bcAggregate
};
using TBuiltInCategories = TEnumSet<TBuiltInCategory>;
constexpr TBuiltInCategories AllBuiltInCategories() {
  return TBuiltInCategories::FromBits((1u << (bcAggregate + 1)) - 1);
}

// Callbacks fill the value member of `result` (the caller sets its type).
using TLumExprFunctionCallBack = void (*)(TLumExpressionResult& result,
                                          const TExprParameterArray& args);
using TLumExprFunctionEvent =
    std::function<void(TLumExpressionResult& result, const TExprParameterArray& args)>;
// Value handlers fill `result` for the variable `name`.
using TLumExprVariableCallBack = void (*)(TLumExpressionResult& result, const std::string& name);
using TLumExprVariableEvent =
    std::function<void(TLumExpressionResult& result, const std::string& name)>;

// A "class reference" to a function node class: its name and its creator.
struct TLumExprFunctionClass {
  const char* name;
  std::unique_ptr<TLumExprFunction> (*CreateFunction)(TLumExprIdentifierDef* def,
                                                      TExprArgumentArray args);
};

// Fixed formats of identifier value texts: the platform defaults with
// decimal '.', date separator '-', time separator ':', short date
// "yyyy-mm-dd" and long time "hh:nn:ss".
const platform::TFormatSettings& FileFormatSettings();

class TLumExprIdentifierDef {
 public:
  explicit TLumExprIdentifierDef(TLumExprIdentifierDefs* collection = nullptr);
  TLumExprIdentifierDef(const TLumExprIdentifierDef&) = delete;
  TLumExprIdentifierDef& operator=(const TLumExprIdentifierDef&) = delete;
  virtual ~TLumExprIdentifierDef() = default;

  TLumExprIdentifierDefs* Collection() const { return FCollection; }

  TIdentifierType IdentifierType() const { return FIDType; }
  void SetIdentifierType(TIdentifierType t);
  const std::string& Name() const { return FName; }
  // Raises "An identifier with name \"%s\" already exists." when another
  // definition of the collection (or this one) has the name, ignoring case.
  void SetName(const std::string& name);
  // The value as text (fixed formats of FileFormatSettings).
  std::string Value() const;
  void SetValue(const std::string& text);
  const std::string& ParameterTypes() const { return FArgumentTypes; }
  void SetParameterTypes(const std::string& letters);
  int ArgumentCount() const { return static_cast<int>(FArgumentTypes.size()); }
  TResultType ResultType() const { return FValue.ResultType; }
  void SetResultType(TResultType t);
  const TLumExprFunctionClass* NodeType() const { return FNodeType; }
  void SetNodeType(const TLumExprFunctionClass* cls);

  const TLumExprFunctionEvent& OnGetFunctionValue() const { return FOnGetValue; }
  void SetOnGetFunctionValue(TLumExprFunctionEvent ev);
  TLumExprFunctionCallBack OnGetFunctionValueCB() const { return FOnGetValueCB; }
  void SetOnGetFunctionValueCB(TLumExprFunctionCallBack cb);
  const TLumExprVariableEvent& OnGetVariableValue() const { return FOnGetVarValue; }
  void SetOnGetVariableValue(TLumExprVariableEvent ev);
  TLumExprVariableCallBack OnGetVariableValueCB() const { return FOnGetVarValueCB; }
  void SetOnGetVariableValueCB(TLumExprVariableCallBack cb);

  // The stored value record; its type is the definition's result type.
  const TLumExpressionResult& ValueRecord() const { return FValue; }
  // Typed setters of the stored value (the result type is not changed).
  void SetAsBoolean(bool v) { FValue.ResBoolean = v; }
  void SetAsInteger(int64_t v) { FValue.ResInteger = v; }
  void SetAsFloat(double v) { FValue.ResFloat = v; }
  void SetAsDateTime(platform::TDateTime v) { FValue.ResDateTime = v; }
  void SetAsString(std::string v) { FValue.ResString = std::move(v); }
  void SetAsCurrency(platform::Currency v) { FValue.ResCurrency = v; }

  // Letter of argument `i` (0-based) as a type.
  TResultType ArgumentType(int i) const { return CharToResultType(FArgumentTypes.at(i)); }

  bool HasValueHandler() const { return FOnGetVarValue || FOnGetVarValueCB != nullptr; }
  // Runs the value handler (the bound one when both are set) and checks the
  // type it left; an integer for a float variable is converted.
  void FetchValue();

  virtual void Assign(const TLumExprIdentifierDef& source);

 protected:
  void Changed();
  void ApplyValueText(const std::string& text);

 private:
  friend class TLumExprIdentifierDefs;
  TLumExprIdentifierDefs* FCollection;
  const TLumExprFunctionClass* FNodeType = nullptr;
  TLumExprVariableEvent FOnGetVarValue;
  TLumExprVariableCallBack FOnGetVarValueCB = nullptr;
  std::string FStringValue;
  TLumExpressionResult FValue;
  std::string FArgumentTypes;
  TIdentifierType FIDType = itVariable;
  std::string FName;
  TLumExprFunctionEvent FOnGetValue;
  TLumExprFunctionCallBack FOnGetValueCB = nullptr;
};

class TLumBuiltInExprIdentifierDef : public TLumExprIdentifierDef {
 public:
  using TLumExprIdentifierDef::TLumExprIdentifierDef;
  TBuiltInCategory Category() const { return FCategory; }
  void SetCategory(TBuiltInCategory c) { FCategory = c; }
  void Assign(const TLumExprIdentifierDef& source) override;

 private:
  TBuiltInCategory FCategory = bcStrings;
};

class TLumExprIdentifierDefs {
 public:
  // `parser` (may be null) is told whenever the collection changes;
  // `builtIn` makes the items TLumBuiltInExprIdentifierDef.
  explicit TLumExprIdentifierDefs(TLumExpressionParser* parser = nullptr, bool builtIn = false);
  TLumExprIdentifierDefs(const TLumExprIdentifierDefs&) = delete;
  TLumExprIdentifierDefs& operator=(const TLumExprIdentifierDefs&) = delete;

  TLumExpressionParser* Parser() const { return FParser; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises platform::EListError for an index out of range.
  TLumExprIdentifierDef& Identifiers(int index) const;
  TLumExprIdentifierDef& operator[](int index) const { return Identifiers(index); }
  TLumExprIdentifierDef* Add();
  void Delete(int index);
  void Clear();
  // Copies every definition of `source` (replacing the current ones).
  void Assign(const TLumExprIdentifierDefs& source);

  // Index of the last definition named `name` (ASCII case ignored), or -1.
  int IndexOfIdentifier(const std::string& name) const;
  TLumExprIdentifierDef* FindIdentifier(const std::string& name) const;

  TLumExprIdentifierDef* AddVariable(const std::string& name, TResultType type,
                                     TLumExprVariableEvent handler);
  TLumExprIdentifierDef* AddVariable(const std::string& name, TResultType type,
                                     TLumExprVariableCallBack handler);
  // A lambda without captures is a plain handler (it would otherwise fit
  // both forms).
  template <typename F>
  requires(std::is_convertible_v<F, TLumExprVariableCallBack> &&
           !std::is_same_v<std::decay_t<F>, TLumExprVariableCallBack>)
      TLumExprIdentifierDef* AddVariable(const std::string& name, TResultType type, F&& handler) {
    return AddVariable(name, type, static_cast<TLumExprVariableCallBack>(handler));
  }
  TLumExprIdentifierDef* AddBooleanVariable(const std::string& name, bool value);
  TLumExprIdentifierDef* AddIntegerVariable(const std::string& name, int64_t value);
  TLumExprIdentifierDef* AddFloatVariable(const std::string& name, double value);
  TLumExprIdentifierDef* AddCurrencyVariable(const std::string& name, platform::Currency value);
  TLumExprIdentifierDef* AddStringVariable(const std::string& name, const std::string& value);
  TLumExprIdentifierDef* AddDateTimeVariable(const std::string& name, platform::TDateTime value);
  TLumExprIdentifierDef* AddFunction(const std::string& name, char resultType,
                                     const std::string& paramTypes,
                                     TLumExprFunctionCallBack callback);
  TLumExprIdentifierDef* AddFunction(const std::string& name, char resultType,
                                     const std::string& paramTypes, TLumExprFunctionEvent callback);
  TLumExprIdentifierDef* AddFunction(const std::string& name, char resultType,
                                     const std::string& paramTypes,
                                     const TLumExprFunctionClass* nodeClass);
  // A lambda without captures is a plain callback (itFunctionCallBack).
  template <typename F>
  requires(std::is_convertible_v<F, TLumExprFunctionCallBack> &&
           !std::is_same_v<std::decay_t<F>, TLumExprFunctionCallBack>)
      TLumExprIdentifierDef* AddFunction(const std::string& name, char resultType,
                                         const std::string& paramTypes, F&& callback) {
    return AddFunction(name, resultType, paramTypes,
                       static_cast<TLumExprFunctionCallBack>(callback));
  }

  // Called by items when they change.
  void Changed();

 private:
  TLumExprIdentifierDef* AddTypedVariable(const std::string& name, TResultType type);
  TLumExprIdentifierDef* AddFunctionBase(const std::string& name, TIdentifierType kind,
                                         char resultType, const std::string& paramTypes);
  TLumExpressionParser* FParser;
  bool FBuiltIn;
  std::vector<std::unique_ptr<TLumExprIdentifierDef>> FItems;
};

// The registry of built-in definitions, each with a category.
class TExprBuiltInManager : public platform::TComponent {
 public:
  explicit TExprBuiltInManager(platform::TComponent* owner = nullptr);
  int Count() const { return FDefs.Count(); }
  TLumBuiltInExprIdentifierDef& Identifiers(int index) const;
  TLumExprIdentifierDefs& Defs() { return FDefs; }
  int IndexOfIdentifier(const std::string& name) const { return FDefs.IndexOfIdentifier(name); }

  TLumBuiltInExprIdentifierDef* AddFloatVariable(TBuiltInCategory category, const std::string& name,
                                                 double value);
  TLumBuiltInExprIdentifierDef* AddFunction(TBuiltInCategory category, const std::string& name,
                                            char resultType, const std::string& paramTypes,
                                            TLumExprFunctionCallBack callback);
  TLumBuiltInExprIdentifierDef* AddFunction(TBuiltInCategory category, const std::string& name,
                                            char resultType, const std::string& paramTypes,
                                            const TLumExprFunctionClass* nodeClass);

 private:
  TLumExprIdentifierDefs FDefs;
};

// The process-wide registry, created and filled with every standard
// built-in on first use.
TExprBuiltInManager& BuiltinIdentifiers();

// --- nodes that refer to definitions ----------------------------------------

class TLumExprIdentifierNode : public TLumExprNode {
 public:
  explicit TLumExprIdentifierNode(TLumExprIdentifierDef* def);
  TLumExprIdentifierDef* Identifier() const { return FID; }
  TResultType NodeType() const override { return FResultType; }

 protected:
  TLumExprIdentifierDef* FID;
  TResultType FResultType;
};

class TLumExprVariable : public TLumExprIdentifierNode {
 public:
  using TLumExprIdentifierNode::TLumExprIdentifierNode;
  void GetNodeValue(TLumExpressionResult& result) override;
  void Check() override {}
  std::string AsString() const override { return FID->Name(); }
  const char* ClassName() const override { return "TLumExprVariable"; }
};

class TLumExprFunction : public TLumExprIdentifierNode {
 public:
  TLumExprFunction(TLumExprIdentifierDef* def, TExprArgumentArray args);
  int ArgumentCount() const { return static_cast<int>(FArgumentNodes.size()); }
  TLumExprNode* Argument(int i) const { return FArgumentNodes.at(i).get(); }

  // Argument count against the declaration, then conversion of each
  // argument to its declared type through ConvertArgument.
  void Check() override;
  void InitAggregate() override;
  void UpdateAggregate() override;
  bool HasAggregate() const override;
  std::string AsString() const override;
  size_t ChildCount() const override { return FArgumentNodes.size(); }
  TLumExprNode* Child(size_t i) const override {
    return i < FArgumentNodes.size() ? FArgumentNodes[i].get() : nullptr;
  }

  // Returns `node` converted to `type` (index is 1-based, for the message);
  // raises "Invalid type for argument %d: Expected %s, got %s" when no
  // conversion exists.
  virtual TLumExprNodePtr ConvertArgument(int index, TLumExprNodePtr node, TResultType type);

 protected:
  // Evaluates every argument into FArgumentParams and brings each value to
  // its declared type (so callbacks may read the declared member).
  void EvaluateArguments();

  TExprArgumentArray FArgumentNodes;
  TExprParameterArray FArgumentParams;
};

class TLumFunctionCallBack : public TLumExprFunction {
 public:
  TLumFunctionCallBack(TLumExprIdentifierDef* def, TExprArgumentArray args);
  void GetNodeValue(TLumExpressionResult& result) override;
  const char* ClassName() const override { return "TLumFunctionCallBack"; }

 private:
  TLumExprFunctionCallBack FCallBack;
};

class TLumFunctionEventHandler : public TLumExprFunction {
 public:
  TLumFunctionEventHandler(TLumExprIdentifierDef* def, TExprArgumentArray args);
  void GetNodeValue(TLumExpressionResult& result) override;
  const char* ClassName() const override { return "TLumFunctionEventHandler"; }

 private:
  TLumExprFunctionEvent FCallBack;
};

}  // namespace lum::expr
