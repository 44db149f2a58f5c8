/*
 * Lets minizip read a zip package from a QByteArray through file callbacks. open() gives the
 * library a cursor, a pair of pointers to the bytes and the read position, and the callbacks
 * receive it back as their stream. It then lists the entry names, and read() later finds and
 * unpacks one entry at a time through the same handle. The destructor closes the handle before it
 * frees the cursor.
 */
#include "catalog/spreadsheet/zip_archive.h"

#include <minizip/unzip.h>

#include <cstring>

namespace pos {

// The cursor points at bytes and pos, so this object must stay at one heap address while the
// handle is open.
struct ZipArchive::Impl {
  QByteArray bytes;
  qint64 pos = 0;
  unzFile handle = nullptr;
};

namespace {

// There is no file to open: the cursor passed as opaque becomes the stream of the other callbacks,
// and the name "memory" is ignored.
voidpf ZCALLBACK memOpen(voidpf opaque, const void*, int) { return opaque; }
uLong ZCALLBACK memRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* impl = reinterpret_cast<std::pair<QByteArray*, qint64*>*>(stream);
  const qint64 left = impl->first->size() - *impl->second;
  // Reads stop at the end of the data: with 10 bytes, position 8 and a request for 4, 2 bytes are
  // copied and 2 is returned.
  const qint64 n = std::min<qint64>(left, static_cast<qint64>(size));
  if (n <= 0) return 0;
  std::memcpy(buf, impl->first->constData() + *impl->second, static_cast<size_t>(n));
  *impl->second += n;
  return static_cast<uLong>(n);
}
uLong ZCALLBACK memWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream) {
  auto* impl = reinterpret_cast<std::pair<QByteArray*, qint64*>*>(stream);
  return static_cast<ZPOS64_T>(*impl->second);
}
long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* impl = reinterpret_cast<std::pair<QByteArray*, qint64*>*>(stream);
  qint64 base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_CUR: base = *impl->second; break;
    case ZLIB_FILEFUNC_SEEK_END: base = impl->first->size(); break;
    default: base = 0;
  }
  const qint64 target = base + static_cast<qint64>(offset);
  // Standing exactly at the end is allowed. A refused seek leaves the position as it was.
  if (target < 0 || target > impl->first->size()) return -1;
  *impl->second = target;
  return 0;
}
int ZCALLBACK memClose(voidpf, voidpf) { return 0; }
int ZCALLBACK memError(voidpf, voidpf) { return 0; }

}  // namespace

std::unique_ptr<ZipArchive> ZipArchive::open(const QByteArray& bytes) {
  std::unique_ptr<ZipArchive> zip(new ZipArchive);
  zip->impl_ = std::make_unique<Impl>();
  zip->impl_->bytes = bytes;
  auto* cursor = new std::pair<QByteArray*, qint64*>(&zip->impl_->bytes, &zip->impl_->pos);
  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = memOpen;
  funcs.zread_file = memRead;
  funcs.zwrite_file = memWrite;
  funcs.ztell64_file = memTell;
  funcs.zseek64_file = memSeek;
  funcs.zclose_file = memClose;
  funcs.zerror_file = memError;
  funcs.opaque = cursor;
  zip->impl_->handle = unzOpen2_64("memory", &funcs);
  if (!zip->impl_->handle) {
    // cursorOwner_ is not set yet, so the destructor would not free the cursor.
    delete cursor;
    return nullptr;
  }
  // The cursor lives as long as the archive: keep it with the impl.
  zip->cursorOwner_ = cursor;
  int rc = unzGoToFirstFile(zip->impl_->handle);
  // Bounds the name list at 100000 entries. read() looks entries up in the package itself, so it
  // does not depend on this list.
  int guard = 0;
  while (rc == UNZ_OK && guard++ < 100000) {
    char name[1024];
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip->impl_->handle, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    zip->names_ << QString::fromUtf8(name);
    rc = unzGoToNextFile(zip->impl_->handle);
  }
  return zip;
}

ZipArchive::~ZipArchive() {
  if (impl_ && impl_->handle) unzClose(impl_->handle);
  delete static_cast<std::pair<QByteArray*, qint64*>*>(cursorOwner_);
}

// Although const, it moves the handle's current entry and the shared position, so two reads on one
// archive must not overlap.
std::optional<QByteArray> ZipArchive::read(const QString& name, qint64 maxBytes) const {
  unzFile h = impl_->handle;
  if (unzLocateFile(h, name.toUtf8().constData(), 0) != UNZ_OK) return std::nullopt;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(h, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return std::nullopt;
  // Refuses by the declared size before anything is unpacked.
  if (static_cast<qint64>(info.uncompressed_size) > maxBytes) return std::nullopt;
  if (unzOpenCurrentFile(h) != UNZ_OK) return std::nullopt;
  QByteArray out;
  char buf[65536];
  for (;;) {
    const int n = unzReadCurrentFile(h, buf, sizeof buf);
    if (n < 0) {
      unzCloseCurrentFile(h);
      return std::nullopt;
    }
    if (n == 0) break;
    // The declared size may lie; the real bytes are bounded as well.
    if (out.size() + n > maxBytes) {
      unzCloseCurrentFile(h);
      return std::nullopt;
    }
    out.append(buf, n);
  }
  if (unzCloseCurrentFile(h) != UNZ_OK) return std::nullopt;  // CRC mismatch
  return out;
}

}  // namespace pos
