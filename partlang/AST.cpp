#include "partlang/AST.h"

#include <cmath>
#include <stdexcept>

namespace partlang {

namespace {
constexpr double kDivisionEpsilon = 1e-10;
constexpr double kCompareEpsilon = 1e-9;
}  // namespace

void ExpressionNode::collectVariables(std::set<std::string>&) const {}

double NumberNode::evaluate(const Variables&) const { return value; }

double VariableNode::evaluate(const Variables& variables) const {
    auto found = variables.find(name);
    if (found == variables.end()) throw std::runtime_error("Undefined variable: " + name);
    return found->second;
}

void VariableNode::collectVariables(std::set<std::string>& names) const { names.insert(name); }

double StringNode::evaluate(const Variables&) const {
    throw std::runtime_error("\"" + text + "\" is quoted text where a number is needed");
}

double ArrayNode::evaluate(const Variables&) const {
    throw std::runtime_error("Cannot evaluate array as single value");
}

double BinaryOpNode::evaluate(const Variables& variables) const {
    const double l = left->evaluate(variables);
    const double r = right->evaluate(variables);
    switch (op) {
        case BinaryOperator::Add: return l + r;
        case BinaryOperator::Subtract: return l - r;
        case BinaryOperator::Multiply: return l * r;
        case BinaryOperator::Divide:
            if (std::fabs(r) < kDivisionEpsilon) throw std::runtime_error("Division by zero");
            return l / r;
        case BinaryOperator::Less: return l < r - kCompareEpsilon ? 1.0 : 0.0;
        case BinaryOperator::Greater: return l > r + kCompareEpsilon ? 1.0 : 0.0;
        case BinaryOperator::LessEqual: return l <= r + kCompareEpsilon ? 1.0 : 0.0;
        case BinaryOperator::GreaterEqual: return l >= r - kCompareEpsilon ? 1.0 : 0.0;
        case BinaryOperator::Equal: return std::fabs(l - r) < kCompareEpsilon ? 1.0 : 0.0;
        case BinaryOperator::NotEqual: return std::fabs(l - r) < kCompareEpsilon ? 0.0 : 1.0;
    }
    throw std::runtime_error("Unknown operator");
}

void BinaryOpNode::collectVariables(std::set<std::string>& names) const {
    left->collectVariables(names);
    right->collectVariables(names);
}

}  // namespace partlang
