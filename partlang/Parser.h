#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "partlang/AST.h"
#include "partlang/Token.h"

namespace partlang {

// Statements may nest this deep (blocks and if branches) and expressions this deep
// (parentheses, arrays and operator chains); deeper input is a syntax error, so that
// no script can exhaust the stack of the parser or of the interpreter.
constexpr int kMaxStatementNesting = 64;
constexpr int kMaxExpressionDepth = 256;

// Turns the tokens of one script into its syntax tree.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens);

    // The whole program; throws std::runtime_error at the first syntax error.
    std::unique_ptr<ProgramNode> parse();

    // One comparison (the loosest expression); used alone for message placeholders.
    std::unique_ptr<ExpressionNode> parseComparison();
    std::unique_ptr<ExpressionNode> parseExpression() { return parseComparison(); }

    // The token the parser is looking at.
    const Token& currentToken() const;

private:
    struct Parsed {
        std::unique_ptr<ExpressionNode> node;
        int depth = 1;
    };

    const Token& peekToken() const;
    void advance();
    bool match(TokenType type);
    void expect(TokenType type, const std::string& message);
    bool check(TokenType type) const { return currentToken().type == type; }
    [[noreturn]] void failAtLine(const std::string& message) const;

    std::unique_ptr<FunctionCallNode> parseFunctionCall();
    // A call's argument value: quoted text as a whole, or an expression.
    std::unique_ptr<ExpressionNode> parseArgumentValue();
    std::unique_ptr<ModuleDefNode> parseModuleDef();
    std::unique_ptr<ASTNode> parseStatement();
    std::unique_ptr<IfStatementNode> parseIfStatement();
    std::unique_ptr<ASTNode> parseBranch(const std::string& word);
    ParameterInfo parseParameterDecl();
    std::unique_ptr<RequirementNode> parseRequirement();
    void parseProven(ProgramNode& program, bool& seen);
    void parseTextAnnotation(std::string& target, bool& seen, const std::string& word, const std::string& what);
    void parseMessageTemplate(RequirementNode& requirement, const std::string& text);

    Parsed parseComparisonDepth();
    Parsed parseTerm();
    Parsed parseFactor();
    // One level of left-associative binary operators over operands parsed by `operand`.
    Parsed parseLeftAssociative(Parsed (Parser::*operand)(),
                                std::initializer_list<std::pair<TokenType, BinaryOperator>> operators);
    Parsed parsePrimary();
    void checkDepth(int depth, int line) const;

    std::vector<Token> tokens_;
    std::size_t position_ = 0;
    int statementNesting_ = 0;
    int expressionNesting_ = 0;
};

}  // namespace partlang
