/*
 * Turns the snapshot of a store into gzipped JSON and reads such bytes back. writeMap appends the
 * text by hand to a buffer and calls a hook after every row; for encodeStoreExport the hook lets
 * GzipSink compress and empty that buffer, while storeExportJson keeps all the text. Reading goes
 * the other way: gunzipBytes, a UTF-8 check, the JSON parser, then the checks on the top members
 * and the rows. Compression errors are thrown, but a file that cannot be read comes back as the
 * one failure of notAStoreFile.
 */
#include "store/store_export_file.h"
#include "data/json_sql_value.h"

#include <zlib.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <charconv>
#include <cmath>

#include "data/app_exception.h"
#include "data/row_keys.h"

namespace pos {
namespace {

constexpr int kGzipLevel = 6;
// In zlib 15 is the largest window and adding 16 selects the gzip wrapper. The same value goes to
// inflateInit2, where it means that only gzip input is accepted, not a bare zlib stream.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kGzipMemLevel = 8;

[[noreturn]] void compressionFailed(int rc) {
  throw AppException(QStringLiteral("StoreFileException"), QStringLiteral("compression"),
                     QStringLiteral("zlib error %1").arg(rc));
}

// Deflates what it is given in slices, so the JSON text of a big store is
// never held whole next to its compressed bytes.
class GzipSink {
 public:
  GzipSink() {
    if (const int rc = deflateInit2(&z_, kGzipLevel, Z_DEFLATED, kGzipWindowBits, kGzipMemLevel, Z_DEFAULT_STRATEGY);
        rc != Z_OK)
      compressionFailed(rc);
    pending_.reserve(kSlice + 1024);
  }
  // Also runs when a later deflate step throws, so the zlib state is freed on every way out;
  // copying is deleted because two sinks would free the same state.
  ~GzipSink() { deflateEnd(&z_); }
  GzipSink(const GzipSink&) = delete;
  GzipSink& operator=(const GzipSink&) = delete;

  // Writers append straight into this buffer. The reference stays good across maybeFlush(), which
  // empties the buffer but never replaces the member.
  QByteArray& text() { return pending_; }
  // Compresses the text gathered so far once it is big enough.
  void maybeFlush() {
    if (pending_.size() >= kSlice) deflateSome(Z_NO_FLUSH);
  }
  // Ends the stream and moves the result out, so the sink cannot be used after this call. out_ is
  // first cut to written_, since it is grown ahead of what it holds.
  QByteArray finish() {
    deflateSome(Z_FINISH);
    out_.resize(written_);
    return std::move(out_);
  }

 private:
  static constexpr qsizetype kSlice = 1 << 18;

  // Feeds the whole pending text to zlib and loops until it is consumed, growing out_ as needed.
  // With Z_NO_FLUSH zlib may keep some of it inside until a later call, so out_ is a complete file
  // only after Z_FINISH.
  void deflateSome(int flush) {
    z_.next_in = reinterpret_cast<Bytef*>(pending_.data());
    z_.avail_in = static_cast<uInt>(pending_.size());
    for (;;) {
      // Keeps at least 64 KiB of room for each turn: the first pass makes out_ 128 KiB, and once
      // less than 64 KiB of that is left it doubles to 256 KiB.
      if (out_.size() - written_ < (1 << 16)) out_.resize(std::max<qsizetype>(out_.size() * 2, 1 << 17));
      // Set again on every turn, because the resize above can move the buffer.
      z_.next_out = reinterpret_cast<Bytef*>(out_.data() + written_);
      const uInt room = static_cast<uInt>(out_.size() - written_);
      z_.avail_out = room;
      const int rc = deflate(&z_, flush);
      // Other codes need no throw: Z_BUF_ERROR only says that no progress was possible, which the
      // tests below settle.
      if (rc == Z_STREAM_ERROR) compressionFailed(rc);
      written_ += room - z_.avail_out;
      if (flush == Z_FINISH) {
        // The trailer may need more room than one turn gives, so finishing goes on until zlib
        // reports the end of the stream.
        if (rc == Z_STREAM_END) break;
        continue;
      }
      // Used-up input alone is not enough: a full output buffer can mean that zlib still has bytes
      // to hand over.
      if (z_.avail_in == 0 && z_.avail_out != 0) break;
    }
    pending_.clear();
  }

  z_stream z_{};
  QByteArray pending_;
  QByteArray out_;
  // How many bytes of out_ are real output; the rest of its size is spare room.
  qsizetype written_ = 0;
};

void writeString(QByteArray& out, const QString& s) { appendJsonString(out, s); }

void writeInteger(QByteArray& out, qint64 v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr - buf);
}

void writeValue(QByteArray& out, const QVariant& v) { appendJsonValue(out, v); }

// flush runs only after a complete row and may empty `out`, so nothing here may remember a
// position in it. Commas therefore come from the firstTable and firstRow flags, not from looking
// at the last character written.
template <typename Sink>
void writeMap(const StoreExportMap& map, QByteArray& out, Sink&& flush) {
  out.append("{\"format\":");
  writeString(out, kStoreExportFormat);
  out.append(",\"version\":");
  writeInteger(out, kStoreExportVersion);
  out.append(",\"schema\":");
  writeInteger(out, map.schema);
  out.append(",\"storeId\":");
  writeString(out, map.storeId);
  out.append(",\"storeName\":");
  if (map.storeName) {
    writeString(out, *map.storeName);
  } else {
    out.append("null");
  }
  out.append(",\"exportedAt\":");
  writeString(out, map.exportedAt);
  out.append(",\"tables\":{");
  bool firstTable = true;
  for (const ExportTable& t : map.tables) {
    if (!firstTable) out.append(',');
    firstTable = false;
    writeString(out, t.name);
    out.append(":[");
    // Each column name is escaped once per table and kept with its colon, as in "price":, then
    // appended for every row.
    QList<QByteArray> names;
    names.reserve(t.columns.size());
    for (const QString& c : t.columns) {
      QByteArray n;
      writeString(n, c);
      n.append(':');
      names.append(n);
    }
    bool firstRow = true;
    for (const QVariantList& row : t.rows) {
      if (!firstRow) out.append(',');
      firstRow = false;
      out.append('{');
      for (qsizetype i = 0; i < names.size(); ++i) {
        if (i) out.append(',');
        out.append(names[i]);
        // A row shorter than the column list gets an empty QVariant for the rest, and values
        // beyond the last column are not written.
        writeValue(out, i < row.size() ? row[i] : QVariant());
      }
      out.append('}');
      flush();
    }
    out.append(']');
  }
  out.append("}}");
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const QByteArray& bytes) {
  // Decodes one character per turn: the lead byte gives the number of continuation bytes and the
  // top bits. For E2 82 AC, n is 2 and cp starts at 2, becomes 130 and then 8364 (U+20AC), which
  // is above the minimum 0x800 and passes.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    char32_t cp;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07, min = 0x10000;
    } else {
      // A continuation byte with no lead byte before it, or a lead byte of F8 and above.
      return false;
    }
    // The character needs n + 1 bytes, and this must come before p[i] is read: E2 82 at the end
    // leaves 2 bytes for n = 2 and is refused.
    if (end - p <= n) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // `min` catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += n + 1;
  }
  return true;
}

QVariant cellValue(const QJsonValue& v) { return sqlValueFromJson(v); }

Result<StoreExportFile> notAStoreFile() {
  return Result<StoreExportFile>::failure(
      Error{QStringLiteral("FormatException"), QStringLiteral("notAStoreFile"), kNotAStoreFile});
}

}  // namespace

qint64 StoreExportMap::rowCount() const {
  qint64 n = 0;
  for (const ExportTable& t : tables) n += t.rows.size();
  return n;
}

QByteArray storeExportJson(const StoreExportMap& map) {
  QByteArray out;
  writeMap(map, out, [] {});
  return out;
}

QByteArray encodeStoreExport(const StoreExportMap& map) {
  GzipSink sink;
  writeMap(map, sink.text(), [&sink] { sink.maybeFlush(); });
  return sink.finish();
}

// Takes the data in one slice, without maybeFlush(), so input and output are both held in memory.
QByteArray gzipBytes(const QByteArray& data) {
  GzipSink sink;
  sink.text() = data;
  return sink.finish();
}

// Accepts exactly one whole gzip stream. Empty input, a damaged or shortened stream and bytes
// after its end all give none, and inflateEnd runs on each way out once the stream is set up.
std::optional<QByteArray> gunzipBytes(const QByteArray& data) {
  if (data.isEmpty()) return std::nullopt;
  z_stream z{};
  if (inflateInit2(&z, kGzipWindowBits) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  z.avail_in = static_cast<uInt>(data.size());
  QByteArray out;
  // A first guess of four times the input, at least 64 KiB; the loop doubles it when less than 64
  // KiB of room is left.
  out.resize(std::max<qsizetype>(data.size() * 4, 1 << 16));
  qsizetype written = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (out.size() - written < (1 << 16)) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + written);
    const uInt room = static_cast<uInt>(out.size() - written);
    z.avail_out = room;
    rc = inflate(&z, Z_NO_FLUSH);
    written += room - z.avail_out;
    if (rc == Z_STREAM_END) break;
    // Input used up while there is still output room, and no end of stream seen, means that the
    // tail is missing. When the output is full instead, the loop goes round again with a bigger
    // buffer.
    if (rc != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) {
      inflateEnd(&z);
      return std::nullopt;  // damaged or cut short
    }
  }
  const bool trailing = z.avail_in != 0;
  inflateEnd(&z);
  if (trailing) return std::nullopt;
  out.resize(written);
  return out;
}

// Strict about the outer shape and lenient inside: a wrong format or a missing storeId or tables
// object rejects the file, while an entry of the wrong kind deeper down is skipped.
Result<StoreExportFile> parseStoreExport(const QByteArray& bytes) {
  StoreExportFile file;
  QJsonObject root;
  {
    // The inner block lets the unpacked text and the parsed document go out of scope before the
    // rows are built.
    auto text = gunzipBytes(bytes);
    if (!text || !isValidUtf8(*text)) return notAStoreFile();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return notAStoreFile();
    root = doc.object();
  }
  const QJsonValue format = root.value(QStringLiteral("format"));
  const QJsonValue storeId = root.value(QStringLiteral("storeId"));
  const QJsonValue tables = root.value(QStringLiteral("tables"));
  if (!format.isString() || format.toString() != kStoreExportFormat || !storeId.isString() || !tables.isObject())
    return notAStoreFile();
  file.storeId = storeId.toString();
  const QJsonValue name = root.value(QStringLiteral("storeName"));
  // A name may be a string, null or absent; any other kind, such as a number, rejects the file.
  if (name.isString()) {
    file.storeName = name.toString();
  } else if (!name.isNull() && !name.isUndefined()) {
    return notAStoreFile();
  }
  const QJsonValue exportedAt = root.value(QStringLiteral("exportedAt"));
  if (exportedAt.isString()) {
    // An unreadable time does not reject the file; exportedAt just stays empty.
    if (auto t = parseTimestamp(exportedAt.toString())) file.exportedAt = *t;
  }
  const QJsonObject tableObject = tables.toObject();
  // Every row repeats the same column names: one shared copy of each keeps a
  // big store's rows small.
  QHash<QString, QString> names;
  // The returned reference points into the hash, so it may only be used before the next new key is
  // inserted; the row insert below uses it at once.
  auto shared = [&names](const QString& key) -> const QString& {
    auto it = names.constFind(key);
    if (it == names.constEnd()) it = names.insert(key, key);
    return *it;
  };
  for (auto it = tableObject.constBegin(); it != tableObject.constEnd(); ++it) {
    if (!it.value().isArray()) continue;
    QList<RowMap> rows;
    const QJsonArray array = it.value().toArray();
    rows.reserve(array.size());
    for (const QJsonValue& element : array) {
      if (!element.isObject()) continue;
      const QJsonObject object = element.toObject();
      RowMap row;
      for (auto f = object.constBegin(); f != object.constEnd(); ++f) row.insert(shared(f.key()), cellValue(f.value()));
      rows.append(std::move(row));
    }
    file.tableOrder.append(it.key());
    file.tables.insert(it.key(), std::move(rows));
  }
  return Result<StoreExportFile>::success(std::move(file));
}

// Takes the full trip through the file bytes, so the copy passes the same checks as a file read
// from disk. The compression exception becomes a failure here, and callers have a single result to
// test.
Result<StoreExportFile> copyStoreSnapshot(const StoreExportMap& map) {
  try {
    return parseStoreExport(encodeStoreExport(map));
  } catch (...) {
    return Result<StoreExportFile>::failure(Error::fromCurrentException());
  }
}

// Month and day are padded to two digits, so that for four-digit years the names sort by date.
QString storeExportFileName(const QDate& day) {
  return QStringLiteral("store_%1-%2-%3.")
             .arg(day.year())
             .arg(day.month(), 2, 10, QLatin1Char('0'))
             .arg(day.day(), 2, 10, QLatin1Char('0')) +
         kStoreFileExtension;
}

}  // namespace pos
