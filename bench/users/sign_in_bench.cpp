// A local password sign-in (goal: one PBKDF2 of 60 000 iterations and nothing
// else heavy) beside OpenSSL's raw PBKDF2-HMAC-SHA-256 with the same
// parameters: 16-byte salt, 60 000 iterations, 32-byte key.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include "data/db/app_database.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "support/bench_main.h"
#include "users/local_user_repository.h"
#include "users/owner_permit.h"
#include "users/session_controller.h"
#include "users/session_store.h"
#include "users/store_profile_repository.h"

namespace {

// Turns this thread's event loop while waiting instead of blocking on the future, so work that is
// delivered back to this thread can still run.
template <typename T>
T await(QFuture<T> f) {
  while (!f.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  return f.result();
}

// Password and salt are the same in each iteration, so the timings differ only by the machine.
void RawPbkdf2(benchmark::State& state) {
  const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const char password[] = "Owner123";
  unsigned char key[32];
  for (auto _ : state) {
    // The minus one leaves out the string's closing zero byte: 8 bytes of password from an array
    // of 9.
    PKCS5_PBKDF2_HMAC(password, sizeof password - 1, salt, sizeof salt, 60000, EVP_sha256(), sizeof key, key);
    // Makes the derived key count as used, or the optimizer could drop work whose result nobody
    // reads.
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(RawPbkdf2)->Unit(benchmark::kMillisecond);

// Opening the database and creating the owner happen before the loop, so their cost stays out of
// the figure.
void SignInWithPassword(benchmark::State& state) {
  // Declared before the database, so it is destroyed after it: the files are removed only once the
  // database object is gone.
  QTemporaryDir dir;
  pos::AppDatabase db;
  if (db.openAt(dir.filePath(QStringLiteral("app_database.db"))).isFailure()) {
    state.SkipWithError("database did not open");
    return;
  }
  auto prefs = std::make_shared<pos::InMemoryPreferences>();
  auto store = std::make_shared<pos::SessionStore>(prefs);
  (void)store->saveStore(pos::AppMode::standalone, QStringLiteral("store-bench"));
  auto users = std::make_shared<pos::LocalUserRepository>(db, store);
  auto profiles = std::make_shared<pos::UserRepository>(db);
  auto permits = std::make_shared<pos::OwnerPermitStore>(std::make_shared<pos::InMemorySecrets>());
  // Waited for here, so creation has finished before the first sign-in. The store id matches the
  // one saved above.
  await(users->createUser(QStringLiteral("Owner"), QStringLiteral("Owner123"), pos::LocalUserRole::owner,
                          QStringLiteral("store-bench"), QStringLiteral("owner")));
  pos::SessionController session(db, std::make_shared<pos::SyncedClock>(), store, users, profiles, permits);
  session.restore();
  for (auto _ : state) {
    auto r = await(session.signInWithPassword(QStringLiteral("owner"), QStringLiteral("Owner123")));
    if (r.isFailure()) state.SkipWithError("sign-in failed");
    // Signing out is kept off the clock; it lets the next iteration sign in again rather than find
    // the session already open.
    state.PauseTiming();
    (void)session.logout();
    state.ResumeTiming();
  }
}
BENCHMARK(SignInWithPassword)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
