#pragma once

#include <string>

namespace partlang {

// Token kinds of the part language, in their fixed order.
enum class TokenType {
    Number,
    Identifier,
    String,
    Module,
    If,
    Else,
    AtParameter,
    AtProven,
    AtDesignation,
    AtName,
    AtRequires,
    Assign,
    Plus,
    Minus,
    Star,
    Slash,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    EqualEqual,
    NotEqual,
    LeftParen,
    RightParen,
    LeftBrace,
    RightBrace,
    LeftBracket,
    RightBracket,
    Semicolon,
    Comma,
    Colon,
    EndOfFile,
    Unknown,
};

// One token: its kind, its text and the line and column of its first byte.
struct Token {
    TokenType type = TokenType::EndOfFile;
    std::string text;
    int line = 1;
    int column = 1;
};

}  // namespace partlang
