#include "data/result.h"

#include <new>

namespace pos {

AppException::AppException(QString className, QString kindName, QString detail)
    : className_(std::move(className)), kindName_(std::move(kindName)), detail_(std::move(detail)) {
  what_ = toString().toUtf8();
}

QString AppException::toString() const {
  if (className_.isEmpty()) return detail_;
  return className_ + QLatin1Char('(') + kindName_ + QLatin1Char(')');
}

QString Error::toString() const {
  if (className.isEmpty()) return message;
  return className + QLatin1Char('(') + kind + QLatin1Char(')');
}

Error Error::fromCurrentException() {
  try {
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
