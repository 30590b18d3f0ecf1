/*
 * Builds the syntax tree of a script by recursive descent over the lexer's tokens, with one token
 * of current position shared by all the methods. parse() chooses a method by the token at the top
 * level; statements and expressions then call each other downwards, and each method leaves the
 * position just after what it consumed. The first mistake throws std::runtime_error, and there is
 * no recovery. Two kinds of limit keep hostile or careless nesting bounded: counters raised while
 * methods recurse, and a depth carried along with each expression built. Messages of @requires are
 * parsed by a second Lexer and Parser.
 */
#include "partlang/Parser.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "partlang/Lexer.h"

namespace partlang {

namespace {

// Starts with a space so that it can be appended directly to a message.
std::string lineText(int line) { return " at line " + std::to_string(line); }

bool isComparison(TokenType type) {
    switch (type) {
        case TokenType::Less:
        case TokenType::Greater:
        case TokenType::LessEqual:
        case TokenType::GreaterEqual:
        case TokenType::EqualEqual:
        case TokenType::NotEqual: return true;
        default: return false;
    }
}

// Call it only for a type that isComparison() accepts: anything not listed comes out as NotEqual.
BinaryOperator comparisonOperator(TokenType type) {
    switch (type) {
        case TokenType::Less: return BinaryOperator::Less;
        case TokenType::Greater: return BinaryOperator::Greater;
        case TokenType::LessEqual: return BinaryOperator::LessEqual;
        case TokenType::GreaterEqual: return BinaryOperator::GreaterEqual;
        case TokenType::EqualEqual: return BinaryOperator::Equal;
        default: return BinaryOperator::NotEqual;
    }
}

// An argument or later module parameter name: an identifier or one of the keywords.
bool isArgumentName(TokenType type) {
    return type == TokenType::Identifier || type == TokenType::Module || type == TokenType::If ||
           type == TokenType::Else;
}

// Keeps a nesting counter raised for the lifetime of a scope.
class Nest {
public:
    explicit Nest(int& counter) : counter_(counter) { ++counter_; }
    // Runs on every way out of the scope, thrown errors included, so a counter cannot stay raised
    // after its level is left.
    ~Nest() { --counter_; }
    // A copy would lower the counter a second time without having raised it.
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

private:
    int& counter_;
};

}  // namespace

Parser::Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {
    // Guarantees that tokens_ is never empty and ends with EndOfFile. currentToken() and
    // peekToken() rely on this when they fall back to back(), and so do the loops that stop at
    // EndOfFile.
    if (tokens_.empty() || tokens_.back().type != TokenType::EndOfFile) {
        Token end;
        end.type = TokenType::EndOfFile;
        // An added end token borrows the place of the last real one, so errors at the end still
        // point near the text.
        if (!tokens_.empty()) {
            end.line = tokens_.back().line;
            end.column = tokens_.back().column;
        }
        tokens_.push_back(end);
    }
}

const Token& Parser::currentToken() const {
    // Past the end this keeps returning the end token, so a method that has run out of input sees
    // EndOfFile however often it looks.
    return position_ < tokens_.size() ? tokens_[position_] : tokens_.back();
}

const Token& Parser::peekToken() const {
    return position_ + 1 < tokens_.size() ? tokens_[position_ + 1] : tokens_.back();
}

void Parser::advance() {
    if (position_ < tokens_.size()) ++position_;
}

// Consumes the token only when it fits; otherwise the position is unchanged and the caller may try
// something else.
bool Parser::match(TokenType type) {
    if (!check(type)) return false;
    advance();
    return true;
}

void Parser::expect(TokenType type, const std::string& message) {
    if (!match(type)) failAtLine(message);
}

void Parser::failAtLine(const std::string& message) const {
    // Uses the current token's line, so call it before advancing past the token at fault.
    throw std::runtime_error(message + lineText(currentToken().line));
}

std::unique_ptr<ProgramNode> Parser::parse() {
    auto program = std::make_unique<ProgramNode>();
    // These flags let the single-use annotations be refused the second time, whatever their first
    // value was.
    bool provenSeen = false;
    bool designationSeen = false;
    bool nameSeen = false;
    while (!check(TokenType::EndOfFile)) {
        switch (currentToken().type) {
            case TokenType::Identifier: program->statements.push_back(parseFunctionCall()); break;
            case TokenType::Module: program->modules.push_back(parseModuleDef()); break;
            case TokenType::AtParameter: program->parameters.push_back(parseParameterDecl()); break;
            case TokenType::AtRequires: program->requirements.push_back(parseRequirement()); break;
            case TokenType::AtProven: parseProven(*program, provenSeen); break;
            case TokenType::AtDesignation:
                parseTextAnnotation(program->designation, designationSeen, "@designation", "designation");
                break;
            case TokenType::AtName: parseTextAnnotation(program->name, nameSeen, "@name", "name"); break;
            // An 'if' lands here too: it is accepted in module bodies, call blocks and branches,
            // but not at the top level.
            default: failAtLine("Unexpected token");
        }
    }
    return program;
}

std::unique_ptr<FunctionCallNode> Parser::parseFunctionCall() {
    if (!check(TokenType::Identifier)) throw std::runtime_error("Expected function name");
    auto call = std::make_unique<FunctionCallNode>();
    call->name = currentToken().text;
    advance();
    expect(TokenType::LeftParen, "Expected '(' after function name");
    // Anything else must be the ')' expected below, which is how an empty argument list gets
    // through.
    if (isArgumentName(currentToken().type)) {
        for (;;) {
            std::string name = currentToken().text;
            advance();
            expect(TokenType::Assign, "Expected '=' after parameter name");
            call->arguments[name] = parseArgumentValue();
            if (!match(TokenType::Comma)) break;
            // A comma must be followed by another name, so a trailing comma as in "(r = 2,)" is
            // refused.
            if (!isArgumentName(currentToken().type)) throw std::runtime_error("Expected parameter name");
        }
    }
    expect(TokenType::RightParen, "Expected ')' after arguments");

    // A call ends either with a block or with ';', not both. The block may be empty, and a ';'
    // after its '}' is an unexpected token.
    if (check(TokenType::LeftBrace)) {
        advance();
        for (;;) {
            if (check(TokenType::RightBrace)) {
                advance();
                break;
            }
            if (check(TokenType::EndOfFile)) failAtLine("Expected '}' to close block");
            if (check(TokenType::Identifier) || check(TokenType::If)) {
                // Children go through parseStatement(), not straight to parseFunctionCall(), so
                // that each level of blocks is counted against the nesting limit.
                call->children.push_back(parseStatement());
            } else {
                throw std::runtime_error("Unexpected token in block");
            }
        }
    } else {
        expect(TokenType::Semicolon, "Expected ';' after function call");
    }
    return call;
}

std::unique_ptr<ExpressionNode> Parser::parseArgumentValue() {
    // A string is accepted only as a whole argument value. parsePrimary() has no case for it, so
    // it cannot be an operand or an array element.
    if (!check(TokenType::String)) return parseComparison();
    auto text = std::make_unique<StringNode>(currentToken().text);
    advance();
    return text;
}

std::unique_ptr<ModuleDefNode> Parser::parseModuleDef() {
    expect(TokenType::Module, "Expected 'module'");
    if (!check(TokenType::Identifier)) throw std::runtime_error("Expected module name");
    auto module = std::make_unique<ModuleDefNode>();
    module->name = currentToken().text;
    advance();
    expect(TokenType::LeftParen, "Expected '(' after module name");
    // The first parameter must be a plain identifier, while later ones may also be keywords: "(a,
    // if)" parses and "(if, a)" does not.
    if (check(TokenType::Identifier)) {
        module->parameters.push_back(currentToken().text);
        advance();
        while (match(TokenType::Comma)) {
            if (!isArgumentName(currentToken().type)) throw std::runtime_error("Expected parameter name");
            module->parameters.push_back(currentToken().text);
            advance();
        }
    }
    expect(TokenType::RightParen, "Expected ')' after parameters");
    expect(TokenType::LeftBrace, "Expected '{' to start module body");
    // Stopping at the end of the file as well prevents an endless loop; the expect() after the
    // loop then reports the missing '}'.
    while (!check(TokenType::RightBrace) && !check(TokenType::EndOfFile)) {
        if (check(TokenType::Identifier) || check(TokenType::If)) {
            module->body.push_back(parseStatement());
        } else {
            // Covers a nested 'module' and all annotations, which belong to the top level alone.
            failAtLine("Unexpected token in module body");
        }
    }
    expect(TokenType::RightBrace, "Expected '}' to close module body");
    return module;
}

std::unique_ptr<ASTNode> Parser::parseStatement() {
    // Raised before going deeper, so overly nested input ends in an error and not in an exhausted
    // call stack. A top-level call is not counted, since parse() reaches parseFunctionCall()
    // directly; its children are at level 1. A chain of "else if" adds a level for each link,
    // because every 'else' branch is parsed as a statement inside the one before.
    Nest nest(statementNesting_);
    if (statementNesting_ > kMaxStatementNesting) {
        failAtLine("statements nested more than " + std::to_string(kMaxStatementNesting) + " deep");
    }
    if (check(TokenType::Identifier)) return parseFunctionCall();
    if (check(TokenType::If)) return parseIfStatement();
    failAtLine("Expected statement");
}

std::unique_ptr<IfStatementNode> Parser::parseIfStatement() {
    expect(TokenType::If, "Expected 'if'");
    expect(TokenType::LeftParen, "Expected '(' after 'if'");
    auto node = std::make_unique<IfStatementNode>();
    // A full comparison is allowed but not required; a plain value such as "if (x)" parses as
    // well.
    node->condition = parseComparison();
    expect(TokenType::RightParen, "Expected ')' after condition");
    node->thenBranch = parseBranch("if");
    // Looking for 'else' right after the branch ties it to the nearest 'if': in "if (a) if (b)
    // x(); else y();" the 'else' belongs to b.
    if (match(TokenType::Else)) node->elseBranch = parseBranch("else");
    return node;
}

// Always returns exactly one node, since an if node has a single slot per branch. `word` serves
// the error messages only.
std::unique_ptr<ASTNode> Parser::parseBranch(const std::string& word) {
    if (!check(TokenType::LeftBrace)) return parseStatement();
    const int openLine = currentToken().line;
    advance();
    std::vector<std::unique_ptr<ASTNode>> statements;
    for (;;) {
        if (check(TokenType::RightBrace)) {
            advance();
            break;
        }
        if (check(TokenType::EndOfFile)) {
            throw std::runtime_error("Unterminated " + word + " block opened" + lineText(openLine));
        }
        statements.push_back(parseStatement());
    }
    // An empty block would leave no node to return, so it is an error here, unlike the empty block
    // of a call.
    if (statements.empty()) throw std::runtime_error("Empty " + word + " block" + lineText(openLine));
    if (statements.size() == 1) return std::move(statements.front());
    // Several statements are wrapped in a made-up call: "{ a(); b(); }" gives the same tree as
    // "union() { a(); b(); }". Whatever handles a union call by name therefore also handles these
    // branches.
    auto combined = std::make_unique<FunctionCallNode>();
    combined->name = "union";
    combined->children = std::move(statements);
    return combined;
}

ParameterInfo Parser::parseParameterDecl() {
    expect(TokenType::AtParameter, "Expected '@parameter'");
    if (!check(TokenType::Identifier)) throw std::runtime_error("Expected parameter name after @parameter");
    ParameterInfo decl;
    decl.name = currentToken().text;
    advance();
    expect(TokenType::Colon, "Expected ':' after parameter name");
    if (!check(TokenType::Identifier)) throw std::runtime_error("Expected parameter type");
    decl.type = currentToken().text;
    advance();
    expect(TokenType::LeftBrace, "Expected '{' to start parameter properties");
    while (!check(TokenType::RightBrace) && !check(TokenType::EndOfFile)) {
        if (!check(TokenType::Identifier)) throw std::runtime_error("Expected property name");
        std::string key = currentToken().text;
        // Checked before the value is read, so the first declaration is never overwritten.
        if (decl.has(key)) failAtLine("'" + key + "' is declared twice for parameter '" + decl.name + "'");
        advance();
        expect(TokenType::Assign, "Expected '=' after property name");
        // Only the token's text is stored, so 5 and "5" end up the same. An expression is not
        // accepted; a negative value starts with a Minus token and so has to be quoted.
        const TokenType valueType = currentToken().type;
        if (valueType != TokenType::Number && valueType != TokenType::Identifier && valueType != TokenType::String) {
            failAtLine("Expected property value");
        }
        decl.properties[key] = currentToken().text;
        advance();
        expect(TokenType::Semicolon, "Expected ';' after property value");
    }
    expect(TokenType::RightBrace, "Expected '}' to close parameter properties");
    return decl;
}

std::unique_ptr<RequirementNode> Parser::parseRequirement() {
    auto requirement = std::make_unique<RequirementNode>();
    requirement->line = currentToken().line;
    expect(TokenType::AtRequires, "Expected '@requires'");
    // Remembers where the condition begins, so that its text can be rebuilt from the tokens once
    // parseComparison() has moved past them.
    const std::size_t start = position_;
    requirement->condition = parseComparison();
    for (std::size_t i = start; i < position_ && i < tokens_.size(); ++i) {
        // Tokens are joined by single spaces, whatever the spacing in the script: "a<=b+1" is kept
        // as "a <= b + 1".
        if (i > start) requirement->conditionText += ' ';
        requirement->conditionText += tokens_[i].text;
    }
    expect(TokenType::LeftBrace, "Expected '{' after the @requires condition");
    while (!check(TokenType::RightBrace) && !check(TokenType::EndOfFile)) {
        if (!check(TokenType::Identifier)) failAtLine("Expected a property name inside @requires");
        const std::string property = currentToken().text;
        advance();
        expect(TokenType::Assign, "Expected '=' after '" + property + "'");
        if (!check(TokenType::String)) failAtLine("'" + property + "' in @requires wants a quoted string");
        if (property != "message") failAtLine("@requires knows only 'message', not '" + property + "'");
        const std::string text = currentToken().text;
        advance();
        parseMessageTemplate(*requirement, text);
        expect(TokenType::Semicolon, "Expected ';' after '" + property + "'");
    }
    expect(TokenType::RightBrace, "Expected '}' to close @requires");
    // Catches both a missing message and message = "", because an empty text yields no parts.
    if (requirement->message.empty()) {
        throw std::runtime_error("@requires" + lineText(requirement->line) +
                                 " has no message. A requirement that cannot say what is wrong is only a refusal.");
    }
    return requirement;
}

// Splits the text into parts, each a piece of literal text followed by an optional expression.
// "Bore {d} exceeds {w - 2} mm" gives "Bore " with d, " exceeds " with w - 2, and " mm" with no
// expression.
void Parser::parseMessageTemplate(RequirementNode& requirement, const std::string& text) {
    const std::string at = lineText(requirement.line);
    std::vector<RequirementNode::MessagePart> parts;
    std::string literal;
    std::size_t i = 0;
    while (i < text.size()) {
        // Only '{' is special here; a '}' without one before it is ordinary text.
        if (text[i] != '{') {
            literal += text[i++];
            continue;
        }
        // The first '}' closes the expression, so braces cannot nest.
        const std::size_t close = text.find('}', i + 1);
        if (close == std::string::npos) {
            throw std::runtime_error("a '{' in the @requires message" + at + " is never closed");
        }
        const std::string inner = text.substr(i + 1, close - i - 1);
        if (inner.empty()) throw std::runtime_error("an empty '{}' in the @requires message" + at);
        Parser innerParser(Lexer(inner).tokenize());
        auto expression = innerParser.parseComparison();
        // parseComparison() stops at the first token it cannot use, so leftovers must be checked
        // for: in "{a b}" it would take a and silently drop b.
        if (innerParser.currentToken().type != TokenType::EndOfFile) {
            throw std::runtime_error("'" + inner + "' in the @requires message" + at + " is not a single value");
        }
        RequirementNode::MessagePart part;
        part.text = std::move(literal);
        part.expression = std::move(expression);
        parts.push_back(std::move(part));
        // A moved-from string has an unspecified value, so it is cleared before collecting the
        // next piece.
        literal.clear();
        i = close + 1;
    }
    if (!literal.empty()) {
        RequirementNode::MessagePart part;
        part.text = std::move(literal);
        parts.push_back(std::move(part));
    }
    requirement.message = std::move(parts);
}

void Parser::parseProven(ProgramNode& program, bool& seen) {
    // Tested while the annotation is still the current token, so the error names the line of the
    // repeat.
    if (seen) failAtLine("Duplicate @proven");
    advance();
    if (!check(TokenType::Number)) failAtLine("Expected a kernel version after @proven");
    const std::string text = currentToken().text;
    const double value = std::strtod(text.c_str(), nullptr);
    // The range is checked before the cast below, since converting a double that does not fit into
    // int is undefined. "3.0" passes as 3; "0" is too small and "2.5" differs from its floor of 2.
    if (!(value >= 1.0) || value != std::floor(value) || value > static_cast<double>(INT_MAX)) {
        failAtLine("@proven takes a whole kernel version, got '" + text + "'");
    }
    advance();
    expect(TokenType::Semicolon, "Expected ';' after @proven");
    program.proven = static_cast<int>(value);
    seen = true;
}

// Shared by @designation and @name. `seen` and `target` belong to the caller, and `word` and
// `what` only fill in the messages.
void Parser::parseTextAnnotation(std::string& target, bool& seen, const std::string& word, const std::string& what) {
    if (seen) failAtLine("Duplicate " + word);
    advance();
    if (!check(TokenType::String)) failAtLine("Expected a quoted " + what + " after " + word);
    if (currentToken().text.empty()) failAtLine(word + " is empty");
    target = currentToken().text;
    advance();
    expect(TokenType::Semicolon, "Expected ';' after " + word);
    seen = true;
}

// Expressions ---------------------------------------------------------------

void Parser::checkDepth(int depth, int line) const {
    // A depth equal to the limit is still accepted.
    if (depth > kMaxExpressionDepth) {
        throw std::runtime_error("expression nested more than " + std::to_string(kMaxExpressionDepth) + " deep" +
                                 lineText(line));
    }
}

std::unique_ptr<ExpressionNode> Parser::parseComparison() { return parseComparisonDepth().node; }

// The loosest level of the grammar: one term, or two terms with a single comparison between them.
// Parentheses start a new comparison, so "(a < b) == c" is accepted while "a < b == c" is not.
Parser::Parsed Parser::parseComparisonDepth() {
    Parsed left = parseTerm();
    if (!isComparison(currentToken().type)) return left;
    const Token first = currentToken();
    advance();
    Parsed right = parseTerm();
    if (isComparison(currentToken().type)) {
        throw std::runtime_error("comparisons do not chain: '" + first.text + "' then '" + currentToken().text + "'" +
                                 lineText(first.line) + ". Write it as two separate conditions.");
    }
    Parsed result;
    result.depth = std::max(left.depth, right.depth) + 1;
    checkDepth(result.depth, first.line);
    result.node = std::make_unique<BinaryOpNode>(std::move(left.node), comparisonOperator(first.type),
                                                 std::move(right.node));
    return result;
}

// Operands are whole factors, which is what makes * and / bind tighter: "1 + 2 * 3" becomes 1 + (2
// * 3).
Parser::Parsed Parser::parseTerm() {
    return parseLeftAssociative(&Parser::parseFactor, {{TokenType::Plus, BinaryOperator::Add},
                                                       {TokenType::Minus, BinaryOperator::Subtract}});
}

Parser::Parsed Parser::parseFactor() {
    return parseLeftAssociative(&Parser::parsePrimary, {{TokenType::Star, BinaryOperator::Multiply},
                                                        {TokenType::Slash, BinaryOperator::Divide}});
}

// Parses operands joined by any of the given operators, grouping from the left: "10 - 4 - 3"
// becomes (10 - 4) - 3, which is 3 and not 9.
Parser::Parsed Parser::parseLeftAssociative(Parsed (Parser::*operand)(),
                                            std::initializer_list<std::pair<TokenType, BinaryOperator>> operators) {
    const auto operatorOf = [&](TokenType type) -> std::optional<BinaryOperator> {
        for (const auto& [token, op] : operators)
            if (token == type)
                return op;
        return std::nullopt;
    };
    Parsed left = (this->*operand)();
    while (const auto op = operatorOf(currentToken().type)) {
        const int line = currentToken().line;
        advance();
        Parsed right = (this->*operand)();
        const int depth = std::max(left.depth, right.depth) + 1;
        // The loop does not recurse, yet each operator puts the tree so far one level lower, so a
        // long "a + a + a" grows deep on its left side. Without this check the nesting counters
        // would miss it, and code that walks the tree recursively could run out of stack.
        checkDepth(depth, line);
        left.node = std::make_unique<BinaryOpNode>(std::move(left.node), *op, std::move(right.node));
        left.depth = depth;
    }
    return left;
}

Parser::Parsed Parser::parsePrimary() {
    const Token token = currentToken();
    Parsed result;
    switch (token.type) {
        case TokenType::Number:
            advance();
            result.node = std::make_unique<NumberNode>(std::strtod(token.text.c_str(), nullptr));
            return result;
        case TokenType::Identifier:
            advance();
            result.node = std::make_unique<VariableNode>(token.text);
            return result;
        case TokenType::LeftParen: {
            // Parentheses create no node and so do not show in the result's depth. This counter is
            // what bounds "((((x))))", and it is tested before the recursion.
            Nest nest(expressionNesting_);
            checkDepth(expressionNesting_, token.line);
            advance();
            result = parseComparisonDepth();
            expect(TokenType::RightParen, "Expected ')' after expression");
            return result;
        }
        case TokenType::LeftBracket: {
            Nest nest(expressionNesting_);
            checkDepth(expressionNesting_, token.line);
            advance();
            auto array = std::make_unique<ArrayNode>();
            int depth = 0;
            // "[]" is allowed, but a comma must be followed by another element. Elements can be
            // arrays themselves, as parseComparisonDepth() leads back here.
            if (!check(TokenType::RightBracket)) {
                for (;;) {
                    Parsed element = parseComparisonDepth();
                    depth = std::max(depth, element.depth);
                    array->elements.push_back(std::move(element.node));
                    if (!match(TokenType::Comma)) break;
                }
            }
            expect(TokenType::RightBracket, "Expected ']' after array elements");
            // An array is one level above its deepest element; an empty one has depth 1.
            result.depth = depth + 1;
            checkDepth(result.depth, token.line);
            result.node = std::move(array);
            return result;
        }
        // There is no sign operator, so "-5" ends here, while "0 - 5" parses as a subtraction.
        default: failAtLine("Expected expression");
    }
}

}  // namespace partlang
