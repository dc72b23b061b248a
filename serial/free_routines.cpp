#include "free_routines.hpp"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "densities.hpp"
#include "textio/textio.hpp"

namespace quorix::serial::free_routines {

namespace {

// One line per column, each value with the non-advancing edit list `format`.
template <typename T>
void print_columns(std::span<const T> a, int rows, int cols, std::string_view format) {
  auto& out = textio::OutStream::standard_output();
  for (int i = 1; i <= cols; ++i) {
    for (int k = 1; k <= rows; ++k) {
      const std::size_t index = static_cast<std::size_t>(k - 1) + static_cast<std::size_t>(i - 1) * rows;
      assert(index < a.size());
      out.edit(format, {a[index]});
    }
    out.write_free({std::string_view("")});  // ends the line
  }
}

}  // namespace

void print_mat(std::span<const int> a, int rows, int cols) {
  print_columns<int>(a, rows, cols, "(I2,$)");
}

void print_mat_f(std::span<const double> a, int rows, int cols) {
  print_columns<double>(a, rows, cols, "(F5.2,$)");
}

double dgamma(double x) { return quorix::dgamma(x); }

double prob_gamma(double x, double a, double b) {
  // Single precision of the Gamma value is this variant's own; above the float
  // range it becomes infinite and the density 0.
  const double g = static_cast<double>(static_cast<float>(quorix::dgamma(a)));
  const double p = std::pow(x, a - 1.0) * std::exp(-(x / b));
  return p / g;
}

}  // namespace quorix::serial::free_routines
