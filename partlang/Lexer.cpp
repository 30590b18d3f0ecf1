#include "partlang/Lexer.h"

#include <cctype>
#include <stdexcept>

namespace partlang {

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

Lexer::Lexer(std::string source) : source_(std::move(source)) {}

char Lexer::currentChar() const { return position_ < source_.size() ? source_[position_] : '\0'; }

char Lexer::peekChar() const { return position_ + 1 < source_.size() ? source_[position_ + 1] : '\0'; }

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

std::vector<Token> Lexer::tokenize() {
    std::vector<Token> tokens;
    for (;;) {
        skipWhitespace();
        const char c = currentChar();
        if (c == '\0') break;
        if (c == '/' && peekChar() == '/') {
            skipComment();
            continue;
        }

        Token token;
        token.line = line_;
        token.column = column_;
        auto single = [&](TokenType type) {
            token.type = type;
            token.text = std::string(1, c);
            advance();
        };
        auto maybeDouble = [&](TokenType alone, TokenType withEquals) {
            token.text = std::string(1, c);
            advance();
            if (currentChar() == '=') {
                token.text += '=';
                advance();
                token.type = withEquals;
            } else {
                token.type = alone;
            }
        };

        if (isDigit(c)) {
            token.type = TokenType::Number;
            token.text = readNumber();
        } else if (isAlpha(c) || c == '_') {
            token.text = readIdentifier();
            if (token.text == "module") token.type = TokenType::Module;
            else if (token.text == "if") token.type = TokenType::If;
            else if (token.text == "else") token.type = TokenType::Else;
            else token.type = TokenType::Identifier;
        } else if (c == '"') {
            token.type = TokenType::String;
            token.text = readString();
        } else if (c == '@') {
            std::string text = "@";
            advance();
            while (isAlpha(currentChar())) {
                text += currentChar();
                advance();
            }
            if (text == "@parameter") token.type = TokenType::AtParameter;
            else if (text == "@proven") token.type = TokenType::AtProven;
            else if (text == "@designation") token.type = TokenType::AtDesignation;
            else if (text == "@name") token.type = TokenType::AtName;
            else if (text == "@requires") token.type = TokenType::AtRequires;
            else throw std::runtime_error("Unknown annotation '" + text + "' at line " + std::to_string(token.line));
            token.text = text;
        } else if (c == '<') {
            maybeDouble(TokenType::Less, TokenType::LessEqual);
        } else if (c == '>') {
            maybeDouble(TokenType::Greater, TokenType::GreaterEqual);
        } else if (c == '=') {
            maybeDouble(TokenType::Assign, TokenType::EqualEqual);
        } else if (c == '!') {
            if (peekChar() != '=') {
                throw std::runtime_error("'!' on its own is not in the language - did you mean '!=' at line " +
                                         std::to_string(token.line) + "?");
            }
            advance();
            advance();
            token.type = TokenType::NotEqual;
            token.text = "!=";
        } else {
            switch (c) {
                case '+': single(TokenType::Plus); break;
                case '-': single(TokenType::Minus); break;
                case '*': single(TokenType::Star); break;
                case '/': single(TokenType::Slash); break;
                case '(': single(TokenType::LeftParen); break;
                case ')': single(TokenType::RightParen); break;
                case '{': single(TokenType::LeftBrace); break;
                case '}': single(TokenType::RightBrace); break;
                case '[': single(TokenType::LeftBracket); break;
                case ']': single(TokenType::RightBracket); break;
                case ';': single(TokenType::Semicolon); break;
                case ',': single(TokenType::Comma); break;
                case ':': single(TokenType::Colon); break;
                default: single(TokenType::Unknown); break;
            }
        }
        tokens.push_back(std::move(token));
    }

    Token end;
    end.type = TokenType::EndOfFile;
    end.line = line_;
    end.column = column_;
    tokens.push_back(std::move(end));
    return tokens;
}

}  // namespace partlang
