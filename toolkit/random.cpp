#include "random.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "lapack.hpp"
#include "stop.hpp"

namespace quorix {

namespace rng {

namespace {

// Standard normal values by Box-Muller, second form: one uniform pair gives
// sqrt(-2 ln u1) sin(2 pi u2) and then sqrt(-2 ln u1) cos(2 pi u2).
class NormalPairs {
 public:
  explicit NormalPairs(RandomStream& s) : s_(s) {}
  double next() {
    if (has_pending_) {
      has_pending_ = false;
      return pending_;
    }
    const double radius = std::sqrt(-2.0 * std::log(s_.uniform_oc()));
    const double angle = 2.0 * std::numbers::pi * s_.uniform_co();
    pending_ = radius * std::cos(angle);
    has_pending_ = true;
    return radius * std::sin(angle);
  }

 private:
  RandomStream& s_;
  double pending_ = 0.0;
  bool has_pending_ = false;
};

// The 32-bit words of the stream as a standard uniform random bit generator.
struct WordSource {
  using result_type = std::uint32_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
  result_type operator()() { return s.next_u32(); }
  RandomStream& s;
};

// Marsaglia and Tsang's squeeze and rejection for a shape of at least 1.
double standard_gamma_at_least_one(RandomStream& s, NormalPairs& normal, double a) {
  const double d = a - 1.0 / 3.0;
  const double c = 1.0 / std::sqrt(9.0 * d);
  for (;;) {
    const double x = normal.next();
    double v = 1.0 + c * x;
    if (v <= 0.0) continue;
    v = v * v * v;
    const double u = s.uniform_oo();
    const double x2 = x * x;
    if (u < 1.0 - 0.0331 * x2 * x2) return d * v;
    if (std::log(u) < 0.5 * x2 + d * (1.0 - v + std::log(v))) return d * v;
  }
}

}  // namespace

int uniform_int(RandomStream& s, int lo, int hi, int& out) {
  if (hi <= lo) return bad_argument;
  const std::uint64_t range = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo);
  // Words at or above the largest multiple of the range would favour the low values.
  const std::uint64_t words = std::uint64_t{1} << 32;
  const std::uint64_t limit = words - words % range;
  std::uint64_t w;
  do {
    w = s.next_u32();
  } while (w >= limit);
  out = static_cast<int>(lo + static_cast<std::int64_t>(w % range));
  return ok;
}

int gamma(RandomStream& s, double a, double b, double& out) {
  if (!std::isfinite(a) || !std::isfinite(b) || a <= 0.0 || b <= 0.0) return bad_argument;
  NormalPairs normal(s);
  if (a >= 1.0) {
    out = standard_gamma_at_least_one(s, normal, a) * b;
  } else {
    // A shape below 1 borrows from shape a + 1: X = Y U^(1/a).
    const double y = standard_gamma_at_least_one(s, normal, a + 1.0);
    out = y * std::pow(s.uniform_oo(), 1.0 / a) * b;
  }
  return ok;
}

int normals(RandomStream& s, double mu, double sigma, std::span<double> out) {
  if (!std::isfinite(mu) || !std::isfinite(sigma) || sigma <= 0.0) return bad_argument;
  NormalPairs normal(s);
  for (double& x : out) x = mu + sigma * normal.next();
  return ok;
}

int binomial(RandomStream& s, int ntrial, double p, int& out) {
  if (ntrial < 0 || !(p >= 0.0 && p <= 1.0)) return bad_argument;
  if (ntrial == 1) {
    out = s.uniform_co() < p ? 1 : 0;
  } else if (ntrial == 0 || p == 0.0) {
    out = 0;
  } else if (p == 1.0) {
    out = ntrial;
  } else {
    WordSource words{s};
    out = std::binomial_distribution<int>(ntrial, p)(words);
  }
  return ok;
}

}  // namespace rng

namespace {

RandomStream& stream_or_stop(QuorixState& g, std::string_view message) {
  if (!g.stream) {
    g.status = rng::no_stream;
    nrerror(message);
  }
  return *g.stream;
}

// Keeps the status of a draw; a refused draw stops with the routine's message.
void keep_status_or_stop(QuorixState& g, int status, std::string_view message) {
  g.status = status;
  if (status != rng::ok) nrerror(message);
}

}  // namespace

void randseed(QuorixState& g, std::int32_t seed) {
  // dSFMT initialisation cannot fail; the old stream's storage is reused.
  const auto word = static_cast<std::uint32_t>(seed);
  if (g.stream) {
    g.stream->reseed(word);
  } else {
    g.stream.emplace(word);
  }
  g.status = rng::ok;
}

void randperm(QuorixState& g, Vec<int>& p) {
  // A single gene takes no draw, and so needs no stream.
  RandomStream* s = g.nn > 1 ? &stream_or_stop(g, msg::randperm) : nullptr;
  randperm(g, p, [s](int lo, int hi, int& out) { return rng::uniform_int(*s, lo, hi, out); });
}

void randperm(QuorixState& g, Vec<int>& p, const UniformIntDraw& draw) {
  const int n = g.nn;
  if (p.size() != std::max(n, 0)) p = Vec<int>(n);
  for (int i = 1; i <= n; ++i) p(i) = i;
  // K comes from the whole of 1..n at every j, not from 1..j.
  for (int j = n; j >= 2; --j) {
    int k = 0;
    g.status = draw(1, n + 1, k);
    if (g.status == rng::ok && (k < 1 || k > n)) g.status = rng::bad_argument;
    if (g.status != rng::ok) break;
    std::swap(p(j), p(k));
  }
  if (g.status != rng::ok) nrerror(msg::randperm);
}

double gamrnd(QuorixState& g, double a, double b) {
  RandomStream& s = stream_or_stop(g, msg::gamrnd);
  double x = 0.0;
  keep_status_or_stop(g, rng::gamma(s, a, b, x), msg::gamrnd);
  return x;
}

void mvnrnd(QuorixState& g, const Vec<double>& mu, Matrix<double>& S, Vec<double>& r) {
  const int n = g.nn_1;
  if (n < 1 || mu.size() != n || S.rows() != n || S.cols() != n) nrerror(msg::mvnrnd_order);
  int info = 0;
  dpotrf_("U", &n, S.data(), &n, &info, 1);
  if (info != 0) nrerror(msg::mvnrnd_dpotrf);

  if (r.size() != n) r = Vec<double>(n);
  // z goes into r first; r = mu + U'z is then formed from the last row up,
  // so that every z(k) it needs (k <= i) is still in place.
  standard_normals(g, r.span());
  for (int i = n; i >= 1; --i) {
    double sum = 0.0;
    for (int k = 1; k <= i; ++k) sum += S(k, i) * r(k);
    r(i) = mu(i) + sum;
  }
}

void gaussian(QuorixState& g, double mu, double sigma, Vec<double>& r) {
  const int n = std::max(g.nadj, 0);
  RandomStream& s = stream_or_stop(g, msg::gaussian);
  if (r.size() < n) r = Vec<double>(n);
  keep_status_or_stop(g, rng::normals(s, mu, sigma, r.span().first(static_cast<std::size_t>(n))), msg::gaussian);
}

int binornd(QuorixState& g, int ntrial, double p) {
  RandomStream& s = stream_or_stop(g, msg::binornd);
  int x = 0;
  keep_status_or_stop(g, rng::binomial(s, ntrial, p, x), msg::binornd);
  return x;
}

void standard_normals(QuorixState& g, std::span<double> z) {
  RandomStream& s = stream_or_stop(g, msg::mvnrnd_draw);
  keep_status_or_stop(g, rng::normals(s, 0.0, 1.0, z), msg::mvnrnd_draw);
}

std::int32_t clock_seed(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(now.time_since_epoch()).count();
  const auto seconds = ((us / 1'000'000) % 214'748 + 214'748) % 214'748;
  const auto micros = ((us % 1'000'000) + 1'000'000) % 1'000'000;
  return static_cast<std::int32_t>(seconds * 10'000 + micros / 100);
}

}  // namespace quorix
