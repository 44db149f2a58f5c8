#include "data/platform/clock.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace pos {

QDateTime Clock::nowLocal() const {
  const qint64 us = nowMicros();
  qint64 ms = us / 1000;
  if (us % 1000 < 0) --ms;
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

qint64 Clock::nowMillis() const {
  const qint64 us = nowMicros();
  qint64 ms = us / 1000;
  if (us % 1000 < 0) --ms;
  return ms;
}

qint64 SystemClock::nowMicros() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QByteArray RandomSource::bytes(int n) {
  QByteArray out(n, '\0');
  fill(reinterpret_cast<unsigned char*>(out.data()), static_cast<std::size_t>(n));
  return out;
}

std::uint64_t RandomSource::uniform(std::uint64_t bound) {
  if (bound == 0) return 0;
  // Rejection sampling keeps the draw uniform.
  const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % bound);
  for (;;) {
    std::uint64_t v = 0;
    fill(reinterpret_cast<unsigned char*>(&v), sizeof v);
    if (v < limit) return v % bound;
  }
}

void SecureRandom::fill(unsigned char* out, std::size_t n) {
  if (n == 0) return;
  // Small draws (a row key takes 8 bytes, one per row of a big import) come
  // from a pool of this thread refilled 512 bytes at a time: one call into
  // OpenSSL's locked generator instead of one per key. Each byte is handed
  // out once and wiped. (The program never forks without exec, so no two
  // processes share a pool.)
  constexpr std::size_t kPool = 512;
  if (n <= 64) {
    thread_local unsigned char pool[kPool];
    thread_local std::size_t left = 0;
    if (left < n) {
      if (RAND_bytes(pool, static_cast<int>(kPool)) != 1) throw std::runtime_error("secure random source failed");
      left = kPool;
    }
    unsigned char* from = pool + (kPool - left);
    std::memcpy(out, from, n);
    OPENSSL_cleanse(from, n);
    left -= n;
    return;
  }
  if (RAND_bytes(out, static_cast<int>(n)) != 1) throw std::runtime_error("secure random source failed");
}

namespace {
std::shared_ptr<Clock>& clockSlot() {
  static std::shared_ptr<Clock> c = std::make_shared<SystemClock>();
  return c;
}
std::shared_ptr<RandomSource>& randomSlot() {
  static std::shared_ptr<RandomSource> r = std::make_shared<SecureRandom>();
  return r;
}
}  // namespace

Clock& appClock() { return *clockSlot(); }
void setAppClock(std::shared_ptr<Clock> clock) {
  clockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}
RandomSource& appRandom() { return *randomSlot(); }
void setAppRandom(std::shared_ptr<RandomSource> random) {
  randomSlot() = random ? std::move(random) : std::make_shared<SecureRandom>();
}

}  // namespace pos
