// The error stop of the numerical code (nrerror) with its one table of
// messages, and the floating-point mode of the programs. How a process ends
// after any stop is the process library's (process/process_end.hpp).
#pragma once

#include <string_view>

namespace quorix {

// Every message nrerror can be given, in one table.
namespace msg {
inline constexpr std::string_view randseed = "randseed : vslnewstream";
inline constexpr std::string_view randperm = "randperm : virnguniform";
inline constexpr std::string_view gamrnd = "gamrnd : vdrnggamma";
inline constexpr std::string_view mvnrnd_dpotrf = "mvnrnd : dpotrf";
inline constexpr std::string_view mvnrnd_draw = "mvnrnd : vdrnggaussianmv";
inline constexpr std::string_view gaussian = "gaussian : vdrnggaussian";
inline constexpr std::string_view binornd = "binornd : virngbinomial";
inline constexpr std::string_view invspd_dpotrf = "invspd : dpotrf";
inline constexpr std::string_view invspd_dpotrs = "invspd : dpotrs";
inline constexpr std::string_view invsym_dsytrf = "invsym : dsytrf";
inline constexpr std::string_view invsym_dsytrs = "invsym : dsytrs";
inline constexpr std::string_view det_selector = "det : input 0 or 1";
inline constexpr std::string_view det_dgetrf = "det : dgetrf";
inline constexpr std::string_view ddet_dgetrf = "ddet : dgetrf";
inline constexpr std::string_view dinv_dgetrf = "dinv : dgetrf";
inline constexpr std::string_view dinv_dgetri = "dinv : dgetri";
inline constexpr std::string_view prob_norm_dpotrf = "prob_norm : dpotrf";
inline constexpr std::string_view prob_norm_dpotrs = "prob_norm : dpotrs";
inline constexpr std::string_view mcmc_data_mat = "mcmc : data_mat.";
inline constexpr std::string_view mcmc_percent_mat = "mcmc : percent_mat.";
inline constexpr std::string_view mcmc_beta_mat = "mcmc : beta_mat.";
// A gene update whose draw is not a finite number (for instance a gene fitted
// exactly, r'r = 0) stops instead of carrying NaN into the results.
inline constexpr std::string_view gene_update_precision = "gene update : precision is not a positive finite number";
inline constexpr std::string_view gene_update_coefficient = "gene update : coefficient is not finite";
// Refusals of an order below 1, or of an argument whose shape does not match
// the order, before anything is handed to BLAS or LAPACK.
inline constexpr std::string_view mvnrnd_order = "mvnrnd : order";
inline constexpr std::string_view invspd_order = "invspd : order";
inline constexpr std::string_view invsym_order = "invsym : order";
inline constexpr std::string_view det_order = "det : order";
inline constexpr std::string_view ddet_order = "ddet : order";
inline constexpr std::string_view lddet1_order = "lddet1 : order";
inline constexpr std::string_view dinv_order = "dinv : order";
inline constexpr std::string_view matmul_l_order = "matmul_l : order";
inline constexpr std::string_view matmul_b_order = "matmul_b : order";
inline constexpr std::string_view prob_norm1_order = "prob_norm1 : order";
inline constexpr std::string_view prob_norm_order = "prob_norm : order";
}  // namespace msg

// " nrerror: <msg>" as one free-format record on standard output; on the
// error stream "nrerror: <msg>" and "program terminated by nrerror"; exit
// status 1.
[[noreturn]] void nrerror(std::string_view message);

// Sets flush-to-zero and denormals-are-zero for the calling thread.
void set_floating_point_mode();

}  // namespace quorix
