// The files of gene records that both programs read: the expression data and
// the start state, one free-format record per column. Every value of a record
// must be written out: an empty field, r* without a value or a slash before
// the last value would leave an element at 0 unnoticed. Each failure is a
// run-time stop naming the file (process/process_end.hpp), before anything is
// sampled or written.
//
// A record takes as many values as the run description's sizes ask for and
// skips the rest of its last line, and the lines after the last record are
// never taken: a file written with decimal commas, or sizes that do not match
// the file, would be read silently wrong. So each read hands back a note that
// names what it left unread, for the caller to write where it sees fit.
#pragma once

#include <optional>
#include <string>

#include "matrix.hpp"
#include "textio/text_input.hpp"

namespace quorix {

// How the run description names the sizes of the records, for the
// diagnostics: GENE_NUMBER and SAMPLE_SIZE, or GENE and SAMPLE.
struct SizeNames {
  std::string genes;
  std::string samples;
};

// One line naming the file and what its read did not take, or nothing when
// the records took every value:
//   FILE: values left unread: N on the last line of gene I[ and M on the last
//   lines of K more genes][, and L non-blank lines after gene G] (SIZES)
// ("column" instead of "gene" for a start-state file). The run goes on.
using UnreadNote = std::optional<std::string>;

// Writes the note, when there is one, as a line on the error stream.
void write_unread_note(const UnreadNote& note);

// A value that is no number stops the run with two lines, the second placing
// it in the file:
//   bad value 'TEXT' while reading FILE      (or syntax error at 'TEXT')
//   FILE: 'TEXT' is on line L, in the record of gene I (SIZES)   (or column J)
// A repeat r*v left unread counts as its r values.
//
// Record i into column i of `data_mat`: the samples of gene i.
//   missing value for gene I (WHAT) while reading FILE
//   end of file while reading gene I of FILE (GENES = G, SAMPLES = S)
[[nodiscard]] UnreadNote read_expression_data(const std::string& file, Matrix<double>& data_mat,
                                              const SizeNames& sizes);

// Refuses a data matrix with a gene that is 0 in every sample: its regression
// on the others has nothing to fit and the chain would end in the numerical
// stop, with no gene named.
//   gene I of FILE is 0 in every sample: a gene expressed in no sample cannot be sampled
void refuse_unexpressed_genes(const std::string& file, const Matrix<double>& data_mat);

// Record j into column j of `b`: the coefficients of gene j's regression.
//   missing value in column J (WHAT) while reading FILE
//   end of file while reading column J of FILE (GENES = G)
[[nodiscard]] UnreadNote read_start_coefficients(const std::string& file, Matrix<double>& b, const SizeNames& sizes);
// The same from a file the caller opened, and keeps open for as long as it
// wants the file it read to stay the one it read.
[[nodiscard]] UnreadNote read_start_coefficients(textio::InStream& in, Matrix<double>& b, const SizeNames& sizes);

// Record j into column j of `t`: the links into gene j. Every entry must be
// one the sampler can take over (is_start_link_value), quoted as written:
//   missing value in column J (WHAT) while reading FILE
//   end of file while reading column J of FILE (GENES = G)
//   diagonal entry (I, I) = 'TEXT' of a start structure must truncate to 0 while reading FILE
//   entry (I, J) = 'TEXT' of a start structure must truncate to 0 or 1 while reading FILE
[[nodiscard]] UnreadNote read_start_structure(const std::string& file, Matrix<double>& t, const SizeNames& sizes);
[[nodiscard]] UnreadNote read_start_structure(textio::InStream& in, Matrix<double>& t, const SizeNames& sizes);

// Whether a start T entry truncates toward zero to 0 or 1, and to 0 on the
// diagonal. Any other value gives impossible link counts or an integer beyond
// its range, and a link of a gene to itself fails every structure test, so
// the chain could never add a link. A NaN is refused.
bool is_start_link_value(double x, bool on_diagonal);

}  // namespace quorix
