#pragma once

#include <exception>
#include <string>

namespace kelvo {

// Root of every error Kelvo raises. Kinds derive from it virtually, so one
// error can belong to two kinds (a budget validation failure is both a budget
// error and a value error) and still be caught once as `kelvo::Error`.
class Error : public std::exception {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 protected:
  // Used only when a kind is constructed as a base of a more derived kind;
  // the most derived kind always initialises the message.
  Error() = default;

 private:
  std::string message_;
};

// Declares an error kind. The most derived class constructs the virtual root,
// so every kind forwards the message to `Error` directly; the protected
// default constructor serves when the kind is itself a base.
#define KELVO_DECLARE_ERROR(Name, ...)                                \
  class Name : __VA_ARGS__ {                                          \
   public:                                                            \
    explicit Name(std::string message) : Error(std::move(message)) {} \
                                                                      \
   protected:                                                         \
    Name() = default;                                                 \
  }

// General kinds.
KELVO_DECLARE_ERROR(ValueError, public virtual Error);
KELVO_DECLARE_ERROR(TypeError, public virtual Error);
KELVO_DECLARE_ERROR(LookupError, public virtual Error);
KELVO_DECLARE_ERROR(KeyError, public virtual LookupError);
KELVO_DECLARE_ERROR(RuntimeError, public virtual Error);
KELVO_DECLARE_ERROR(ArithmeticError, public virtual Error);
KELVO_DECLARE_ERROR(OverflowError, public virtual ArithmeticError);
KELVO_DECLARE_ERROR(FileError, public virtual Error);
KELVO_DECLARE_ERROR(FileNotFoundError, public virtual FileError);
KELVO_DECLARE_ERROR(EncodingError, public virtual ValueError);
KELVO_DECLARE_ERROR(CsvError, public virtual Error);
// A runtime library that is absent or cannot be loaded.
KELVO_DECLARE_ERROR(ImportError, public virtual Error);

// Storage.
KELVO_DECLARE_ERROR(DatabaseError, public virtual Error);
KELVO_DECLARE_ERROR(IntegrityError, public virtual DatabaseError);
KELVO_DECLARE_ERROR(OperationalError, public virtual DatabaseError);

// Domain rules.
KELVO_DECLARE_ERROR(BudgetError, public virtual Error);
KELVO_DECLARE_ERROR(DuplicateBudgetCodeError, public virtual BudgetError);
KELVO_DECLARE_ERROR(BudgetValidationError, public virtual BudgetError, public virtual ValueError);
KELVO_DECLARE_ERROR(CategoryError, public virtual Error);
KELVO_DECLARE_ERROR(DuplicateCategoryNameError, public virtual CategoryError);
KELVO_DECLARE_ERROR(TagError, public virtual Error);
KELVO_DECLARE_ERROR(DuplicateTagNameError, public virtual TagError);
KELVO_DECLARE_ERROR(DatabaseSchemaError, public virtual RuntimeError);
KELVO_DECLARE_ERROR(MasterDataSyncConflictError, public virtual RuntimeError);
KELVO_DECLARE_ERROR(DownloadCancelledError, public virtual RuntimeError);

#undef KELVO_DECLARE_ERROR

}  // namespace kelvo
