#include <gtest/gtest.h>
#include <QSet>
#include <string>
#include <thread>
#include <atomic>
#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QPromise>
#include <QTemporaryDir>
#include <optional>
#include <QTest>
#include <QThread>

#include "data/platform/app_context.h"
#include "data/platform/channel_registry.h"
#include "data/platform/clock.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "data/result.h"

using namespace pos;

TEST(PreferencesFile, WritesSurviveReloadAndKeep64BitIntegers) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("prefs.json"));
  {
    auto store = FilePreferences::load(path);
    ASSERT_TRUE(store.isSuccess());
    ASSERT_TRUE(store.data()->setInt(QStringLiteral("big"), (qint64(1) << 60) + 7).isSuccess());
    ASSERT_TRUE(store.data()->setString(QStringLiteral("selected_language"), QStringLiteral("fr")).isSuccess());
    ASSERT_TRUE(store.data()->remove(QStringLiteral("missing")).isSuccess());
  }
  auto again = FilePreferences::load(path);
  ASSERT_TRUE(again.isSuccess());
  EXPECT_EQ(again.data()->getInt(QStringLiteral("big")), (qint64(1) << 60) + 7);
  EXPECT_EQ(again.data()->getString(QStringLiteral("selected_language")), QStringLiteral("fr"));
  // A value of another type is not read as the asked one.
  EXPECT_FALSE(again.data()->getBool(QStringLiteral("selected_language")).has_value());
}

// A value written later is read at once, reaches the file while the store
// lives, and what is still waiting when the store goes is written before.
TEST(PreferencesFile, AValueWrittenLaterIsReadAtOnceAndReachesTheFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("prefs.json"));
  const auto inFile = [&](const QString& key) -> std::optional<qint64> {
    auto read = FilePreferences::load(path);
    return read.isSuccess() ? read.data()->getInt(key) : std::nullopt;
  };
  {
    auto store = FilePreferences::load(path);
    ASSERT_TRUE(store.isSuccess());
    store.data()->setValueLater(QStringLiteral("seen"), QJsonValue(qint64(1) << 60));
    EXPECT_EQ(store.data()->getInt(QStringLiteral("seen")), qint64(1) << 60);
    EXPECT_TRUE(QTest::qWaitFor([&] { return inFile(QStringLiteral("seen")) == qint64(1) << 60; }, 20000));
    for (int i = 1; i <= 5; ++i) store.data()->setValueLater(QStringLiteral("seen"), i);
  }
  EXPECT_EQ(inFile(QStringLiteral("seen")), 5);
}

// A key removed later is gone at once and then from the file; set again
// later, the newest of the two is what the file keeps.
TEST(PreferencesFile, AKeyRemovedLaterIsGoneAtOnceAndFromTheFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("prefs.json"));
  const auto inFile = [&](const QString& key) {
    auto read = FilePreferences::load(path);
    return read.isSuccess() && read.data()->contains(key);
  };
  {
    auto store = FilePreferences::load(path);
    ASSERT_TRUE(store.isSuccess());
    ASSERT_TRUE(store.data()->setString(QStringLiteral("carts"), QStringLiteral("[1]")).isSuccess());
    ASSERT_TRUE(store.data()->setString(QStringLiteral("kept"), QStringLiteral("yes")).isSuccess());
    store.data()->removeLater(QStringLiteral("carts"));
    EXPECT_FALSE(store.data()->contains(QStringLiteral("carts")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !inFile(QStringLiteral("carts")); }, 20000));
    EXPECT_TRUE(inFile(QStringLiteral("kept")));
    store.data()->setValueLater(QStringLiteral("carts"), QStringLiteral("[2]"));
    store.data()->removeLater(QStringLiteral("carts"));
    store.data()->setValueLater(QStringLiteral("carts"), QStringLiteral("[3]"));
  }
  auto again = FilePreferences::load(path);
  ASSERT_TRUE(again.isSuccess());
  EXPECT_EQ(again.data()->getString(QStringLiteral("carts")), QStringLiteral("[3]"));
  EXPECT_EQ(again.data()->getString(QStringLiteral("kept")), QStringLiteral("yes"));
}

// The file's writes of both kinds interleaved: an older copy waiting for the
// store's thread never replaces a newer one written meanwhile, in any order.
TEST(PreferencesFile, AnOlderCopyWrittenLaterNeverUndoesANewerWrite) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("prefs.json"));
  constexpr int kRounds = 20;
  {
    auto store = FilePreferences::load(path);
    ASSERT_TRUE(store.isSuccess());
    for (int i = 0; i < kRounds; ++i) {
      store.data()->setValueLater(QStringLiteral("seen"), i);
      ASSERT_TRUE(store.data()->setInt(QStringLiteral("paired %1").arg(i), i).isSuccess());
    }
    ASSERT_TRUE(store.data()->remove(QStringLiteral("paired 0")).isSuccess());
  }
  auto again = FilePreferences::load(path);
  ASSERT_TRUE(again.isSuccess());
  EXPECT_EQ(again.data()->getInt(QStringLiteral("seen")), kRounds - 1);
  EXPECT_FALSE(again.data()->contains(QStringLiteral("paired 0")));
  for (int i = 1; i < kRounds; ++i) EXPECT_EQ(again.data()->getInt(QStringLiteral("paired %1").arg(i)), i) << i;
}

TEST(PreferencesFile, DamagedFileIsMovedAsideAndReported) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("prefs.json"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{not json");
  f.close();
  auto r = FilePreferences::load(path);
  EXPECT_FALSE(r.isSuccess());
  EXPECT_FALSE(QFile::exists(path));
  const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("prefs.json.corrupt-*")});
  ASSERT_EQ(aside.size(), 1);
  QFile kept(dir.filePath(aside.first()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("{not json"));
}

TEST(SecretsFile, IsReadableByOwnerOnly) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("secrets.json"));
  FileSecrets secrets(path);
  ASSERT_TRUE(secrets.write(QStringLiteral("permit"), QByteArray("s3cr3t")).isSuccess());
  EXPECT_EQ(secrets.read(QStringLiteral("permit")), QByteArray("s3cr3t"));
  EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

TEST(ResultType, FailureCarriesTypedError) {
  Result<int> r = [] {
    return guarded(
        []() -> int { throw AppException(QStringLiteral("LocalUserException"), QStringLiteral("lastOwner")); });
  }();
  ASSERT_FALSE(r.isSuccess());
  EXPECT_EQ(r.error().toString(), QStringLiteral("LocalUserException(lastOwner)"));
  EXPECT_FALSE(r.dataOrNone().has_value());
  Result<int> ok = Success(5);
  EXPECT_EQ(ok.data(), 5);
}

TEST(Channels, MissingChannelFailsAndHandlersAnswer) {
  auto& reg = ChannelRegistry::instance();
  EXPECT_FALSE(reg.invoke(QStringLiteral("nobody"), QStringLiteral("x")).isSuccess());
  reg.registerChannel(QStringLiteral("echo"), [](const QString& m, const QVariantMap& a) {
    return Result<QVariant>::success(m + a.value(QStringLiteral("v")).toString());
  });
  auto r = reg.invoke(QStringLiteral("echo"), QStringLiteral("say"), {{QStringLiteral("v"), QStringLiteral("hi")}});
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(r.data().toString(), QStringLiteral("sayhi"));
  reg.unregisterChannel(QStringLiteral("echo"));
}

TEST(RandomSource, UniformStaysInBound) {
  SecureRandom rnd;
  for (int i = 0; i < 1000; ++i) EXPECT_LT(rnd.uniform(1u << 20), 1u << 20);
}

// Small draws come from a pool: draws of every size across many refills
// never repeat and never hand out the wiped (zero) bytes, on two threads.
TEST(RandomSource, PooledDrawsNeverRepeat) {
  auto draw = [](QSet<QByteArray>& seen, int& zeroWords) {
    SecureRandom rnd;
    for (int round = 0; round < 400; ++round)
      for (int size : {8, 1, 16, 64, 7, 65, 32, 3}) {
        const QByteArray b = rnd.bytes(size);
        if (size >= 8) {
          seen.insert(b);
          for (int i = 0; i + 8 <= size; i += 8)
            if (b.mid(i, 8) == QByteArray(8, '\0')) ++zeroWords;
        }
      }
  };
  QSet<QByteArray> a, b;
  int zerosA = 0, zerosB = 0;
  std::thread other([&] { draw(b, zerosB); });
  draw(a, zerosA);
  other.join();
  EXPECT_EQ(a.size(), 400 * 5);
  EXPECT_EQ(b.size(), 400 * 5);
  EXPECT_FALSE(a.intersects(b));
  EXPECT_EQ(zerosA + zerosB, 0);
}

#include <QJsonDocument>
#include "data/row_map.h"

TEST(RowMapType, KeepsOrderAndExact64BitIdsThroughJson) {
  const qint64 id = (qint64(1) << 60) + 12345;
  RowMap row{{QStringLiteral("id"), id},
             {QStringLiteral("name"), QStringLiteral("Cola")},
             {QStringLiteral("note"), QVariant()}};
  row.insert(QStringLiteral("id"), id + 1);
  EXPECT_EQ(row.keys(), (QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("note")}));
  const QByteArray text = QJsonDocument(row.toJson()).toJson(QJsonDocument::Compact);
  const RowMap back = RowMap::fromJson(QJsonDocument::fromJson(text).object());
  EXPECT_EQ(back.value(QStringLiteral("id")).toLongLong(), id + 1);
  EXPECT_EQ(back.value(QStringLiteral("id")).typeId(), QMetaType::LongLong);
  EXPECT_FALSE(back.value(QStringLiteral("note")).isValid());
}

// Lookups compare names by length first, then as memory: names of one
// length that differ anywhere, a name sharing another's text, a prefix, the
// empty name. A row filled by append (after reserve) answers as one filled by
// insert, and insert after append still replaces in place.
TEST(RowMapType, AppendedAndInsertedRowsAnswerTheSameLookups) {
  const QString shared = QStringLiteral("price");
  const QList<std::pair<QString, QVariant>> cells = {
      {QStringLiteral("id"), qlonglong(7)},         {shared, qlonglong(250)},
      {QStringLiteral("stock"), qlonglong(-3)},     {QStringLiteral("pricf"), QStringLiteral("f")},
      {QStringLiteral("xrice"), QStringLiteral("x")}, {QString(), QStringLiteral("empty name")},
      {QStringLiteral("pric"), QVariant()},         {QStringLiteral("name"), QStringLiteral("Cola")}};
  RowMap inserted;
  for (const auto& [k, v] : cells) inserted.insert(k, v);
  RowMap appended;
  appended.reserve(int(cells.size()));
  for (const auto& [k, v] : cells) appended.append(k, v);
  struct Probe {
    QString key;
    bool present;
    QVariant value;
  };
  const QList<Probe> probes = {
      {QStringLiteral("price"), true, qlonglong(250)},  // a different copy of the same text
      {shared, true, qlonglong(250)},                   // the very same text
      {QStringLiteral("pricf"), true, QStringLiteral("f")},
      {QStringLiteral("xrice"), true, QStringLiteral("x")},
      {QStringLiteral("pric"), true, QVariant()},
      {QString(), true, QStringLiteral("empty name")},
      {QStringLiteral("prices"), false, QVariant()},
      {QStringLiteral("Price"), false, QVariant()},
      {QStringLiteral("stock"), true, qlonglong(-3)},
      {QStringLiteral("stocK"), false, QVariant()},
  };
  for (const RowMap* row : {&inserted, &appended}) {
    EXPECT_EQ(row->size(), cells.size());
    for (const Probe& p : probes) {
      SCOPED_TRACE(p.key.toStdString());
      EXPECT_EQ(row->contains(p.key), p.present);
      EXPECT_EQ(row->value(p.key, QStringLiteral("absent")), p.present ? p.value : QVariant(QStringLiteral("absent")));
    }
  }
  EXPECT_EQ(appended, inserted);
  EXPECT_EQ(appended.keys(), inserted.keys());
  // A search that starts at a reader's place finds the same cell from any
  // place, outside the row too: the probes jump back and forth, so it wraps.
  for (int start = -1; start <= int(cells.size()) + 1; ++start) {
    int next = start;
    for (const Probe& p : probes) {
      SCOPED_TRACE(p.key.toStdString() + " from " + std::to_string(start));
      const QVariant* found = appended.find(p.key, next);
      ASSERT_EQ(found != nullptr, p.present);
      if (found) {
        EXPECT_EQ(found, appended.find(p.key)) << "the same cell";
      }
    }
  }
  {
    // An insert from a place replaces in place wherever the key is, and
    // appends a new one.
    RowMap hinted = inserted;
    int next = 5;
    hinted.insert(QStringLiteral("id"), qlonglong(8), next);
    EXPECT_EQ(next, 1);
    hinted.insert(QStringLiteral("name"), QStringLiteral("Tea"), next);
    hinted.insert(QStringLiteral("extra"), qlonglong(1), next);
    QStringList keys = inserted.keys();
    keys << QStringLiteral("extra");
    EXPECT_EQ(hinted.keys(), keys);
    EXPECT_EQ(hinted.value(QStringLiteral("id")), QVariant(qlonglong(8)));
    EXPECT_EQ(hinted.value(QStringLiteral("name")), QVariant(QStringLiteral("Tea")));
    EXPECT_EQ(inserted.value(QStringLiteral("id")), QVariant(qlonglong(7))) << "the copy is its own";
  }
  appended.insert(QStringLiteral("stock"), qlonglong(5));
  EXPECT_EQ(appended.size(), cells.size());
  EXPECT_EQ(appended.value(QStringLiteral("stock")), QVariant(qlonglong(5)));
  EXPECT_EQ(appended.keys(), inserted.keys());
  EXPECT_TRUE(appended.remove(QStringLiteral("pricf")));
  EXPECT_FALSE(appended.contains(QStringLiteral("pricf")));
  EXPECT_EQ(appended.value(QStringLiteral("xrice")), QVariant(QStringLiteral("x")));
}

// A pending request's object goes (a page closed, a service released at exit)
// before the answer comes: its continuation does not run, the chain ends as a
// failure, and nothing aborts. Answers finished on a worker thread and on the
// UI thread itself, before and after the object goes.
TEST(ContinuationContext, AnAnswerAfterItsObjectIsGoneEndsTheChain) {
  struct Case {
    const char* name;
    bool fromWorker;
    bool objectGoes;
  };
  for (const Case& c : {Case{"worker, object kept", true, false}, Case{"worker, object gone", true, true},
                        Case{"UI thread, object kept", false, false}, Case{"UI thread, object gone", false, true}}) {
    SCOPED_TRACE(c.name);
    QPromise<int> promise;
    promise.start();
    auto owner = std::make_unique<QObject>();
    QObject* ownerPtr = owner.get();
    int ranOn = 0;
    QThread* ranIn = nullptr;
    QFuture<int> chained = thenWhileAlive(promise.future(), ownerPtr, [&](int v) {
      ranOn = v;
      ranIn = QThread::currentThread();
      return v + 1;
    });
    bool failed = false;
    QFuture<int> ended = chained.onFailed([&](const ContextGone&) {
      failed = true;
      return -1;
    });
    if (c.objectGoes) owner.reset();
    if (c.fromWorker) {
      std::unique_ptr<QThread> worker(QThread::create([&] {
        promise.addResult(41);
        promise.finish();
      }));
      worker->start();
      worker->wait();
    } else {
      promise.addResult(41);
      promise.finish();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.isFinished(); }, 5000));
    if (c.objectGoes) {
      EXPECT_EQ(ranOn, 0) << "the continuation ran without its object";
      EXPECT_TRUE(failed);
      EXPECT_EQ(ended.result(), -1);
    } else {
      EXPECT_EQ(ranOn, 41);
      EXPECT_EQ(ranIn, QThread::currentThread()) << "the continuation runs on the UI thread";
      EXPECT_EQ(ended.result(), 42);
    }
  }
}

// A service that lives on a worker thread (the LAN host does) gets its
// continuations there, never on the UI thread.
TEST(ContinuationContext, AnObjectOnAWorkerThreadRunsItsContinuationThere) {
  QThread worker;
  worker.start();
  QObject owner;
  owner.moveToThread(&worker);
  QPromise<int> promise;
  promise.start();
  std::atomic<QThread*> ranIn{nullptr};
  QFuture<int> chained = thenWhileAlive(promise.future(), &owner, [&](int v) {
    ranIn = QThread::currentThread();
    return v * 2;
  });
  promise.addResult(21);
  promise.finish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return chained.isFinished(); }, 5000));
  EXPECT_EQ(chained.result(), 42);
  EXPECT_EQ(ranIn.load(), &worker);
  worker.quit();
  worker.wait();
}

