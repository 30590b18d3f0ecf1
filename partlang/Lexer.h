#pragma once

#include <string>
#include <vector>

#include "partlang/Token.h"

namespace partlang {

// Turns the text of a script into tokens. Byte-oriented: bytes are classified with the
// C character classes, and a 0 byte ends the text like its real end does.
class Lexer {
public:
    explicit Lexer(std::string source);

    // All tokens of the text, ending with an EndOfFile token. Throws std::runtime_error
    // at the first unknown annotation, lone "!" or unterminated string.
    std::vector<Token> tokenize();

private:
    char currentChar() const;
    char peekChar() const;
    void advance();
    void skipWhitespace();
    void skipComment();
    std::string readNumber();
    std::string readIdentifier();
    std::string readString();
    std::string readAnnotation();
    // An operator or punctuation mark, of one character or two.
    void readOperator(Token& token);
    Token nextToken();

    std::string source_;
    std::size_t position_ = 0;
    int line_ = 1;
    int column_ = 1;
};

}  // namespace partlang
