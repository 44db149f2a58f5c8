#pragma once
// The kind of an error, typed. Each boundary (the database, a LAN call, the
// cloud, the local users, a sale, ...) has an enum of its own and one table
// beside it that gives each kind the name that logs, stored rows and peers
// see and the text key of the sentence a person reads. The table is found
// from the enum's type by an overload that each boundary declares:
//
//   enum class LanError { unauthorized, ... };
//   const ErrorKindTable& errorKindTable(LanError);   // in lan_error.h
//
// A table's rows are in the enum's order; an empty key means the kind has no
// sentence of its own (the caller's fallback is shown). Code compares kinds,
// never texts. Tables are constant: any thread.

#include <QString>
#include <concepts>
#include <span>
#include <type_traits>

namespace pos {

struct ErrorKindText {
  const char* name;  // as logs and peers see it, e.g. "lastOwner"
  const char* key;   // the sentence's text key; empty: none of its own
};

struct ErrorKindTable {
  const char* className;  // e.g. "LocalUserException"
  std::span<const ErrorKindText> kinds;

  QString nameOf(int code) const {
    return code >= 0 && code < static_cast<int>(kinds.size()) ? QString::fromLatin1(kinds[code].name) : QString();
  }
  QString keyOf(int code) const {
    return code >= 0 && code < static_cast<int>(kinds.size()) ? QString::fromLatin1(kinds[code].key) : QString();
  }
  // The kind whose name is `name`, or -1 (a text from a peer or a stored row).
  int codeOf(const QString& name) const {
    for (std::size_t i = 0; i < kinds.size(); ++i)
      if (name == QLatin1String(kinds[i].name)) return static_cast<int>(i);
    return -1;
  }
};

// True when E has a kind table (errorKindTable(E) is declared).
template <typename E>
concept ErrorKindEnum = std::is_enum_v<E> && requires(E e) {
  { errorKindTable(e) } -> std::same_as<const ErrorKindTable&>;
};

}  // namespace pos
