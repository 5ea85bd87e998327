// SPDX-License-Identifier: MIT
// Long mangled C++ names: templates over templates, a namespace, overloads.
namespace firmware_support_library {
template <typename First, typename Second, typename Third>
struct configuration_triple {
  First first;
  Second second;
  Third third;
};

template <typename T>
__attribute__((noinline)) int weigh(const T& value) {
  // The result depends on the type's size as well as on first, so each instantiation has a
  // constant of its own.
  return static_cast<int>(sizeof value) + static_cast<int>(value.first);
}

__attribute__((noinline)) int weigh(int a, long b) { return a + static_cast<int>(b); }
}  // namespace firmware_support_library

using namespace firmware_support_library;
using inner = configuration_triple<int, configuration_triple<char, short, long>, configuration_triple<long, long, char>>;
using outer = configuration_triple<long, inner, configuration_triple<inner, inner, inner>>;

extern "C" void entry() {
  inner a{};
  outer b{};
  // The volatile r makes the sum an observable result. The call with two arguments can only mean
  // the plain overload, since the template takes one.
  volatile int r = weigh(a) + weigh(b) + weigh(1, 2L);
  (void)r;
  for (;;) {
  }
}
