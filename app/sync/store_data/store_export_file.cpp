#include "sync/store_data/store_export_file.h"
#include "data/json_sql_value.h"
#include "sync/store_data/store_errors.h"

#include <zlib.h>

#include <QFile>
#include <QHash>
#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "data/app_exception.h"
#include "data/json_text_reader.h"
#include "data/row_keys.h"

namespace pos {
// The store file's deflate stream; named so StoreFileWriter can hold one.
namespace storefile {

constexpr int kGzipLevel = 6;
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kGzipMemLevel = 8;

[[noreturn]] void compressionFailed(int rc) {
  throw AppException(StoreFileWriteError::compression, QStringLiteral("zlib error %1").arg(rc));
}

// Deflates what it is given in slices, so the JSON text of a big store is
// never held whole next to its compressed bytes. Once the text outgrows one
// slice, the slices are deflated on a thread of the sink's own while the
// caller writes the next ones (reading rows and deflating them take about as
// long); the slices and the calls to deflate are the same either way, so the
// bytes are too. The compressed bytes go to `out` on the caller's thread.
class GzipSink {
 public:
  explicit GzipSink(std::function<void(const char*, qsizetype)> out) : out_(std::move(out)) {
    if (const int rc = deflateInit2(&z_, kGzipLevel, Z_DEFLATED, kGzipWindowBits, kGzipMemLevel, Z_DEFAULT_STRATEGY);
        rc != Z_OK)
      compressionFailed(rc);
    pending_.reserve(kSlice + 1024);
  }
  ~GzipSink() {
    if (worker_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      wake_.notify_all();
      worker_.join();
    }
    deflateEnd(&z_);
  }
  GzipSink(const GzipSink&) = delete;
  GzipSink& operator=(const GzipSink&) = delete;

  static constexpr qsizetype kSlice = 1 << 18;

  QByteArray& text() { return pending_; }
  // Compresses the text gathered so far once it is big enough.
  void maybeFlush() {
    if (pending_.size() >= kSlice) handOver(false);
  }
  // Compresses a slice of at least kSlice bytes written elsewhere, as
  // maybeFlush would, and gives back an empty buffer for the next one.
  QByteArray exchange(QByteArray&& full) {
    pending_.swap(full);
    handOver(false);
    QByteArray next;
    next.swap(pending_);
    return next;
  }
  void finish() {
    if (!worker_.joinable()) {
      int failed = Z_OK;
      const QByteArray done = deflateSlice(pending_, Z_FINISH, failed);
      pending_.resize(0);
      if (failed != Z_OK) compressionFailed(failed);
      if (!done.isEmpty()) out_(done.constData(), done.size());
      return;
    }
    handOver(true);
    worker_.join();
    deliver();
  }

 private:
  static constexpr int kSlicesAhead = 2;

  // Deflates one slice; the compressed bytes. `failed` gets zlib's code.
  QByteArray deflateSlice(QByteArray& slice, int flush, int& failed) {
    QByteArray made;
    z_.next_in = reinterpret_cast<Bytef*>(slice.data());
    z_.avail_in = static_cast<uInt>(slice.size());
    char chunk[1 << 16];
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(chunk);
      z_.avail_out = sizeof chunk;
      const int rc = deflate(&z_, flush);
      if (rc == Z_STREAM_ERROR) {
        failed = rc;
        break;
      }
      if (const uInt n = sizeof chunk - z_.avail_out; n > 0) made.append(chunk, n);
      if (flush == Z_FINISH) {
        if (rc == Z_STREAM_END) break;
        continue;
      }
      if (z_.avail_in == 0 && z_.avail_out != 0) break;
    }
    return made;
  }

  void handOver(bool last) {
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return slices_.size() < kSlicesAhead || rc_ != Z_OK; });
      slices_.push_back(std::move(pending_));
      last_ = last;
      pending_ = spare_.isEmpty() ? QByteArray() : spare_.takeLast();
      pending_.resize(0);
      if (pending_.capacity() < kSlice) pending_.reserve(kSlice + 1024);
    }
    wake_.notify_one();
    deliver();
  }

  // The compressed bytes made so far, to `out` on this thread.
  void deliver() {
    QList<QByteArray> ready;
    int rc = Z_OK;
    {
      std::lock_guard lock(mutex_);
      ready.swap(made_);
      rc = rc_;
    }
    if (rc != Z_OK) compressionFailed(rc);
    for (const QByteArray& b : ready)
      if (!b.isEmpty()) out_(b.constData(), b.size());
  }

  void run() {
    for (;;) {
      QByteArray slice;
      bool last = false;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !slices_.isEmpty(); });
        if (stop_) return;
        slice = slices_.takeFirst();
        last = last_ && slices_.isEmpty();
      }
      room_.notify_one();
      int failed = Z_OK;
      QByteArray made = deflateSlice(slice, last ? Z_FINISH : Z_NO_FLUSH, failed);
      {
        std::lock_guard lock(mutex_);
        made_.append(std::move(made));
        spare_.append(std::move(slice));
        rc_ = failed;
        if (failed != Z_OK) last = true;
      }
      room_.notify_one();
      if (last) return;
    }
  }

  z_stream z_{};
  std::function<void(const char*, qsizetype)> out_;
  QByteArray pending_;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable room_;
  QList<QByteArray> slices_;  // text waiting for the deflate thread
  QList<QByteArray> made_;    // compressed bytes waiting for `out`
  QList<QByteArray> spare_;   // deflated slices, reused for more text
  bool last_ = false;
  bool stop_ = false;
  int rc_ = Z_OK;  // the deflate thread's failure, under mutex_
};

}  // namespace storefile
namespace {
using storefile::GzipSink;
using storefile::kGzipWindowBits;

// JSON string of UTF-8 bytes: quote, backslash and control characters
// escaped, everything else as it stands.
template <typename Out>
void writeUtf8(Out& out, const char* p, qsizetype n) {
  static const char kHex[] = "0123456789abcdef";
  out.append('"');
  qsizetype run = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const auto u = static_cast<unsigned char>(p[i]);
    if (u >= 0x20 && u != '"' && u != '\\') continue;
    out.append(p + run, i - run);
    run = i + 1;
    switch (u) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.append(kHex[u >> 4]);
        out.append(kHex[u & 0xF]);
    }
  }
  out.append(p + run, n - run);
  out.append('"');
}

void writeString(QByteArray& out, const QString& s) {
  const QByteArray utf8 = s.toUtf8();
  writeUtf8(out, utf8.constData(), utf8.size());
}

template <typename Out>
void writeInteger(Out& out, qint64 v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr - buf);
}

void writeValue(QByteArray& out, const QVariant& v) { appendJsonValue(out, v); }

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
        writeValue(out, i < row.size() ? row[i] : QVariant());
      }
      out.append('}');
      flush();
    }
    out.append(']');
  }
  out.append("}}");
}

// Strict UTF-8, as the reader takes it.
bool isValidUtf8(const QByteArray& bytes) { return isStrictUtf8(bytes.constData(), bytes.size()); }

// Most texts of a store are plain ASCII; they need no closer look.
bool isAscii(const char* p, qsizetype n) {
  unsigned char any = 0;
  for (qsizetype i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
  return any < 0x80;
}

[[noreturn]] void notAStoreFileError() { throw AppException(StoreFileFormatError::notAStoreFile, kNotAStoreFile); }
[[noreturn]] void tooLargeError() { throw AppException(StoreFileFormatError::storeFileTooLarge, kStoreFileTooLarge); }

// The inflated text of one gzip stream, a piece at a time, for the reader.
class InflatedText final : public JsonSource {
 public:
  InflatedText(const StoreFileSource& source, qint64 maxText) : source_(source), maxText_(maxText) {
    if (inflateInit2(&z_, kGzipWindowBits) != Z_OK) notAStoreFileError();
    in_.resize(1 << 16);
    out_.resize(1 << 18);
  }
  ~InflatedText() override { inflateEnd(&z_); }
  InflatedText(const InflatedText&) = delete;
  InflatedText& operator=(const InflatedText&) = delete;

  // More text, valid until the next call; empty at the end of the stream.
  QByteArrayView next() override {
    while (!ended_) {
      if (z_.avail_in == 0 && !sourceDone_) {
        const qint64 n = source_(in_.data(), in_.size());
        if (n < 0) notAStoreFileError();
        if (n == 0) {
          sourceDone_ = true;
        } else {
          z_.next_in = reinterpret_cast<Bytef*>(in_.data());
          z_.avail_in = static_cast<uInt>(n);
        }
      }
      z_.next_out = reinterpret_cast<Bytef*>(out_.data());
      z_.avail_out = static_cast<uInt>(out_.size());
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) notAStoreFileError();
      const qsizetype made = out_.size() - static_cast<qsizetype>(z_.avail_out);
      total_ += made;
      if (total_ > maxText_) tooLargeError();
      if (rc == Z_STREAM_END) {
        ended_ = true;
        checkNothingFollows();
      }
      if (made > 0) return QByteArrayView(out_.constData(), made);
      if (rc == Z_BUF_ERROR && z_.avail_in == 0 && sourceDone_) notAStoreFileError();  // empty or cut short
    }
    return {};
  }

 private:
  // Nothing may follow the one gzip stream.
  void checkNothingFollows() {
    if (z_.avail_in != 0) notAStoreFileError();
    char probe[1];
    if (!sourceDone_ && source_(probe, 1) != 0) notAStoreFileError();
    sourceDone_ = true;
  }

  const StoreFileSource& source_;
  qint64 maxText_;
  z_stream z_{};
  QByteArray in_;
  QByteArray out_;
  qint64 total_ = 0;
  bool sourceDone_ = false;
  bool ended_ = false;
};

// The store file's members over the JSON reader: the root object, the
// header, and each row of "tables" handed to the sink as it ends.
class StoreFileParser {
 public:
  StoreFileParser(JsonSource& text, StoreFileRowSink* sink, qint64 maxValue)
      : in_(text, JsonReadErrors{[] { notAStoreFileError(); }, [] { tooLargeError(); }}, JsonReadLimits{maxValue}),
        sink_(sink) {}

  StoreFileSummary parse() {
    bool formatOk = false, storeIdOk = false, tablesOk = false, nameOk = true;
    if (in_.beginObject()) {
      do {
        const QByteArray key = in_.readName().toByteArray();
        in_.expect(':');
        if (key == "format") {
          formatOk = in_.peek() == '"';
          if (formatOk) {
            formatOk = in_.readName() == kStoreExportFormat.toUtf8();
          } else {
            in_.skipValue();
          }
        } else if (key == "storeId") {
          storeIdOk = in_.peek() == '"';
          if (storeIdOk) {
            summary_.storeId = QString::fromUtf8(in_.readName());
          } else {
            in_.skipValue();
          }
        } else if (key == "storeName") {
          const char c = in_.peek();
          if (c == '"') {
            summary_.storeName = QString::fromUtf8(in_.readName());
            nameOk = true;
          } else {
            nameOk = c == 'n';
            summary_.storeName.reset();
            in_.skipValue();
          }
        } else if (key == "exportedAt") {
          summary_.exportedAt.reset();
          if (in_.peek() == '"') {
            if (auto at = parseTimestamp(QString::fromUtf8(in_.readName()))) summary_.exportedAt = *at;
          } else {
            in_.skipValue();
          }
        } else if (key == "tables") {
          if (in_.peek() != '{') notAStoreFileError();
          readTables();
          tablesOk = true;
        } else {
          in_.skipValue();
        }
      } while (in_.moreMembers());
    }
    if (!in_.atEnd()) notAStoreFileError();  // something after the root object
    if (!formatOk || !storeIdOk || !tablesOk || !nameOk) notAStoreFileError();
    return std::move(summary_);
  }

 private:
  // A member name of a row: one shared copy per name, so a big store's rows
  // do not each carry their own.
  QString rowKey() {
    const QByteArrayView k = in_.readName();
    auto it = names_.constFind(QByteArray::fromRawData(k.data(), k.size()));
    if (it == names_.constEnd()) it = names_.insert(k.toByteArray(), QString::fromUtf8(k));
    return *it;
  }

  // A row's value as the database would take it: true and false are 1 and 0.
  QVariant cellValue() {
    QVariant v = in_.readSqlValue();
    if (v.typeId() == QMetaType::Bool) return qlonglong(v.toBool() ? 1 : 0);
    return v;
  }

  RowMap readRow() {
    RowMap row;
    if (!in_.beginObject()) return row;
    do {
      const QString key = rowKey();
      in_.expect(':');
      row.insert(key, cellValue());
    } while (in_.moreMembers());
    return row;
  }

  void readTables() {
    if (!in_.beginObject()) return;
    do {
      const QString table = in_.readKey();
      if (in_.peek() == '[') {
        readTable(table);
      } else {
        in_.skipValue();
      }
    } while (in_.moreMembers());
  }

  void readTable(const QString& table) {
    if (!summary_.rowCounts.contains(table)) summary_.tableOrder.append(table);
    qint64& count = summary_.rowCounts[table];
    const bool rows = sink_ && sink_->wantsRows(table);
    if (sink_) sink_->tableBegins(table);
    if (in_.beginArray()) {
      do {
        if (in_.peek() == '{') {
          ++count;
          if (rows) {
            sink_->row(table, readRow());
          } else {
            in_.skipValue();
          }
        } else {
          in_.skipValue();
        }
      } while (in_.moreItems());
    }
    if (sink_) sink_->tableEnds(table);
  }

  JsonTextReader in_;
  StoreFileRowSink* sink_;
  StoreFileSummary summary_;
  QHash<QByteArray, QString> names_;
};

// Keeps every row in memory: the parsed file of parseStoreExport.
class KeepRows : public StoreFileRowSink {
 public:
  explicit KeepRows(StoreExportFile& file) : file_(file) {}
  void tableBegins(const QString& table) override {
    if (!file_.tables.contains(table)) {
      file_.tableOrder.append(table);
      file_.tables.insert(table, {});
    }
  }
  void row(const QString& table, RowMap&& row) override { file_.tables[table].append(std::move(row)); }

 private:
  StoreExportFile& file_;
};

Result<StoreExportFile> notAStoreFile() {
  return Result<StoreExportFile>::failure(Error::of(StoreFileFormatError::notAStoreFile, kNotAStoreFile));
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

namespace {
std::function<void(const char*, qsizetype)> appendTo(QByteArray& out) {
  return [&out](const char* data, qsizetype size) { out.append(data, size); };
}
}  // namespace

QByteArray encodeStoreExport(const StoreExportMap& map) {
  QByteArray out;
  GzipSink sink(appendTo(out));
  writeMap(map, sink.text(), [&sink] { sink.maybeFlush(); });
  sink.finish();
  return out;
}

QByteArray gzipBytes(const QByteArray& data) {
  QByteArray out;
  GzipSink sink(appendTo(out));
  sink.text() = data;
  sink.finish();
  return out;
}

StoreFileSource storeFileSourceOf(const QByteArray& bytes) {
  auto at = std::make_shared<qsizetype>(0);
  return [bytes, at](char* into, qint64 room) -> qint64 {
    const qint64 n = std::min<qint64>(room, bytes.size() - *at);
    memcpy(into, bytes.constData() + *at, static_cast<size_t>(n));
    *at += n;
    return n;
  };
}

std::optional<QByteArray> gunzipBytes(const QByteArray& data, qint64 maxSize) {
  try {
    const StoreFileSource source = storeFileSourceOf(data);
    InflatedText text(source, maxSize);
    QByteArray out;
    for (QByteArrayView piece = text.next(); !piece.isEmpty(); piece = text.next()) out.append(piece);
    return out;
  } catch (const AppException&) {
    return std::nullopt;
  }
}

StoreFileSummary readStoreFile(const StoreFileSource& source, StoreFileRowSink* sink, qint64 maxText, qint64 maxValue) {
  InflatedText text(source, maxText);
  StoreFileParser parser(text, sink, maxValue);
  return parser.parse();
}

Result<StoreFileSummary> scanStoreFile(const QString& path, qint64 maxText) {
  return guarded([&] {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) throw MessageException(in.errorString());
    return readStoreFile([&in](char* into, qint64 room) { return in.read(into, room); }, nullptr, maxText);
  });
}

QMap<StoreDataPart, qint64> fileCounts(const StoreFileSummary& summary) {
  QMap<StoreDataPart, qint64> counts;
  for (StoreDataPart p : allStoreDataParts()) {
    const qint64 n = summary.rowsOf(storePartMainTable(p));
    if (n > 0) counts.insert(p, n);
  }
  return counts;
}

Result<StoreExportFile> parseStoreExport(const QByteArray& bytes) {
  StoreExportFile file;
  KeepRows keep(file);
  try {
    const StoreFileSummary summary = readStoreFile(storeFileSourceOf(bytes), &keep);
    file.storeId = summary.storeId;
    file.storeName = summary.storeName;
    file.exportedAt = summary.exportedAt;
  } catch (const AppException& e) {
    if (e.kindName() == QLatin1String("storeFileTooLarge"))
      return Result<StoreExportFile>::failure(Error::fromException(e));
    return notAStoreFile();
  }
  return Result<StoreExportFile>::success(std::move(file));
}

Result<StoreExportFile> copyStoreSnapshot(const StoreExportMap& map) {
  try {
    return parseStoreExport(encodeStoreExport(map));
  } catch (...) {
    return Result<StoreExportFile>::failure(Error::fromCurrentException());
  }
}

// ---- StoreFileWriter ----

// The text of a big store is written a cell at a time, several pieces per
// cell; they go straight into a buffer kept at its full size instead of
// through QByteArray's appends, which were most of the writer's time. A slice
// goes to the deflate thread at the end of the row that fills it, as
// encodeStoreExport's rows do, so the slices and the bytes are the same.
class StoreFileWriter::Sink : public storefile::GzipSink {
 public:
  explicit Sink(std::function<void(const char*, qsizetype)> out) : GzipSink(std::move(out)) { open(); }

  void append(char c) {
    room(1)[0] = c;
    ++used_;
  }
  void append(const char* p, qsizetype n) {
    std::memcpy(room(n), p, size_t(n));
    used_ += n;
  }
  void append(const char* s) { append(s, qsizetype(std::strlen(s))); }
  void append(const QByteArray& b) { append(b.constData(), b.size()); }
  // Room for n more bytes at the end; advance() says how many were used.
  char* room(qsizetype n) {
    if (cap_ - used_ < n) grow(n);
    return buf_ + used_;
  }
  void advance(qsizetype n) { used_ += n; }

  void rowEnded() {
    if (used_ < kSlice) return;
    slice_.resize(used_);
    slice_ = exchange(std::move(slice_));
    open();
  }
  void finishText() {
    slice_.resize(used_);
    text().swap(slice_);
    used_ = cap_ = 0;
    buf_ = nullptr;
    finish();
  }

 private:
  static constexpr qsizetype kHeadroom = 1 << 16;

  void open() {
    slice_.resize(std::max(slice_.capacity(), kSlice + kHeadroom));
    buf_ = slice_.data();
    cap_ = slice_.size();
    used_ = 0;
  }
  void grow(qsizetype n) {
    slice_.resize(std::max(cap_ * 2, used_ + n));
    buf_ = slice_.data();
    cap_ = slice_.size();
  }

  QByteArray slice_;  // at its full size; the first used_ bytes are text
  char* buf_ = nullptr;
  qsizetype cap_ = 0;
  qsizetype used_ = 0;
};

StoreFileWriter::StoreFileWriter(std::function<void(const char*, qsizetype)> out)
    : sink_(std::make_unique<Sink>(std::move(out))) {}
StoreFileWriter::~StoreFileWriter() = default;

void StoreFileWriter::header(int schema, const QString& storeId, const std::optional<QString>& storeName,
                             const QString& exportedAt) {
  QByteArray out;
  out.append("{\"format\":");
  writeString(out, kStoreExportFormat);
  out.append(",\"version\":");
  writeInteger(out, kStoreExportVersion);
  out.append(",\"schema\":");
  writeInteger(out, schema);
  out.append(",\"storeId\":");
  writeString(out, storeId);
  out.append(",\"storeName\":");
  if (storeName) {
    writeString(out, *storeName);
  } else {
    out.append("null");
  }
  out.append(",\"exportedAt\":");
  writeString(out, exportedAt);
  out.append(",\"tables\":{");
  sink_->append(out);
}

void StoreFileWriter::beginTable(const QString& name, const QStringList& columns) {
  QByteArray out;
  if (!firstTable_) out.append(',');
  firstTable_ = false;
  writeString(out, name);
  out.append(":[");
  sink_->append(out);
  // Each name with the comma before it, but the first.
  names_.clear();
  for (const QString& c : columns) {
    QByteArray n;
    if (!names_.isEmpty()) n.append(',');
    writeString(n, c);
    n.append(':');
    names_.append(n);
  }
  firstRow_ = true;
}

void StoreFileWriter::beginRow() {
  if (!firstRow_) sink_->append(',');
  firstRow_ = false;
  sink_->append('{');
  column_ = 0;
}

void StoreFileWriter::nextCell() { sink_->append(names_.at(column_++)); }

void StoreFileWriter::nullCell() {
  nextCell();
  sink_->append("null", 4);
}

void StoreFileWriter::integerCell(qint64 v) {
  nextCell();
  constexpr qsizetype kDigits = 20;  // "-9223372036854775808"
  char* at = sink_->room(kDigits);
  sink_->advance(std::to_chars(at, at + kDigits, v).ptr - at);
}

void StoreFileWriter::realCell(double v) {
  nextCell();
  QByteArray text;
  writeValue(text, QVariant(v));
  sink_->append(text);
}

void StoreFileWriter::textCell(const char* utf8, qsizetype size) {
  nextCell();
  // Text that is not valid UTF-8 goes the way QString takes it (replacement
  // characters), as every other writer of this file does.
  if (isAscii(utf8, size) || isValidUtf8(QByteArray::fromRawData(utf8, size))) {
    writeUtf8(*sink_, utf8, size);
  } else {
    QByteArray text;
    writeString(text, QString::fromUtf8(utf8, size));
    sink_->append(text);
  }
}

void StoreFileWriter::blobCell(const char* data, qsizetype size) {
  nextCell();
  QByteArray text;
  writeValue(text, QVariant(QByteArray(data, size)));
  sink_->append(text);
}

void StoreFileWriter::cell(const QVariant& v) {
  nextCell();
  QByteArray text;
  writeValue(text, v);
  sink_->append(text);
}

void StoreFileWriter::endRow() {
  // Columns a row lacks are written as null, as the map's writer does.
  while (column_ < names_.size()) {
    sink_->append(names_.at(column_++));
    sink_->append("null", 4);
  }
  sink_->append('}');
  sink_->rowEnded();
}

void StoreFileWriter::endTable() { sink_->append(']'); }

void StoreFileWriter::finish() {
  sink_->append("}}", 2);
  sink_->finishText();
}

QString storeExportFileName(const QDate& day) {
  return QStringLiteral("store_%1-%2-%3.")
             .arg(day.year())
             .arg(day.month(), 2, 10, QLatin1Char('0'))
             .arg(day.day(), 2, 10, QLatin1Char('0')) +
         kStoreFileExtension;
}

}  // namespace pos
