// Sizes are refused before anything is allocated when the arrays they call for
// cannot fit in the machine's memory: a mistyped size then gets one clear line
// instead of an allocation failure halfway through, or an out-of-memory kill
// after minutes of paging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace quorix {

// The bytes of a set of arrays, summed in floating point so that no product
// of sizes can overflow.
class MemoryNeed {
 public:
  // `copies` arrays of the given extents (an extent below 0 counts as 0) and
  // element size.
  MemoryNeed& add(std::initializer_list<std::int64_t> extents, std::size_t element_bytes, std::int64_t copies = 1);
  double bytes() const { return bytes_; }

 private:
  double bytes_ = 0.0;
};

// What every sampling process holds: the expression data (samples x genes),
// the four result matrices, `log_entries` scores, and the arrays of
// allocate_run_arrays (its vectors aside).
MemoryNeed sampler_memory(std::int64_t genes, std::int64_t samples, std::int64_t log_entries);

// Bytes of physical memory of this machine; 0 when the system cannot tell.
double physical_memory_bytes();

// True when `need` certainly cannot be met: more than `memory` bytes, a known
// (positive) amount.
bool exceeds(const MemoryNeed& need, double memory);

// Bytes in GiB for messages: "2.5 GiB", or "3.7e+10 GiB" far beyond any machine.
std::string gibibytes(double bytes);

}  // namespace quorix
