/*
 * Carries errors between three forms: thrown exceptions, Error values and texts. A thrown
 * AppException keeps its kind table and code through fromCurrentException, so Error::is and kindOf
 * still answer for it, while other exceptions shrink to a plain message. errorFromNames recovers
 * the same table and code from names alone.
 */
#include "data/result.h"

#include <new>

namespace pos {

AppException::AppException(QString className, QString kindName, QString detail)
    : className_(std::move(className)), kindName_(std::move(kindName)), detail_(std::move(detail)) {
  // Built last, because toString() reads the members set just above.
  what_ = toString().toUtf8();
}

AppException::AppException(QString className, QString kindName, QString detail, const ErrorKindTable* table, int code)
    : className_(std::move(className)),
      kindName_(std::move(kindName)),
      detail_(std::move(detail)),
      table_(table),
      code_(code) {
  what_ = toString().toUtf8();
}

// `table` is dereferenced here, so it must not be null.
AppException::AppException(const ErrorKindTable* table, int code, QString detail)
    : className_(QString::fromLatin1(table->className)),
      kindName_(table->nameOf(code)),
      detail_(std::move(detail)),
      table_(table),
      code_(code) {
  what_ = toString().toUtf8();
}

QString AppException::toString() const {
  if (className_.isEmpty()) return detail_;
  return className_ + QLatin1Char('(') + kindName_ + QLatin1Char(')');
}

namespace {
constexpr ErrorKindText kAccessErrorTexts[] = {{"unauthenticated", "youMustBeSignedIn"}};
constexpr ErrorKindTable kAccessErrors{"AccessException", kAccessErrorTexts};
}  // namespace

const ErrorKindTable& errorKindTable(AccessError) { return kAccessErrors; }

Error errorFromNames(const QString& className, const QString& kind, const QString& message,
                     std::initializer_list<const ErrorKindTable*> tables) {
  // Starts with no table and code -1. A known class with an unknown kind also stays that way.
  Error e{className, kind, message};
  for (const ErrorKindTable* t : tables) {
    if (className != QLatin1String(t->className)) continue;
    if (const int code = t->codeOf(kind); code >= 0) {
      e.table = t;
      e.code = code;
    }
  }
  return e;
}

QString Error::toString() const {
  if (className.isEmpty()) return message;
  return className + QLatin1Char('(') + kind + QLatin1Char(')');
}

Error Error::fromCurrentException() {
  try {
    // Rethrows the exception being handled; with none active this ends in std::terminate.
    // bad_alloc is caught before its base std::exception, or it would never be reached.
    throw;
  } catch (const AppException& e) {
    return fromException(e);
  } catch (const std::bad_alloc&) {
    return fromMessage(QStringLiteral("outOfMemory"));
  } catch (const std::exception& e) {
    return fromMessage(QString::fromUtf8(e.what()));
  } catch (...) {
    return fromMessage(QStringLiteral("failed"));
  }
}

}  // namespace pos
