// The basic generator of a sampling process: dSFMT, Mersenne exponent 2203.
#pragma once

#include <cstdint>
#include <memory>

namespace quorix {

class RandomStream {
 public:
  explicit RandomStream(std::uint32_t seed);
  ~RandomStream();
  RandomStream(RandomStream&&) noexcept;
  RandomStream& operator=(RandomStream&&) noexcept;
  RandomStream(const RandomStream&) = delete;
  RandomStream& operator=(const RandomStream&) = delete;

  // Re-initialise in place from a new seed (no allocation).
  void reseed(std::uint32_t seed);
  // Uniform on [0, 1).
  double uniform_co();
  // Uniform on (0, 1].
  double uniform_oc();
  // Uniform on (0, 1).
  double uniform_oo();
  // Uniform 32-bit word.
  std::uint32_t next_u32();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorix
