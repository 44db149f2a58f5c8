#pragma once
// The statistics' table of values per row id, for passes over up to a million
// rows: open addressing in one flat array, no nodes to chase.

#include <QtGlobal>
#include <algorithm>
#include <utility>
#include <vector>

namespace pos {

// Values per row id in one flat table: a million lines land on it at random,
// and a table of nodes costs a cache miss more per line. Value has a `used`
// mark, false in a fresh one.
template <typename Value>
class IdTable {
 public:
  Value& operator[](qint64 id) {
    if ((used_ + 1) * 10 > slots_.size() * 7) grow();
    Slot& s = slotOf(id);
    if (!s.value.used) {
      s = Slot{id, {}};
      s.value.used = true;
      ++used_;
    }
    return s.value;
  }
  const Value* find(qint64 id) const {
    if (slots_.empty()) return nullptr;
    const Slot& s = const_cast<IdTable*>(this)->slotOf(id);
    return s.value.used ? &s.value : nullptr;
  }
  size_t size() const { return used_; }
  // A hint only: the slot an id starts its search at is fetched meanwhile.
  void prefetch(qint64 id) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[start(id)]);
  }
  template <typename Fn>
  void forEach(Fn&& fn) const {
    for (const Slot& s : slots_)
      if (s.value.used) fn(s.id, s.value);
  }

 private:
  struct Slot {
    qint64 id = 0;
    Value value;
  };
  size_t start(qint64 id) const { return size_t((quint64(id) * 0x9E3779B97F4A7C15ull) >> 20) & (slots_.size() - 1); }
  Slot& slotOf(qint64 id) {
    const size_t mask = slots_.size() - 1;
    size_t i = start(id);
    while (slots_[i].value.used && slots_[i].id != id) i = (i + 1) & mask;
    return slots_[i];
  }
  void grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<size_t>(1024, slots_.size() * 2)));
    for (const Slot& s : old)
      if (s.value.used) slotOf(s.id) = s;
  }
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

}  // namespace pos
