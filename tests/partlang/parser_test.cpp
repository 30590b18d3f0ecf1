#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "partlang/Lexer.h"
#include "partlang/Parser.h"

using namespace partlang;

namespace {

std::unique_ptr<ProgramNode> parseText(const std::string& source) {
    return Parser(Lexer(source).tokenize()).parse();
}

std::string parseError(const std::string& source) {
    try {
        parseText(source);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

const char* opName(BinaryOperator op) {
    static const char* names[] = {"+", "-", "*", "/", "<", ">", "<=", ">=", "==", "!="};
    return names[static_cast<int>(op)];
}

// A compact prefix form of an expression, so trees can be compared as text.
std::string show(const ExpressionNode& e) {
    std::ostringstream out;
    if (auto n = dynamic_cast<const NumberNode*>(&e)) {
        out << n->value;
    } else if (auto v = dynamic_cast<const VariableNode*>(&e)) {
        out << v->name;
    } else if (auto t = dynamic_cast<const StringNode*>(&e)) {
        out << '"' << t->text << '"';
    } else if (auto a = dynamic_cast<const ArrayNode*>(&e)) {
        out << "[";
        for (std::size_t i = 0; i < a->elements.size(); ++i) out << (i ? " " : "") << show(*a->elements[i]);
        out << "]";
    } else if (auto b = dynamic_cast<const BinaryOpNode*>(&e)) {
        out << "(" << opName(b->op) << " " << show(*b->left) << " " << show(*b->right) << ")";
    }
    return out.str();
}

std::string show(const ASTNode& node) {
    std::ostringstream out;
    if (auto call = dynamic_cast<const FunctionCallNode*>(&node)) {
        out << call->name << "(";
        bool first = true;
        for (const auto& [name, value] : call->arguments) {
            out << (first ? "" : ",") << name << "=" << show(*value);
            first = false;
        }
        out << ")";
        if (!call->children.empty()) {
            out << "{";
            for (const auto& child : call->children) out << show(*child) << ";";
            out << "}";
        }
    } else if (auto branch = dynamic_cast<const IfStatementNode*>(&node)) {
        out << "if " << show(*branch->condition) << " then " << show(*branch->thenBranch);
        if (branch->elseBranch) out << " else " << show(*branch->elseBranch);
    }
    return out.str();
}

std::string expression(const std::string& text) {
    return show(*Parser(Lexer(text).tokenize()).parseComparison());
}

TEST(Parser, ExpressionTrees) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2 + 3 * 4", "(+ 2 (* 3 4))"},
        {"10 - 4 - 3", "(- (- 10 4) 3)"},
        {"(2 + 3) * 4", "(* (+ 2 3) 4)"},
        {"a / b / c", "(/ (/ a b) c)"},
        {"a + 1 <= b * 2", "(<= (+ a 1) (* b 2))"},
        {"x != 0", "(!= x 0)"},
        {"[1, a + 2, [3]]", "[1 (+ a 2) [3]]"},
        {"[]", "[]"},
        {"1.2.3", "1.2"},
        {"0 - 5", "(- 0 5)"},
    };
    for (const auto& [text, tree] : cases) EXPECT_EQ(expression(text), tree) << text;
}

TEST(Parser, StatementTrees) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cube(size = 10);", "cube(size=10)"},
        {"cube();", "cube()"},
        {"cube(size = 1, size = 2);", "cube(size=2)"},
        {"f(module = 1, if = 2, else = 3);", "f(else=3,if=2,module=1)"},
        {"translate(x = 1) { cube(); }", "translate(x=1){cube();}"},
        {"text(text = \"M8\", halign = \"cen\\\"tre\", size = 6);", "text(halign=\"cen\"tre\",size=6,text=\"M8\")"},
        {"cube() { sphere(); }", "cube(){sphere();}"},
        {"union() { if (a) { cube(); sphere(); } }", "union(){if a then union(){cube();sphere();};}"},
        {"union() { if (a) { cube(); } else sphere(); }", "union(){if a then cube() else sphere();}"},
        {"union() { if (a) cube(); else if (b) sphere(); else cone(); }",
         "union(){if a then cube() else if b then sphere() else cone();}"},
    };
    for (const auto& [text, tree] : cases) {
        auto program = parseText(text);
        ASSERT_EQ(program->statements.size(), 1u) << text;
        EXPECT_EQ(show(*program->statements[0]), tree) << text;
    }
}

TEST(Parser, ProgramParts) {
    auto program = parseText(R"(
@parameter d : distance { default = 8; label = "Diameter"; unit = mm; }
@parameter n : count { }
@proven 2;
@designation "M{d}";
@name "Hex nut";
@requires (d > 2) { message = "too small: {d} < {min_d}"; }
module nut(d, module, if) { cylinder(r = d); }
module empty() { }
)");
    ASSERT_EQ(program->parameters.size(), 2u);
    EXPECT_EQ(program->parameters[0].name, "d");
    EXPECT_EQ(program->parameters[0].type, "distance");
    EXPECT_EQ(program->parameters[0].properties,
              (std::map<std::string, std::string>{{"default", "8"}, {"label", "Diameter"}, {"unit", "mm"}}));
    EXPECT_TRUE(program->parameters[1].properties.empty());
    EXPECT_EQ(program->proven, 2);
    EXPECT_EQ(program->designation, "M{d}");
    EXPECT_EQ(program->name, "Hex nut");
    EXPECT_TRUE(program->statements.empty());
    ASSERT_EQ(program->modules.size(), 2u);
    EXPECT_EQ(program->modules[0]->parameters, (std::vector<std::string>{"d", "module", "if"}));
    EXPECT_EQ(program->modules[0]->body.size(), 1u);
    ASSERT_EQ(program->requirements.size(), 1u);
    const RequirementNode& requirement = *program->requirements[0];
    EXPECT_EQ(requirement.line, 7);
    EXPECT_EQ(requirement.conditionText, "( d > 2 )");
    ASSERT_EQ(requirement.message.size(), 2u);
    EXPECT_EQ(requirement.message[0].text, "too small: ");
    EXPECT_EQ(show(*requirement.message[0].expression), "d");
    EXPECT_EQ(requirement.message[1].text, " < ");
    EXPECT_EQ(show(*requirement.message[1].expression), "min_d");
}

TEST(Parser, RequirementMessages) {
    struct Case {
        std::string message;
        std::vector<std::pair<std::string, std::string>> parts;  // literal, expression ("" when none)
    };
    const std::vector<Case> cases = {
        {"plain text", {{"plain text", ""}}},
        {"{d}", {{"", "d"}}},
        {"a {d * 2} b", {{"a ", "(* d 2)"}, {" b", ""}}},
        {"close } alone", {{"close } alone", ""}}},
    };
    for (const auto& c : cases) {
        auto program = parseText("@requires d > 1 { message = \"" + c.message + "\"; }");
        const auto& parts = program->requirements.at(0)->message;
        ASSERT_EQ(parts.size(), c.parts.size()) << c.message;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].text, c.parts[i].first) << c.message;
            EXPECT_EQ(parts[i].expression ? show(*parts[i].expression) : "", c.parts[i].second) << c.message;
        }
    }
    // A second message replaces the first.
    auto program = parseText("@requires d > 1 { message = \"first\"; message = \"second {d}\"; }");
    ASSERT_EQ(program->requirements[0]->message.size(), 1u);
    EXPECT_EQ(program->requirements[0]->message[0].text, "second ");
    EXPECT_EQ(program->requirements[0]->conditionText, "d > 1");
}

TEST(Parser, ErrorMessages) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // top level and calls
        {"if (a) cube();", "Unexpected token at line 1"},
        {"\n;", "Unexpected token at line 2"},
        {"cube(10);", "Expected ')' after arguments at line 1"},
        {"cube(size = 1,);", "Expected parameter name"},
        {"cube(size 1);", "Expected '=' after parameter name at line 1"},
        {"cube;", "Expected '(' after function name at line 1"},
        {"cube()\n", "Expected ';' after function call at line 2"},
        {"cube() {\n", "Expected '}' to close block at line 2"},
        {"cube() { ; }", "Unexpected token in block"},
        {"cube() { module }", "Unexpected token in block"},
        {"cube(size = -5);", "Expected expression at line 1"},
        // Quoted text is an argument's whole value, never part of an expression.
        {"text(text = \"a\" + 1);", "Expected ')' after arguments at line 1"},
        {"text(text = 1 + \"a\");", "Expected expression at line 1"},
        {"text(text = [\"a\"]);", "Expected expression at line 1"},
        {"union() { if (\"a\") cube(); }", "Expected expression at line 1"},
        {"cube(size = (1 + 2;", "Expected ')' after expression at line 1"},
        {"cube(size = [1, 2);", "Expected ']' after array elements at line 1"},
        {"cube(size = [1, 2,]);", "Expected expression at line 1"},
        {"f(x = a <\n b < c);", "comparisons do not chain: '<' then '<' at line 1. Write it as two separate conditions."},
        {"f(x = a == b != c);", "comparisons do not chain: '==' then '!=' at line 1. Write it as two separate conditions."},
        {"f(x = #);", "Expected expression at line 1"},
        // modules
        {"module (", "Expected module name"},
        {"module m {", "Expected '(' after module name at line 1"},
        {"module m(module) { }", "Expected ')' after parameters at line 1"},
        {"module m(a, 1) { }", "Expected parameter name"},
        {"module m(a b) { }", "Expected ')' after parameters at line 1"},
        {"module m() cube();", "Expected '{' to start module body at line 1"},
        {"module m() {\n cube();\n", "Expected '}' to close module body at line 3"},
        {"module m() {\n @name \"x\"; }", "Unexpected token in module body at line 2"},
        // if statements
        {"f() { if a) g(); }", "Expected '(' after 'if' at line 1"},
        {"f() { if (a g(); }", "Expected ')' after condition at line 1"},
        {"f() {\n if (a)\n {\n }\n }", "Empty if block at line 3"},
        {"f() { if (a) g(); else {\n} }", "Empty else block at line 1"},
        {"f() { if (a) {\n g();", "Unterminated if block opened at line 1"},
        {"f() { if (a) g(); else ;", "Expected statement at line 1"},
        // parameters
        {"@parameter 1", "Expected parameter name after @parameter"},
        {"@parameter d distance {}", "Expected ':' after parameter name at line 1"},
        {"@parameter d : 5 {}", "Expected parameter type"},
        {"@parameter d : distance ;", "Expected '{' to start parameter properties at line 1"},
        {"@parameter d : distance { default 5; }", "Expected '=' after property name at line 1"},
        {"@parameter d : distance {\n default = ; }", "Expected property value at line 2"},
        {"@parameter d : distance { default = 5 }", "Expected ';' after property value at line 1"},
        {"@parameter d : distance { 5 = 5; }", "Expected property name"},
        {"@parameter d : distance { default = 5;\n", "Expected '}' to close parameter properties at line 2"},
        {"@parameter d : distance { zero = \"a\";\n default = 0;\n zero = \"b\"; }",
         "'zero' is declared twice for parameter 'd' at line 3"},
        // requirements
        {"@requires d > 1 message = \"x\";", "Expected '{' after the @requires condition at line 1"},
        {"@requires d > 1 { 5 }", "Expected a property name inside @requires at line 1"},
        {"@requires d > 1 { message \"x\"; }", "Expected '=' after 'message' at line 1"},
        {"@requires d > 1 { note = x; }", "'note' in @requires wants a quoted string at line 1"},
        {"@requires d > 1 { note = \"x\"; }", "@requires knows only 'message', not 'note' at line 1"},
        {"@requires d > 1 { message = \"x\" }", "Expected ';' after 'message' at line 1"},
        {"@requires d > 1 { message = \"x\";\n", "Expected '}' to close @requires at line 2"},
        {"\n@requires d > 1 { }",
         "@requires at line 2 has no message. A requirement that cannot say what is wrong is only a refusal."},
        {"@requires d > 1 { message = \"\"; }",
         "@requires at line 1 has no message. A requirement that cannot say what is wrong is only a refusal."},
        {"\n\n@requires d > 1 {\n message = \"a {d\"; }", "a '{' in the @requires message at line 3 is never closed"},
        {"@requires d > 1 { message = \"a {}\"; }", "an empty '{}' in the @requires message at line 1"},
        {"@requires d > 1 { message = \"{d mm}\"; }", "'d mm' in the @requires message at line 1 is not a single value"},
        {"\n@requires d > 1 { message = \"{!d}\"; }",
         "'!' on its own is not in the language - did you mean '!=' at line 1?"},
        {"@requires d > 1 { message = \"{-d}\"; }", "Expected expression at line 1"},
        // annotations
        {"@proven 1;\n@proven 2;", "Duplicate @proven at line 2"},
        {"@proven x;", "Expected a kernel version after @proven at line 1"},
        {"@proven 2.5;", "@proven takes a whole kernel version, got '2.5' at line 1"},
        {"@proven 0;", "@proven takes a whole kernel version, got '0' at line 1"},
        {"@proven 1.2.3;", "@proven takes a whole kernel version, got '1.2.3' at line 1"},
        {"@proven 99999999999;", "@proven takes a whole kernel version, got '99999999999' at line 1"},
        {"@proven 3", "Expected ';' after @proven at line 1"},
        {"@designation \"a\";\n@designation \"b\";", "Duplicate @designation at line 2"},
        {"@designation x;", "Expected a quoted designation after @designation at line 1"},
        {"@designation \"\";", "@designation is empty at line 1"},
        {"@designation \"a\"", "Expected ';' after @designation at line 1"},
        {"@name \"a\";\n\n@name \"b\";", "Duplicate @name at line 3"},
        {"@name 5;", "Expected a quoted name after @name at line 1"},
        {"@name \"\";", "@name is empty at line 1"},
        {"@name \"a\" x", "Expected ';' after @name at line 1"},
    };
    for (const auto& [source, message] : cases) EXPECT_EQ(parseError(source), message) << source;
}

TEST(Parser, AcceptsWholeAndTrailingPointVersions) {
    EXPECT_EQ(parseText("@proven 3;")->proven, 3);
    EXPECT_EQ(parseText("@proven 4.;")->proven, 4);
    EXPECT_EQ(parseText("@proven 2.0;")->proven, 2);
}

// Deep input must fail with a message, never exhaust the stack.
TEST(Parser, DeepInputIsAnErrorNotACrash) {
    const int n = 20000;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"f(x = " + std::string(n, '(') + "1" + std::string(n, ')') + ");", "expression nested more than 256 deep"},
        {"f(x = " + std::string(n, '[') + std::string(n, ']') + ");", "expression nested more than 256 deep"},
        {[&] {
             std::string s = "f(x = 1";
             for (int i = 0; i < n; ++i) s += " + 1";
             return s + ");";
         }(),
         "expression nested more than 256 deep"},
        {[&] {
             std::string s;
             for (int i = 0; i < n; ++i) s += "f() { ";
             return s;
         }(),
         "statements nested more than 64 deep"},
        {[&] {
             std::string s = "f() { ";
             for (int i = 0; i < n; ++i) s += "if (a) ";
             return s + "g(); }";
         }(),
         "statements nested more than 64 deep"},
    };
    for (const auto& [source, prefix] : cases) {
        const std::string message = parseError(source);
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    }
    // Moderate nesting is fine.
    std::string ok = "f(x = " + std::string(200, '(') + "1" + std::string(200, ')') + ");";
    EXPECT_NO_THROW(parseText(ok));
    std::string sum = "f(x = 1";
    for (int i = 0; i < 200; ++i) sum += " + 1";
    EXPECT_NO_THROW(parseText(sum + ");"));
}

TEST(Parser, CollectVariablesSkipsArrays) {
    auto e = Parser(Lexer("a + b * (c - a)").tokenize()).parseComparison();
    std::set<std::string> names;
    e->collectVariables(names);
    EXPECT_EQ(names, (std::set<std::string>{"a", "b", "c"}));
    auto arr = Parser(Lexer("[a, b]").tokenize()).parseComparison();
    names.clear();
    arr->collectVariables(names);
    EXPECT_TRUE(names.empty());
}

TEST(Expression, Evaluation) {
    const Variables vars = {{"a", 2.0}, {"b", 3.0}};
    const std::vector<std::pair<std::string, double>> cases = {
        {"2 + 3 * 4", 14},      {"10 - 4 - 3", 3},       {"a * b / 2", 3},          {"0.3 == 0.1 + 0.2", 1},
        {"1 < 1.0000000001", 0}, {"1 <= 1.0000000001", 1}, {"1 >= 1.0000000001", 1}, {"2 > 1", 1},
        {"a != b", 1},           {"a == 2", 1},           {"1 / 0.001", 1000},      {"5 > 5", 0},
    };
    for (const auto& [text, value] : cases) {
        auto e = Parser(Lexer(text).tokenize()).parseComparison();
        EXPECT_DOUBLE_EQ(e->evaluate(vars), value) << text;
    }
    const std::vector<std::pair<std::string, std::string>> errors = {
        {"1 / 0.00000000001", "Division by zero"},
        {"a / (b - 3)", "Division by zero"},
        {"q + 1", "Undefined variable: q"},
        {"[1, 2]", "Cannot evaluate array as single value"},
    };
    for (const auto& [text, message] : errors) {
        auto e = Parser(Lexer(text).tokenize()).parseComparison();
        try {
            e->evaluate(vars);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), message) << text;
        }
    }
}

}  // namespace

namespace {

// Damaged scripts must end in a syntax error or a tree, never in a crash or a hang.
TEST(Parser, DamagedScriptsFailCleanly) {
    const std::string sample = R"(@parameter d : distance { default = 8; label = "Size"; }
@requires d > 1 { message = "d is {d}, want {2 * d} at least"; }
@proven 2; @designation "M{d}"; @name "Nut";
module nut(d, h) {
  difference() {
    linear_extrude(height = h) { polygon(sides = 6, r = d * 0.9); }
    if (d >= 3) { cylinder(r = d / 2, h = h); sphere(r = 1); } else translate(v = [0, 0, (h - 1)]) { cube(); }
  }
}
nut(d = 8, h = 6.5);
)";
    const std::string alphabet = "(){}[];,:=<>!+-*/@\"\\#.0123456789abcdmoduleifelse_ \n\t";
    unsigned state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = sample;
        const int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = next() % text.size();
            switch (next() % 3) {
                case 0: text.erase(at, 1 + next() % 3); break;
                case 1: text.insert(at, 1, alphabet[next() % alphabet.size()]); break;
                default: text[at] = static_cast<char>(next() % 256); break;
            }
        }
        try {
            parseText(text);
            ++parsed;
        } catch (const std::runtime_error& error) {
            EXPECT_FALSE(std::string(error.what()).empty());
        }
    }
    EXPECT_GT(parsed, 0);
}

}  // namespace
