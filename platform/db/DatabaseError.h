#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/NamedError.h"

namespace db {

// A status of the server: its error codes and their arguments.
struct StatusDetail {
    std::vector<long> codes;
    std::vector<long> numbers;
    std::vector<std::string> strings;
};

// The one exception type of the database layer. what() is Firebird's own
// status text (or the layer's own message for usage faults such as an unknown
// parameter name); sqlState and gdsCode are empty/0 when not from Firebird.
class DatabaseError : public platform::NamedError {
  public:
    explicit DatabaseError(const std::string& message, std::string sqlState = {}, long gdsCode = 0)
        : platform::NamedError(message), sqlState_(std::move(sqlState)), gdsCode_(gdsCode) {}
    // From the server: `sentence` (the clerk's, may be empty) before the
    // server's own text.
    DatabaseError(const std::string& sentence, const std::string& serverText, std::string sqlState,
                  StatusDetail detail);

    const std::string& sqlState() const noexcept { return sqlState_; }
    long gdsCode() const noexcept { return gdsCode_; }

    const char* className() const noexcept override { return "DatabaseError"; }

    // What went wrong, by Firebird's error codes (kept here so that callers
    // never name them).
    bool isLockConflict() const noexcept {
        return gdsCode_ == 335544336     // deadlock (an update conflict with a concurrent one)
               || gdsCode_ == 335544345  // lock conflict on no wait
               || gdsCode_ == 335544878; // concurrent transaction number
    }
    // The statement itself is at fault, not the data it was given: its text
    // (dynamic SQL and syntax errors, unknown names) or a limit of the engine
    // (too long, too many tables).
    bool isStatementFault() const noexcept {
        return sqlState_.rfind("07", 0) == 0 || sqlState_.rfind("42", 0) == 0 ||
               sqlState_.rfind("54", 0) == 0;
    }
    bool isDuplicateKey() const noexcept {
        return gdsCode_ == 335544665     // unique or primary key violation
               || gdsCode_ == 335544349; // duplicate value in a unique index
    }
    // A text longer than its column: the column's length and the text's, in
    // characters, when the server gave them.
    struct TooLong {
        long limit, length;
    };
    std::optional<TooLong> tooLong() const;
    // The same error with another sentence before the server's text.
    DatabaseError withSentence(const std::string& sentence) const {
        return DatabaseError(sentence, serverText_, sqlState_, detail_);
    }

    bool isConnectionLost() const noexcept {
        return gdsCode_ == 335544726 || gdsCode_ == 335544721 || gdsCode_ == 335544741 ||
               gdsCode_ == 335544856; // read/connect failure, lost connection, shutdown
    }

  private:
    std::string sqlState_;
    long gdsCode_;
    StatusDetail detail_;
    std::string serverText_;
};

// What a status of the server says, as the clerk's sentence: what happened
// and what to do, in Chinese, for the errors a clerk meets (a text too long
// for its column, a duplicate key, another user's lock, an empty required
// column, a number out of range, a wrong login, a server not answering, a
// database file that cannot be opened); empty for any other. By the
// status's error codes and their arguments (numbers, names), never by its
// English text.
std::string clerkSentence(const StatusDetail& status);
// A text too long for its column, as the clerk's sentence, naming the
// column by the caption the clerk knows it by.
std::string tooLongSentence(const std::string& caption, long limit, long length);

// A message of several lines, as the server gives them ("-" before each line
// after the first), on one line, its parts joined by "；".
std::string messageLine(const std::string& message);

// A statement used wrongly by the program (an unknown parameter name, a value
// not set, no connection): a programming fault, never a property of the data,
// so callers that tolerate failing rows do not catch it.
class UsageError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

} // namespace db
