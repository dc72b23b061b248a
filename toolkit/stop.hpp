// How a process ends: the error stop of the numerical code (nrerror), the
// run-time stop of the input and output layer, and the quiet stop after a
// reported failure. The final act is replaceable, so that a parallel run can
// end the whole job instead of leaving the other processes waiting.
#pragma once

#include <functional>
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

// Ends the process with the given status. Every ending goes through here: the
// C streams are flushed (a pending non-advancing line included), files being
// written by OutStream::open_replacing are abandoned (their temporaries removed,
// their targets left as they were), and then the process-end hook runs. The
// default hook calls std::exit; a parallel program installs one that aborts the
// whole job. The quiet stop is end_process(0).
using ProcessEnd = std::function<void(int status)>;
void set_process_end(ProcessEnd end);  // an empty function restores the default
[[noreturn]] void end_process(int status);

// " nrerror: <msg>" as one free-format record on standard output,
// "program terminated by nrerror" on the error stream, exit status 1.
[[noreturn]] void nrerror(std::string_view message);

// The run-time stop of the input and output layer: one line on the error
// stream, then end_process(1). The line is `kind` alone, or `kind`, one blank
// and `file` when a file is given, so `kind` is a phrase that reads well before
// a file name. The wordings used by the toolkit:
//   cannot open NAME: <system reason>          (opening for input or output)
//   end of file while reading NAME
//   bad value 'TEXT' while reading NAME        (a value not of its target's kind)
//   syntax error at 'TEXT' while reading NAME  (text out of place in a read)
//   read error on NAME: <system reason>
//   write error on NAME: <system reason>
//   cannot replace NAME: <system reason>       (the final rename of open_replacing)
//   internal write of N characters into a buffer of M
//   bad edit list 'FORMAT': <reason>
[[noreturn]] void runtime_stop(std::string_view kind, std::string_view file = {});

// Sets flush-to-zero and denormals-are-zero for the calling thread.
void set_floating_point_mode();

}  // namespace quorix
