#pragma once
// Base of the typed errors that services raise. An error carries its class
// name and the name of its kind and prints as "ClassName(kind)".

#include <QByteArray>
#include <QString>
#include <exception>

namespace pos {

class AppException : public std::exception {
 public:
  AppException(QString className, QString kindName, QString detail = {});
  const QString& className() const { return className_; }
  const QString& kindName() const { return kindName_; }
  const QString& detail() const { return detail_; }
  QString toString() const;
  const char* what() const noexcept override { return what_.constData(); }

 private:
  QString className_;
  QString kindName_;
  QString detail_;
  QByteArray what_;
};

// The message of an action refused because no store account is signed in.
inline const QString kUnauthenticated = QStringLiteral("Unauthenticated!");

// An error with only a message (the equivalent of a thrown text).
class MessageException : public AppException {
 public:
  explicit MessageException(const QString& message) : AppException({}, {}, message) {}
};

}  // namespace pos
