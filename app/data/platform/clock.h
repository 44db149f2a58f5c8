#pragma once
// Time and randomness are reached through these interfaces so tests can fix them.

#include <QByteArray>
#include <QDateTime>
#include <cstdint>
#include <memory>

namespace pos {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since the Unix epoch.
  virtual qint64 nowMicros() const = 0;
  QDateTime nowLocal() const;
  qint64 nowMillis() const;
};

class SystemClock : public Clock {
 public:
  qint64 nowMicros() const override;
};

// A clock that stands where tests put it.
class FixedClock : public Clock {
 public:
  explicit FixedClock(qint64 micros = 0) : micros_(micros) {}
  qint64 nowMicros() const override { return micros_; }
  void setMicros(qint64 m) { micros_ = m; }
  void setLocal(const QDateTime& t) { micros_ = t.toMSecsSinceEpoch() * 1000; }
  void advanceMillis(qint64 ms) { micros_ += ms * 1000; }

 private:
  qint64 micros_;
};

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(unsigned char* out, std::size_t n) = 0;
  QByteArray bytes(int n);
  // Uniform in [0, bound) for bound > 0.
  std::uint64_t uniform(std::uint64_t bound);
};

// Cryptographically secure bytes from OpenSSL.
class SecureRandom : public RandomSource {
 public:
  void fill(unsigned char* out, std::size_t n) override;
};

// Process-wide clock and random source; tests may replace them.
Clock& appClock();
void setAppClock(std::shared_ptr<Clock> clock);  // nullptr restores the system clock
RandomSource& appRandom();
void setAppRandom(std::shared_ptr<RandomSource> random);

}  // namespace pos
