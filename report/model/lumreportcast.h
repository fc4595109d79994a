// DowncastByType<T>(p): dynamic_cast<T*>(p) for the report model's single
// inheritance classes, remembered per dynamic type.
//
// A dynamic_cast that does not match at once compares class names character
// by character at every level of the class tree it passes. Copying a report
// element assigns its layout, frame, font and text alignment, each through
// such a cast, for every band and memo of every page. The answer depends only
// on the dynamic type of p, so each calling site keeps the last few answers by
// the address of the type's type_info and asks dynamic_cast only for a type it
// has not seen. Not for classes with virtual or multiple bases (the answer is
// rebuilt with static_cast).
#pragma once

#include <cstdint>
#include <type_traits>
#include <typeinfo>

namespace lum::report {

template <class T, class From>
auto DowncastByType(From* p) -> std::conditional_t<std::is_const_v<From>, const T*, T*> {
  using Result = std::conditional_t<std::is_const_v<From>, const T*, T*>;
  static_assert(std::is_base_of_v<std::remove_const_t<From>, T> && std::is_polymorphic_v<From>);
  if (!p) return nullptr;
  struct Entry {
    const std::type_info* type = nullptr;
    bool is = false;
  };
  constexpr unsigned kEntries = 8;
  thread_local Entry cache[kEntries];
  const std::type_info* type = &typeid(*p);
  Entry& e = cache[(reinterpret_cast<std::uintptr_t>(type) >> 4) % kEntries];
  if (e.type != type) {
    e.is = dynamic_cast<Result>(p) != nullptr;
    e.type = type;
  }
  return e.is ? static_cast<Result>(p) : nullptr;
}

}  // namespace lum::report
