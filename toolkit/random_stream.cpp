/*
 * Wraps a dSFMT generator behind a heap-held, 16-byte-aligned state: the constructor allocates it
 * and seeds it, and each draw hands it to the matching library call. A moved-from stream holds no
 * state, so it must not draw or reseed.
 */
#include "random_stream.hpp"

// Set before the header is included, so the library's state size and its functions match this
// exponent.
#define DSFMT_MEXP 2203
#include <dSFMT.h>

namespace quorix {

// The library may use aligned 128-bit loads on the state.
struct alignas(16) RandomStream::State {
  dsfmt_t dsfmt;
};

RandomStream::RandomStream(std::uint32_t seed) : state_(std::make_unique<State>()) { reseed(seed); }
RandomStream::~RandomStream() = default;
RandomStream::RandomStream(RandomStream&&) noexcept = default;
RandomStream& RandomStream::operator=(RandomStream&&) noexcept = default;

void RandomStream::reseed(std::uint32_t seed) { dsfmt_init_gen_rand(&state_->dsfmt, seed); }
double RandomStream::uniform_co() { return dsfmt_genrand_close_open(&state_->dsfmt); }
double RandomStream::uniform_oc() { return dsfmt_genrand_open_close(&state_->dsfmt); }
double RandomStream::uniform_oo() { return dsfmt_genrand_open_open(&state_->dsfmt); }
std::uint32_t RandomStream::next_u32() { return dsfmt_genrand_uint32(&state_->dsfmt); }

}  // namespace quorix
