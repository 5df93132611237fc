#include "kelvo/finance/budget_value.hpp"

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/worded_error.hpp"

namespace kelvo::finance {

namespace {

using core::NumberFormatConfig;

constexpr std::string_view NO_BREAK_SPACE = "\u00A0";
// Formulas longer than this, or nesting parentheses, signs and powers more
// than this many parser steps deep (a parenthesis takes two), are refused as
// invalid, so neither the parser nor the walk can run out of stack.
constexpr std::size_t MAX_FORMULA_LENGTH = 10000;
constexpr int MAX_NESTING = 400;

const char* const NOT_FINITE = "Budget values must be finite numbers.";
const char* const INVALID_CHARACTERS =
    "Invalid formula expression. Only numbers, basic operations (+, -, *, /), and parentheses "
    "are supported.";
const char* const INVALID_NODE =
    "Invalid formula expression. Only basic operations (+, -, *, /), numbers, and parentheses "
    "are supported.";

// Every refusal keeps its English text and carries the catalog words the
// window says it with, in the person's language.
[[noreturn]] void refuse(std::string message, core::CatalogWords words) {
  throw core::WordedValueError(std::move(message), {std::move(words)});
}

[[noreturn]] void refuse_not_finite() {
  refuse(NOT_FINITE, {"budget.validation.not_finite", {}});
}

[[noreturn]] void refuse_invalid(const char* message) {
  refuse(message, {"budget.validation.formula_invalid", {}});
}

// `name` is the operation's name in the English text; `symbol` what the
// person typed.
[[noreturn]] void refuse_operation(std::string_view name, std::string_view symbol) {
  refuse("Operation not allowed: '" + std::string(name) +
             "'. Only basic operations (+, -, *, /) are supported.",
         {"budget.validation.operation", {{"operation", core::Value(std::string(symbol))}}});
}

double final_test(double value) {
  if (!std::isfinite(value))
    refuse_not_finite();
  if (value < 0) {
    refuse(
        "Only positive values are allowed in budget cells. Got: " + core::repr_double(value) + ".",
        {"budget.validation.negative", {}});
  }
  return value;
}

std::string replace_no_break_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, NO_BREAK_SPACE.size()) == NO_BREAK_SPACE) {
      out.push_back(' ');
      i += NO_BREAK_SPACE.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// --- Scan: the formula text becomes numbers and operator characters ---------

struct Token {
  enum class Kind { Number, Operator } kind;
  double number = 0.0;
  char op = 0;
};

std::vector<Token> scan(std::string_view formula, const NumberFormatConfig& config) {
  const std::string text = replace_no_break_spaces(formula);
  const char thousands = config.thousands_sep.front();
  const char decimal = config.decimal_sep.front();
  const auto is_number_char = [&](char c) {
    return is_digit(c) || c == ' ' || c == thousands || c == decimal;
  };
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '%' || c == '\\' || c == '^')
      refuse_operation(std::string(1, c), std::string(1, c));
    if (c == '[' || c == ']' || c == '{' || c == '}') {
      refuse("Grouping symbol not allowed: '" + std::string(1, c) +
                 "'. Only parentheses '()' are supported for grouping.",
             {"budget.validation.grouping", {{"symbol", core::Value(std::string(1, c))}}});
    }
    if (c == ' ') {
      ++i;
      continue;
    }
    if (is_digit(c) || (c == decimal && i + 1 < text.size() && is_digit(text[i + 1]))) {
      std::size_t end = i + 1;
      while (end < text.size() && is_number_char(text[end]))
        ++end;
      const std::string run(core::strip(std::string_view(text).substr(i, end - i)));
      double value = 0.0;
      try {
        value = core::parse_number(run, config);
      } catch (const ValueError&) {
        refuse("Invalid number in formula: '" + run +
                   "'. Only valid numbers and basic operations (+, -, *, /) are supported.",
               {"budget.validation.formula_number", {{"number", core::Value(run)}}});
      }
      if (!std::isfinite(value))
        refuse_not_finite();
      tokens.push_back({Token::Kind::Number, value, 0});
      i = end;
      continue;
    }
    if (c == '+' || c == '-' || c == '*' || c == '/' || c == '(' || c == ')') {
      tokens.push_back({Token::Kind::Operator, 0.0, c});
      ++i;
      continue;
    }
    // Characters outside the allowed class, and separators that stand
    // outside a number.
    refuse_invalid(INVALID_CHARACTERS);
  }
  return tokens;
}

// --- Parse: the usual precedence, with the operators a formula may not use
// ("**", "//", calls, empty parentheses) kept so the walk can name them ----

struct Node {
  enum class Kind { Number, Unary, Binary, Call, EmptyGroup } kind;
  double number = 0.0;
  // "+", "-", "*", "/", "//" or "**".
  std::string op;
  std::unique_ptr<Node> left;
  std::unique_ptr<Node> right;
};

using NodePtr = std::unique_ptr<Node>;

NodePtr make(Node::Kind kind, std::string op = {}, NodePtr left = {}, NodePtr right = {}) {
  auto node = std::make_unique<Node>();
  node->kind = kind;
  node->op = std::move(op);
  node->left = std::move(left);
  node->right = std::move(right);
  return node;
}

struct SyntaxError {};

class Parser {
 public:
  explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

  NodePtr parse() {
    NodePtr root = expression();
    if (pos_ != tokens_.size())
      throw SyntaxError{};
    return root;
  }

 private:
  // Operator characters that stand next to each other join, the way the
  // normalised text reads: "**" and "//" are one operator each.
  bool at(std::string_view op) const {
    for (std::size_t k = 0; k < op.size(); ++k) {
      const std::size_t p = pos_ + k;
      if (p >= tokens_.size() || tokens_[p].kind != Token::Kind::Operator ||
          tokens_[p].op != op[k]) {
        return false;
      }
    }
    return true;
  }
  bool take(std::string_view op) {
    if (!at(op))
      return false;
    pos_ += op.size();
    return true;
  }

  NodePtr expression() {
    NodePtr node = term();
    while (true) {
      if (take("+")) {
        node = make(Node::Kind::Binary, "+", std::move(node), term());
      } else if (take("-")) {
        node = make(Node::Kind::Binary, "-", std::move(node), term());
      } else {
        return node;
      }
    }
  }

  NodePtr term() {
    NodePtr node = factor();
    while (true) {
      std::string op;
      // A "**" here is left over from a power that could not continue; its
      // first "*" is taken as a product and the second fails as a factor.
      if (take("//")) {
        op = "//";
      } else if (take("*")) {
        op = "*";
      } else if (take("/")) {
        op = "/";
      } else {
        return node;
      }
      node = make(Node::Kind::Binary, op, std::move(node), factor());
    }
  }

  NodePtr factor() {
    const Depth depth(*this);
    if (take("+"))
      return make(Node::Kind::Unary, "+", factor());
    if (take("-"))
      return make(Node::Kind::Unary, "-", factor());
    return power();
  }

  NodePtr power() {
    NodePtr base = primary();
    if (take("**"))
      return make(Node::Kind::Binary, "**", std::move(base), factor());
    return base;
  }

  NodePtr primary() {
    NodePtr node = atom();
    // A primary followed by parentheses is a call. Its one possible argument
    // may carry an unpacking "*" or "**"; none of it is evaluated.
    while (take("(")) {
      const Depth depth(*this);
      if (!take(")")) {
        if (!take("**"))
          take("*");
        expression();
        if (!take(")"))
          throw SyntaxError{};
      }
      node = make(Node::Kind::Call);
    }
    return node;
  }

  NodePtr atom() {
    if (pos_ < tokens_.size() && tokens_[pos_].kind == Token::Kind::Number) {
      NodePtr node = make(Node::Kind::Number);
      node->number = tokens_[pos_++].number;
      return node;
    }
    if (take("(")) {
      const Depth depth(*this);
      if (take(")"))
        return make(Node::Kind::EmptyGroup);
      NodePtr inner = expression();
      if (!take(")"))
        throw SyntaxError{};
      return inner;
    }
    throw SyntaxError{};
  }

  // Bounds the recursion of parentheses, signs and powers.
  class Depth {
   public:
    explicit Depth(Parser& parser) : parser_(parser) {
      if (++parser_.depth_ > MAX_NESTING)
        throw SyntaxError{};
    }
    ~Depth() { --parser_.depth_; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;

   private:
    Parser& parser_;
  };

  const std::vector<Token>& tokens_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// --- Walk: depth-first, the operator tested before its operands -------------

double checked(double value) {
  if (!std::isfinite(value))
    refuse_not_finite();
  return value;
}

double walk(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Number:
      return checked(node.number);
    case Node::Kind::Unary: {
      const double operand = walk(*node.left);
      return checked(node.op == "-" ? -operand : operand);
    }
    case Node::Kind::Binary: {
      if (node.op == "**")
        refuse_operation("Pow", "**");
      if (node.op == "//")
        refuse_operation("FloorDiv", "//");
      const double left = walk(*node.left);
      const double right = walk(*node.right);
      if (node.op == "+")
        return checked(left + right);
      if (node.op == "-")
        return checked(left - right);
      if (node.op == "*")
        return checked(left * right);
      if (right == 0.0)
        refuse("Division by zero is not allowed in budget formulas.",
               {"budget.validation.division_by_zero", {}});
      return checked(left / right);
    }
    case Node::Kind::Call:
    case Node::Kind::EmptyGroup:
      break;
  }
  refuse_invalid(INVALID_NODE);
}

double evaluate_formula(std::string_view formula, const NumberFormatConfig& config) {
  if (formula.empty())
    refuse("Formula is empty. Please provide a valid arithmetic expression.",
           {"budget.validation.formula_empty", {}});
  const std::vector<Token> tokens = scan(formula, config);
  NodePtr root;
  try {
    if (formula.size() > MAX_FORMULA_LENGTH)
      throw SyntaxError{};
    root = Parser(tokens).parse();
  } catch (const SyntaxError&) {
    refuse("Invalid formula: '" + std::string(formula) +
               "'. Check that the formula contains only numbers and the operators +, -, *, /.",
           {"budget.validation.formula_invalid", {}});
  }
  return walk(*root);
}

// A text that is not a plain number but reads like an expression.
bool looks_like_formula(std::string_view text) {
  bool has_digit = false;
  bool has_operator = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c))
      has_digit = true;
    if (c == '*' || c == '/' || c == '(' || c == ')' || c == '+' || (c == '-' && i > 0)) {
      has_operator = true;
    }
  }
  return has_digit && has_operator;
}

// A plain number as the person wrote it: one sign in front, the groups and
// the decimal separator where the number format puts them.
std::optional<double> read_plain(std::string_view text, const NumberFormatConfig& config) {
  const core::TypedNumberReading reading = core::read_typed_number(text, config);
  if (!reading)
    return std::nullopt;
  return reading.number->to_double();
}

NumberFormatConfig usable(const std::optional<NumberFormatConfig>& number_format) {
  const NumberFormatConfig given = number_format.value_or(NumberFormatConfig{});
  return core::coerce_number_format_config(given.thousands_sep, given.decimal_sep);
}

}  // namespace

double process_budget_value(double value, const std::optional<NumberFormatConfig>&) {
  return final_test(value);
}

double process_budget_value(std::string_view value,
                            const std::optional<NumberFormatConfig>& number_format) {
  const NumberFormatConfig config = usable(number_format);
  const std::string_view text = core::strip(value);
  if (text.empty())
    return 0.0;
  if (text.front() == '=')
    return final_test(evaluate_formula(core::strip(text.substr(1)), config));
  if (const auto plain = read_plain(text, config))
    return final_test(*plain);
  if (looks_like_formula(text)) {
    refuse(
        "Formulas must start with '='. Enter a positive number or prefix the expression with "
        "'='.",
        {"budget.validation.formula_prefix", {}});
  }
  // Most often a number written with other separators than the book's
  // ("12.50" where the decimal separator is a comma): the words say so and
  // show how the book writes one.
  refuse("Invalid value: '" + std::string(text) +
             "'. Enter a positive number or a formula starting with '=' (e.g. '=100+200').",
         {"budget.validation.unreadable",
          {{"value", core::Value(std::string(text))},
           {"example", core::Value(core::format_number(1234.56, config))}}});
}

}  // namespace kelvo::finance
