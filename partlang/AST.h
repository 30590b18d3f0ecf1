#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "partlang/ParameterInfo.h"

namespace partlang {

// The syntax tree of one script. Every node owns its children.
struct ASTNode {
    virtual ~ASTNode() = default;
};

using Variables = std::map<std::string, double>;

struct ExpressionNode : ASTNode {
    // The expression's value with the given variables; throws std::runtime_error for an
    // undefined variable, a division by zero, or an array or quoted text used as one number.
    virtual double evaluate(const Variables& variables) const = 0;
    // Adds the names of the variables the expression reads.
    virtual void collectVariables(std::set<std::string>& names) const;
};

struct NumberNode : ExpressionNode {
    explicit NumberNode(double v) : value(v) {}
    double evaluate(const Variables& variables) const override;
    double value;
};

struct VariableNode : ExpressionNode {
    explicit VariableNode(std::string n) : name(std::move(n)) {}
    double evaluate(const Variables& variables) const override;
    void collectVariables(std::set<std::string>& names) const override;
    std::string name;
};

// "quoted text", the whole value of a call's argument. Only the arguments of built-ins that
// read text take it; as a number it is an error.
struct StringNode : ExpressionNode {
    explicit StringNode(std::string t) : text(std::move(t)) {}
    double evaluate(const Variables& variables) const override;
    std::string text;
};

struct ArrayNode : ExpressionNode {
    double evaluate(const Variables& variables) const override;
    std::vector<std::unique_ptr<ExpressionNode>> elements;
};

enum class BinaryOperator {
    Add,
    Subtract,
    Multiply,
    Divide,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Equal,
    NotEqual,
};

struct BinaryOpNode : ExpressionNode {
    BinaryOpNode(std::unique_ptr<ExpressionNode> l, BinaryOperator o, std::unique_ptr<ExpressionNode> r)
        : left(std::move(l)), right(std::move(r)), op(o) {}
    double evaluate(const Variables& variables) const override;
    void collectVariables(std::set<std::string>& names) const override;
    std::unique_ptr<ExpressionNode> left;
    std::unique_ptr<ExpressionNode> right;
    BinaryOperator op;
};

// A call of a built-in or of a module: named arguments and the statements of its block.
struct FunctionCallNode : ASTNode {
    std::string name;
    std::map<std::string, std::unique_ptr<ExpressionNode>> arguments;
    std::vector<std::unique_ptr<ASTNode>> children;
};

struct IfStatementNode : ASTNode {
    std::unique_ptr<ExpressionNode> condition;
    std::unique_ptr<ASTNode> thenBranch;
    std::unique_ptr<ASTNode> elseBranch;  // may be empty
};

struct ModuleDefNode : ASTNode {
    std::string name;
    std::vector<std::string> parameters;
    std::vector<std::unique_ptr<ASTNode>> body;
};

// @requires CONDITION { message = "..."; }
struct RequirementNode : ASTNode {
    // One piece of the message: literal text, then optionally the value of an expression.
    struct MessagePart {
        std::string text;
        std::unique_ptr<ExpressionNode> expression;  // may be empty
    };
    std::unique_ptr<ExpressionNode> condition;
    std::vector<MessagePart> message;
    std::string conditionText;
    int line = 0;
};

struct ProgramNode : ASTNode {
    std::vector<ParameterInfo> parameters;  // the @parameter annotations
    std::vector<std::unique_ptr<RequirementNode>> requirements;
    std::vector<std::unique_ptr<ModuleDefNode>> modules;
    std::vector<std::unique_ptr<ASTNode>> statements;
    int proven = 0;
    std::string designation;
    std::string name;
};

}  // namespace partlang
