/*
 * Estimates the bytes of the sampler's main arrays, compares the estimate with the machine's
 * physical memory from sysconf, and formats sizes in GiB. The count is kept as a double, so a
 * product of large extents cannot overflow an integer.
 */
#include "memory_need.hpp"

#include <unistd.h>

#include <cstdio>

namespace quorix {

MemoryNeed& MemoryNeed::add(std::initializer_list<std::int64_t> extents, std::size_t element_bytes,
                            std::int64_t copies) {
  // Copies and extents below 0 count as 0; e.g. {n, n} with n = 1000, 8-byte elements and 3 copies
  // adds 24e6 bytes.
  double elements = static_cast<double>(copies > 0 ? copies : 0);
  for (const std::int64_t n : extents) elements *= static_cast<double>(n > 0 ? n : 0);
  bytes_ += elements * static_cast<double>(element_bytes);
  return *this;
}

MemoryNeed sampler_memory(std::int64_t genes, std::int64_t samples, std::int64_t log_entries) {
  const std::int64_t n = genes;
  MemoryNeed need;
  need.add({samples, n}, sizeof(double))          // DATA_MAT
      .add({n, n}, sizeof(double), 4)             // PERCENT_MAT, BETA_MAT, TRANS_MAT, CBETA_MAT
      .add({log_entries}, sizeof(double))         // LOG_MAX
      .add({n, n}, sizeof(double), 3)             // store_para_mat, c_beta_mat, work_mat
      .add({n, n}, sizeof(std::int32_t), 3)       // store_mat, c_mat, id_mat
      .add({n - 1, n - 1}, sizeof(std::int32_t));  // id_mat_1
  return need;
}

double physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // 0 stands for unknown, and exceeds() then never reports too little memory.
  if (pages <= 0 || page_size <= 0) return 0.0;
  return static_cast<double>(pages) * static_cast<double>(page_size);
}

bool exceeds(const MemoryNeed& need, double memory) { return memory > 0.0 && need.bytes() > memory; }

std::string gibibytes(double bytes) {
  // 1073741824 is 2^30, the bytes in one GiB.
  const double gib = bytes / 1073741824.0;
  char text[32];
  // Far beyond any machine the count stays readable in exponent form.
  std::snprintf(text, sizeof text, gib < 1.0e6 ? "%.1f GiB" : "%.2g GiB", gib);
  return text;
}

}  // namespace quorix
