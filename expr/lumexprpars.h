// The formula parser: turns one formula text into a checked tree of nodes
// whose identifiers are resolved against the parser's own definitions and
// the visible built-ins. Parsing happens once, when the text is assigned;
// evaluation walks the finished tree.
//
// The parser owns its scanner, its identifier collection and the tree.
// ExtractNode hands the tree over to the caller. Errors raise EExprScanner
// or EExprParser with the language's exact messages.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "expr/lumexprident.h"
#include "expr/lumexprscanner.h"
#include "platform/component.h"

namespace lum::expr {

class TLumExpressionParser : public platform::TComponent {
 public:
  // Limits that keep hostile formulas from exhausting the stack: bracket and
  // sign nesting while parsing (a bracket counts twice), and the nesting
  // height of the finished tree (a flat chain such as a + b + c counts once,
  // however long: the tree walks go along it in loops).
  static constexpr int kMaxNesting = 512;
  static constexpr int kMaxTreeDepth = 1000;

  // A component: an owner (may be null) deletes the parser with itself.
  explicit TLumExpressionParser(platform::TComponent* owner = nullptr);
  TLumExpressionParser(const TLumExpressionParser&) = delete;
  TLumExpressionParser& operator=(const TLumExpressionParser&) = delete;
  ~TLumExpressionParser() override;

  const std::string& Expression() const { return FExpression; }
  // Parses `text` unless it equals the current text. A failure while the
  // tree is built leaves no tree; trailing tokens and check failures leave
  // the built tree in place. The text is remembered either way.
  virtual void SetExpression(const std::string& text);

  TLumExprIdentifierDefs& Identifiers() { return *FIdentifiers; }
  const TLumExprIdentifierDefs& Identifiers() const { return *FIdentifiers; }
  // Replaces the definitions by copies of `defs`.
  void SetIdentifiers(const TLumExprIdentifierDefs& defs);

  TBuiltInCategories BuiltIns() const { return FBuiltins; }
  void SetBuiltIns(TBuiltInCategories set);

  // "Cannot evaluate: empty expression" / "Cannot evaluate: error in expression".
  TLumExpressionResult Evaluate();
  void EvaluateExpression(TLumExpressionResult& result);

  // Hands the tree to the caller and forgets it and the text; false when
  // there is no tree.
  bool ExtractNode(TLumExprNodePtr& node);
  // The current tree (owned by the parser), or null.
  TLumExprNode* ExprNode() const { return FExprNode.get(); }

  virtual TLumExprIdentifierDef* IdentifierByName(const std::string& name);
  // Empties the text, the name table and the tree (identifiers stay).
  void Clear();

  static TExprBuiltInManager& BuiltinsManager() { return BuiltinIdentifiers(); }
  static TLumExprNodePtr ConvertNode(TLumExprNodePtr node, TResultType type) {
    return lum::expr::ConvertNode(std::move(node), type);
  }

  // Marks the name table for rebuilding (the identifier collection calls it).
  void MarkDirty() { FDirty = true; }
  bool Dirty() const { return FDirty; }

 protected:
  TTokenType GetToken() { return FScanner->GetToken(); }
  TTokenType TokenType() const { return FScanner->TokenType(); }
  const std::string& CurrentToken() const { return FScanner->Token(); }
  void CheckEOF();
  [[noreturn]] void ParserError(const std::string& message);

  TLumExprNodePtr Level1();
  TLumExprNodePtr Level2();
  TLumExprNodePtr Level3();
  TLumExprNodePtr Level4();
  TLumExprNodePtr Level5();
  TLumExprNodePtr Level6();
  TLumExprNodePtr Level7();
  TLumExprNodePtr Primitive();

  void CheckNodes(TLumExprNodePtr& left, TLumExprNodePtr& right);
  TLumExprNodePtr MatchNodes(TLumExprNodePtr operand, const TLumExprNode* other);
  void CreateHashList();

 private:
  struct NestingGuard;
  TLumExprNodePtr Bounded(TLumExprNodePtr node);

  TBuiltInCategories FBuiltins;
  std::string FExpression;
  std::unique_ptr<TLumExpressionScanner> FScanner;
  std::unique_ptr<TLumExprIdentifierDefs> FIdentifiers;
  std::unordered_map<std::string, TLumExprIdentifierDef*> FHashList;
  bool FDirty = false;
  int FNesting = 0;
  // Declared last so the tree goes before the definitions it refers to.
  TLumExprNodePtr FExprNode;
};

}  // namespace lum::expr
