/*
 * Cuts a script into tokens in a single forward pass. tokenize() skips blanks and // comments,
 * then nextToken() picks a reader by the first character alone. Each reader takes its characters
 * through advance(), which keeps position, line and column in step, and stops just after the last
 * one it took. A reader does not check its first character again, so it must be entered through
 * that choice. The pass works once per object: a second tokenize() would start at the end and
 * return just the end token.
 */
#include "partlang/Lexer.h"

#include <cctype>
#include <stdexcept>

namespace partlang {

namespace {

// The cast is needed where char is signed: a byte above 127 would otherwise reach the C function
// as a negative number, which is undefined behaviour.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

Lexer::Lexer(std::string source) : source_(std::move(source)) {}

char Lexer::currentChar() const { return position_ < source_.size() ? source_[position_] : '\0'; }

// Gives '\0' on the last character, so a lone '/' or backslash at the very end never looks like
// the start of a pair.
char Lexer::peekChar() const { return position_ + 1 < source_.size() ? source_[position_ + 1] : '\0'; }

// Columns count bytes, so a two-byte UTF-8 character moves the column by 2. At the end of the text
// the call does nothing.
void Lexer::advance() {
    if (position_ >= source_.size()) return;
    if (source_[position_] == '\n') {
        ++line_;
        column_ = 1;
    } else {
        ++column_;
    }
    ++position_;
}

void Lexer::skipWhitespace() {
    while (currentChar() != '\0' && isSpace(currentChar())) advance();
}

void Lexer::skipComment() {
    while (currentChar() != '\0' && currentChar() != '\n') advance();
}

std::string Lexer::readNumber() {
    // A sign is not part of a number: "-5" becomes a Minus token and the Number "5".
    std::string text;
    while (isDigit(currentChar()) || currentChar() == '.') {
        text += currentChar();
        advance();
    }
    return text;
}

std::string Lexer::readIdentifier() {
    std::string text;
    while (isAlnum(currentChar()) || currentChar() == '_') {
        text += currentChar();
        advance();
    }
    return text;
}

std::string Lexer::readString() {
    // Strings may run over several lines, so the error names the line of the opening quote, not
    // the end of the text where the search stopped.
    const int startLine = line_;
    advance();  // the opening quote
    std::string text;
    for (;;) {
        const char c = currentChar();
        if (c == '\0') throw std::runtime_error("Unterminated string starting at line " + std::to_string(startLine));
        if (c == '"') {
            advance();
            return text;
        }
        // This is the sole escape: the source a\"b yields a"b. A backslash before any other
        // character stays in the text as it is.
        if (c == '\\' && peekChar() == '"') {
            text += '"';
            advance();
            advance();
            continue;
        }
        text += c;
        advance();
    }
}

std::string Lexer::readAnnotation() {
    std::string text = "@";
    advance();
    // Letters only, so "@proven3" splits into "@proven" and the Number "3".
    while (isAlpha(currentChar())) {
        text += currentChar();
        advance();
    }
    return text;
}

namespace {

TokenType wordType(const std::string& word) {
    if (word == "module") return TokenType::Module;
    if (word == "if") return TokenType::If;
    if (word == "else") return TokenType::Else;
    return TokenType::Identifier;
}

TokenType annotationType(const std::string& text, int line) {
    if (text == "@parameter") return TokenType::AtParameter;
    if (text == "@proven") return TokenType::AtProven;
    if (text == "@designation") return TokenType::AtDesignation;
    if (text == "@name") return TokenType::AtName;
    if (text == "@requires") return TokenType::AtRequires;
    throw std::runtime_error("Unknown annotation '" + text + "' at line " + std::to_string(line));
}

// The characters that make a token alone and another with an '=' after them.
struct Comparison {
    char first;
    TokenType alone;
    TokenType withEquals;
};
constexpr Comparison kComparisons[] = {
    {'<', TokenType::Less, TokenType::LessEqual},
    {'>', TokenType::Greater, TokenType::GreaterEqual},
    {'=', TokenType::Assign, TokenType::EqualEqual},
};

const Comparison* comparisonStartingWith(char c) {
    for (const auto& comparison : kComparisons)
        if (comparison.first == c) return &comparison;
    return nullptr;
}

TokenType punctuationType(char c) {
    switch (c) {
        case '+': return TokenType::Plus;
        case '-': return TokenType::Minus;
        case '*': return TokenType::Star;
        case '/': return TokenType::Slash;
        case '(': return TokenType::LeftParen;
        case ')': return TokenType::RightParen;
        case '{': return TokenType::LeftBrace;
        case '}': return TokenType::RightBrace;
        case '[': return TokenType::LeftBracket;
        case ']': return TokenType::RightBracket;
        case ';': return TokenType::Semicolon;
        case ',': return TokenType::Comma;
        case ':': return TokenType::Colon;
        // Not an error yet: the token keeps its character, and the parser rejects it with a line
        // number because no rule accepts it.
        default: return TokenType::Unknown;
    }
}

}  // namespace

void Lexer::readOperator(Token& token) {
    const char c = currentChar();
    token.text = std::string(1, c);
    // Moving on first makes currentChar() the second character in both tests for '=' below. At
    // most one '=' is taken, so "<==" gives "<=" and then "=".
    advance();
    if (c == '!') {
        if (currentChar() != '=') {
            throw std::runtime_error("'!' on its own is not in the language - did you mean '!=' at line " +
                                     std::to_string(token.line) + "?");
        }
        token.text += '=';
        advance();
        token.type = TokenType::NotEqual;
    } else if (const Comparison* comparison = comparisonStartingWith(c)) {
        const bool withEquals = currentChar() == '=';
        if (withEquals) {
            token.text += '=';
            advance();
        }
        token.type = withEquals ? comparison->withEquals : comparison->alone;
    } else {
        token.type = punctuationType(c);
    }
}

Token Lexer::nextToken() {
    Token token;
    // Taken before any reader runs, because the readers move line_ and column_ past the token.
    token.line = line_;
    token.column = column_;
    const char c = currentChar();
    if (isDigit(c)) {
        token.type = TokenType::Number;
        token.text = readNumber();
    } else if (isAlpha(c) || c == '_') {
        token.text = readIdentifier();
        token.type = wordType(token.text);
    } else if (c == '"') {
        token.type = TokenType::String;
        token.text = readString();
    } else if (c == '@') {
        token.text = readAnnotation();
        token.type = annotationType(token.text, token.line);
    } else {
        readOperator(token);
    }
    return token;
}

std::vector<Token> Lexer::tokenize() {
    std::vector<Token> tokens;
    for (;;) {
        skipWhitespace();
        if (currentChar() == '\0') break;
        if (currentChar() == '/' && peekChar() == '/') {
            // Stops in front of the newline, which the next skipWhitespace() takes and counts.
            skipComment();
            continue;
        }
        tokens.push_back(nextToken());
    }

    // The end token carries the place where the text stopped, so an error about a script that
    // breaks off can still name a line.
    Token end;
    end.type = TokenType::EndOfFile;
    end.line = line_;
    end.column = column_;
    tokens.push_back(std::move(end));
    return tokens;
}

}  // namespace partlang
