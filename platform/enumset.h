// Sets over a plain enumeration: bit n of one 32-bit word stands for the
// member of ordinal n, so a set is a value, compares by its bits and can be
// stored as a number. A value type, constexpr throughout; nothing throws.
//
// TSet<E, N> holds the members 0..N-1 (N at most 32, all 32 by default).
// Members outside that range are never held: Include and Exclude ignore them,
// Contains says false and FromBits drops their bits, so an ordinal read from
// a file or computed cannot shift past the word.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace lum::platform {

template <typename E, int N = 32>
class TSet {
 public:
  static_assert(N > 0 && N <= 32, "a set holds at most 32 members");

  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> members) {
    for (E m : members) Include(m);
  }
  static constexpr TSet FromBits(uint32_t bits) {
    TSet s;
    s.FBits = bits & Mask();
    return s;
  }

  constexpr bool Contains(E m) const { return InRange(m) && (FBits & Bit(m)) != 0; }
  constexpr TSet& Include(E m) {
    if (InRange(m)) FBits |= Bit(m);
    return *this;
  }
  constexpr TSet& Exclude(E m) {
    if (InRange(m)) FBits &= ~Bit(m);
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint32_t Bits() const { return FBits; }
  friend constexpr bool operator==(TSet a, TSet b) = default;

 private:
  static constexpr uint32_t Mask() { return N == 32 ? 0xFFFFFFFFu : (1u << N) - 1u; }
  static constexpr bool InRange(E m) {
    return static_cast<long long>(m) >= 0 && static_cast<long long>(m) < N;
  }
  static constexpr uint32_t Bit(E m) { return 1u << static_cast<unsigned>(m); }

  uint32_t FBits = 0;
};

}  // namespace lum::platform
