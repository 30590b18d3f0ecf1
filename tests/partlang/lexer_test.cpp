#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "partlang/Lexer.h"

using partlang::Lexer;
using partlang::Token;
using partlang::TokenType;
using T = TokenType;

namespace {

std::vector<TokenType> kinds(const std::string& source) {
    std::vector<TokenType> result;
    for (const Token& token : Lexer(source).tokenize()) result.push_back(token.type);
    return result;
}

std::string lexError(const std::string& source) {
    try {
        Lexer(source).tokenize();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

struct KindsCase {
    std::string source;
    std::vector<TokenType> expected;
};

TEST(Lexer, SourceToKinds) {
    const std::vector<KindsCase> cases = {
        {"", {T::EndOfFile}},
        {"a<=b", {T::Identifier, T::LessEqual, T::Identifier, T::EndOfFile}},
        {"a< =b", {T::Identifier, T::Less, T::Assign, T::Identifier, T::EndOfFile}},
        {"x = 1; // y = 2\nz", {T::Identifier, T::Assign, T::Number, T::Semicolon, T::Identifier, T::EndOfFile}},
        {"a/b", {T::Identifier, T::Slash, T::Identifier, T::EndOfFile}},
        {"@parameter2", {T::AtParameter, T::Number, T::EndOfFile}},
        {"@proven @designation @name @requires", {T::AtProven, T::AtDesignation, T::AtName, T::AtRequires, T::EndOfFile}},
        {"module if else Module IF", {T::Module, T::If, T::Else, T::Identifier, T::Identifier, T::EndOfFile}},
        {"# .", {T::Unknown, T::Unknown, T::EndOfFile}},
        {"-5", {T::Minus, T::Number, T::EndOfFile}},
        {"== != >= > < =", {T::EqualEqual, T::NotEqual, T::GreaterEqual, T::Greater, T::Less, T::Assign, T::EndOfFile}},
        {"+-*/(){}[];,:",
         {T::Plus, T::Minus, T::Star, T::Slash, T::LeftParen, T::RightParen, T::LeftBrace, T::RightBrace,
          T::LeftBracket, T::RightBracket, T::Semicolon, T::Comma, T::Colon, T::EndOfFile}},
        {std::string("a\0b", 3), {T::Identifier, T::EndOfFile}},
        {"\xC3\xA9", {T::Unknown, T::Unknown, T::EndOfFile}},
    };
    for (const auto& c : cases) EXPECT_EQ(kinds(c.source), c.expected) << c.source;
}

struct TextCase {
    std::string source;
    std::size_t index;
    TokenType type;
    std::string text;
    int line;
    int column;
};

TEST(Lexer, TokenTextsAndPositions) {
    const std::vector<TextCase> cases = {
        {"1.2.3", 0, T::Number, "1.2.3", 1, 1},
        {"12.", 0, T::Number, "12.", 1, 1},
        {"  foo_1 bar", 0, T::Identifier, "foo_1", 1, 3},
        {"_x", 0, T::Identifier, "_x", 1, 1},
        {"\"a\\\"b\"", 0, T::String, "a\"b", 1, 1},
        {"\"a\\nb\"", 0, T::String, "a\\nb", 1, 1},
        {"\"one\ntwo\" x", 1, T::Identifier, "x", 2, 6},
        {"a\n  \"s\"", 1, T::String, "s", 2, 3},
        {"x\n\n  y", 1, T::Identifier, "y", 3, 3},
        {"@name\"n\"", 0, T::AtName, "@name", 1, 1},
        {"a\n", 1, T::EndOfFile, "", 2, 1},
        {"ab  ", 1, T::EndOfFile, "", 1, 5},
        {"", 0, T::EndOfFile, "", 1, 1},
    };
    for (const auto& c : cases) {
        const auto tokens = Lexer(c.source).tokenize();
        ASSERT_LT(c.index, tokens.size()) << c.source;
        const Token& token = tokens[c.index];
        EXPECT_EQ(token.type, c.type) << c.source;
        EXPECT_EQ(token.text, c.text) << c.source;
        EXPECT_EQ(token.line, c.line) << c.source;
        EXPECT_EQ(token.column, c.column) << c.source;
    }
}

TEST(Lexer, ErrorMessages) {
    std::string longTail;
    for (int i = 0; i < 40; ++i) longTail += "more\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x\n@Parameter", "Unknown annotation '@Parameter' at line 2"},
        {"@param_x", "Unknown annotation '@param' at line 1"},
        {"@", "Unknown annotation '@' at line 1"},
        {"a\n\n!(b)", "'!' on its own is not in the language - did you mean '!=' at line 3?"},
        {"!x", "'!' on its own is not in the language - did you mean '!=' at line 1?"},
        {"!", "'!' on its own is not in the language - did you mean '!=' at line 1?"},
        {"a\nb\n\"open\n" + longTail, "Unterminated string starting at line 3"},
        {"\"ends with escape\\\"", "Unterminated string starting at line 1"},
        {std::string("\"a\0b\"", 5), "Unterminated string starting at line 1"},
    };
    for (const auto& [source, message] : cases) EXPECT_EQ(lexError(source), message) << source;
}

}  // namespace
