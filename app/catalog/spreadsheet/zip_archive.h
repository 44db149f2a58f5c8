#pragma once
// Read-only zip package over bytes in memory (minizip with memory callbacks).
// Entry sizes are bounded so a crafted package cannot exhaust memory.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace pos {

class ZipArchive {
 public:
  // None when the bytes are not a zip package.
  static std::unique_ptr<ZipArchive> open(const QByteArray& bytes);
  ~ZipArchive();
  QStringList names() const { return names_; }
  // The entry's bytes; none when absent, damaged or larger than maxBytes.
  std::optional<QByteArray> read(const QString& name, qint64 maxBytes = 256ll * 1024 * 1024) const;

 private:
  ZipArchive() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  void* cursorOwner_ = nullptr;
  QStringList names_;
};

}  // namespace pos
