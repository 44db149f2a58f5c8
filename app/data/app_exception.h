#pragma once
// Base of the typed errors that services raise. An error carries its kind
// (an enum with a kind table, data/error_kind.h) and prints as
// "ClassName(kind)"; its detail text is for the log.

#include <QByteArray>
#include <QString>
#include <exception>

#include "data/error_kind.h"

namespace pos {

class AppException : public std::exception {
 public:
  template <ErrorKindEnum E>
  explicit AppException(E kind, QString detail = {})
      : AppException(&errorKindTable(kind), static_cast<int>(kind), std::move(detail)) {}
  // A kind known only by its texts (no table): compared by nobody.
  AppException(QString className, QString kindName, QString detail = {});
  const QString& className() const { return className_; }
  const QString& kindName() const { return kindName_; }
  const QString& detail() const { return detail_; }
  const ErrorKindTable* kindTable() const { return table_; }
  int kindCode() const { return code_; }
  QString toString() const;
  const char* what() const noexcept override { return what_.constData(); }

 protected:
  AppException(const ErrorKindTable* table, int code, QString detail);
  // Keeps the texts as they stand beside the kind (an error thrown again).
  AppException(QString className, QString kindName, QString detail, const ErrorKindTable* table, int code);

 private:
  QString className_;
  QString kindName_;
  QString detail_;
  const ErrorKindTable* table_ = nullptr;
  int code_ = -1;
  QByteArray what_;
};

// An error with only a message (the equivalent of a thrown text).
class MessageException : public AppException {
 public:
  explicit MessageException(const QString& message) : AppException(QString(), QString(), message) {}
};

}  // namespace pos
