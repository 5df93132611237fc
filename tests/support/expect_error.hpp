#pragma once

#include <cxxabi.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>

namespace kelvo::test {

// The readable name of a type ("kelvo::ValueError").
inline std::string type_name(const std::type_info& type) {
  int status = 0;
  const std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name != nullptr ? std::string(name.get()) : std::string(type.name());
}

// Runs `call` and expects it to throw an `E` whose what() matches `message`:
// a string is the exact message, a string matcher (testing::HasSubstr,
// testing::StartsWith, ...) a part of it. Anything else is one non-fatal
// failure at the caller's line that says what happened instead: nothing
// thrown, another type thrown (named, with its what()), or another message
// (both shown).
//
// Returns the caught error, so a caller can check more of it (its kind, a
// field), or null when no `E` was thrown. The pointer keeps the thrown object
// itself alive, not a copy, so a dynamic_cast on it sees its real type.
//
// The caller's file and line come in as default arguments: the clang of the
// sanitizer builds has no std::source_location.
template <class E, class F>
std::shared_ptr<const E> expect_error(F&& call, const testing::Matcher<const std::string&>& message,
                                      const char* file = __builtin_FILE(),
                                      int line = __builtin_LINE()) {
  const auto expected = [&] {
    std::ostringstream text;
    text << type_name(typeid(E)) << " whose message ";
    message.DescribeTo(&text);
    return text.str();
  };
  try {
    std::forward<F>(call)();
  } catch (const E& error) {
    const std::string text = error.what();
    testing::StringMatchResultListener why;
    if (!testing::ExplainMatchResult(message, text, &why)) {
      std::ostringstream failure;
      failure << type_name(typeid(error)) << " thrown with another message\n  expected: ";
      message.DescribeTo(&failure);
      failure << "\n    actual: " << testing::PrintToString(text);
      if (!why.str().empty())
        failure << ", " << why.str();
      ADD_FAILURE_AT(file, line) << failure.str();
    }
    return {std::make_shared<std::exception_ptr>(std::current_exception()), &error};
  } catch (const std::exception& other) {
    ADD_FAILURE_AT(file, line) << "expected " << expected() << ", but " << type_name(typeid(other))
                               << " was thrown: "
                               << testing::PrintToString(std::string(other.what()));
    return nullptr;
  } catch (...) {
    const std::type_info* other = abi::__cxa_current_exception_type();
    ADD_FAILURE_AT(file, line) << "expected " << expected() << ", but "
                               << (other != nullptr ? type_name(*other)
                                                    : std::string("an unknown type"))
                               << " was thrown";
    return nullptr;
  }
  ADD_FAILURE_AT(file, line) << "expected " << expected() << ", but nothing was thrown";
  return nullptr;
}

}  // namespace kelvo::test
