/*
 * Reads the gene-record files through textio::InStream, one record per matrix column, and turns
 * every read failure into a run-time stop naming the file. A RecordReader is made per file and
 * takes read(i, ...) for records 1, 2, ... in ascending order, then finish() once; its counters
 * carry what each record left unread between those calls. finish() consumes the rest of the stream
 * and builds the single note the caller gets back. The start-structure reader also keeps each
 * value's text as written, so a refused entry is quoted back verbatim. The overloads taking a file
 * name open the stream and hand it to the stream overloads.
 */
#include "input_files.hpp"

#include <algorithm>
#include <vector>

#include "process/process_end.hpp"
#include "textio/number_format.hpp"
#include "textio/text_input.hpp"
#include "textio/value_syntax.hpp"

namespace quorix {

namespace {

using textio::counted;
using textio::ReadError;
using textio::ReadOptions;
using textio::ReadStatus;

// Reads the records of one file in order and keeps count of what they leave.
class RecordReader {
 public:
  // `kind` names a record ("gene", "column"), `preposition` leads it in the
  // missing-value line ("for", "in"); `sizes` are the sizes that shaped the
  // records, as "(GENE_NUMBER = 12, SAMPLE_SIZE = 40)".
  RecordReader(textio::InStream& in, std::string kind, std::string preposition, std::string sizes)
      : in_(in),
        kind_(std::move(kind)),
        preposition_(std::move(preposition)),
        sizes_(std::move(sizes)) {}

  // Record `index` into `values`; a failure stops the run.
  void read(int index, std::span<double> values, std::vector<std::string>* written = nullptr) {
    // rest receives what the record's last line held beyond the values taken, and copies_left the
    // repeats of a trailing r*v not yet used; both feed the unread count below.
    std::string rest;
    long copies_left = 0;
    const ReadStatus status =
        in_.try_read(std::vector<textio::Target>{values}, ReadOptions{true, written, &rest, &copies_left});
    const std::string record = kind_ + " " + std::to_string(index);
    // Missing value and end of file are checked before the general failure so that each gets its
    // own message; any other error falls to the third test.
    if (status.error == ReadError::missing_value)
      process::runtime_stop("missing value " + preposition_ + " " + record + " (" + status.detail + ") while reading",
                            in_.name());
    if (status.error == ReadError::end_of_file)
      process::runtime_stop("end of file while reading " + record + " of " + in_.name() + " " + sizes_);
    if (!status)
      process::runtime_stop(textio::stop_phrase(status), in_.name(),
                            in_.name() + ": '" + status.detail + "' is on line " + std::to_string(status.line) +
                                ", in the record of " + record + " " + sizes_);
    // Set on every successful record, so after the loop it is the highest index read, named in
    // finish() for trailing lines.
    last_record_ = index;
    // Example: two repeats left over plus three further values on the line give n = 5. Only the
    // first record that leaves values is named with its own count; later ones are folded into a
    // record count and a total.
    if (const long n = copies_left + textio::values_on(rest); n > 0) {
      if (first_record_ == 0) {
        first_record_ = index;
        first_count_ = n;
      } else {
        ++other_records_;
        other_count_ += n;
      }
    }
  }

  // Reads the lines after the last record; the note of what was left.
  UnreadNote finish() {
    // Reads to the end of the stream; lines of only spaces and tabs are not counted.
    long lines_after = 0;
    while (const auto line = in_.next_line())
      if (line->find_first_not_of(" \t") != std::string::npos) ++lines_after;
    // Nothing left in any record and no non-blank trailing line: no note.
    if (first_record_ == 0 && lines_after == 0) return std::nullopt;

    std::string note = in_.name() + ": values left unread: ";
    if (first_record_ != 0) {
      note += std::to_string(first_count_) + " on the last line of " + kind_ + " " + std::to_string(first_record_);
      if (other_records_ > 0)
        note += " and " + std::to_string(other_count_) + " on the last lines of " +
                counted(other_records_, "more " + kind_);
      if (lines_after > 0) note += ", and ";
    }
    if (lines_after > 0)
      note += counted(lines_after, "non-blank line") + " after " + kind_ + " " + std::to_string(last_record_);
    return note + " " + sizes_;
  }

  const std::string& name() const { return in_.name(); }

 private:
  textio::InStream& in_;
  std::string kind_;
  std::string preposition_;
  std::string sizes_;
  int last_record_ = 0;
  int first_record_ = 0;  // the first record whose last line held values left unread
  // Number of values left by first_record_.
  long first_count_ = 0;
  long other_records_ = 0;  // the records after it that left values too
  // Total values left by those other records.
  long other_count_ = 0;
};

std::string size(const std::string& name, int value) { return name + " = " + std::to_string(value); }

// A start-state record holds one value per gene, so only the gene count is named as its size.
RecordReader start_state_reader(textio::InStream& in, int genes, const SizeNames& sizes) {
  return RecordReader(in, "column", "in", "(" + size(sizes.genes, genes) + ")");
}

// Formats an entry position as "(i, j)" for the refusal messages.
std::string entry(int i, int j) { return "(" + std::to_string(i) + ", " + std::to_string(j) + ")"; }

}  // namespace

void write_unread_note(const UnreadNote& note) {
  if (note) process::write_error_line(*note);
}

UnreadNote read_expression_data(const std::string& file, Matrix<double>& data_mat, const SizeNames& sizes) {
  textio::InStream in = textio::InStream::open(file);
  RecordReader records(in, "gene", "for",
                       "(" + size(sizes.genes, data_mat.cols()) + ", " + size(sizes.samples, data_mat.rows()) + ")");
  // Records fill columns 1..cols in order; a stop inside read() ends the run before finish() is
  // reached.
  for (int i = 1; i <= data_mat.cols(); ++i) records.read(i, data_mat.column(i));
  return records.finish();
}

void refuse_unexpressed_genes(const std::string& file, const Matrix<double>& data_mat) {
  for (int i = 1; i <= data_mat.cols(); ++i) {
    bool expressed = false;
    // Stops at the first non-zero sample; a NaN compares unequal to 0 and so counts as expressed.
    for (int s = 1; s <= data_mat.rows() && !expressed; ++s) expressed = data_mat(s, i) != 0.0;
    if (!expressed)
      process::runtime_stop("gene " + std::to_string(i) + " of " + file +
                            " is 0 in every sample: a gene expressed in no sample cannot be sampled");
  }
}

UnreadNote read_start_coefficients(const std::string& file, Matrix<double>& b, const SizeNames& sizes) {
  textio::InStream in = textio::InStream::open(file);
  // The stream lives only for this call.
  return read_start_coefficients(in, b, sizes);
}

UnreadNote read_start_coefficients(textio::InStream& in, Matrix<double>& b, const SizeNames& sizes) {
  RecordReader records = start_state_reader(in, b.cols(), sizes);
  for (int j = 1; j <= b.cols(); ++j) records.read(j, b.column(j));
  return records.finish();
}

UnreadNote read_start_structure(const std::string& file, Matrix<double>& t, const SizeNames& sizes) {
  textio::InStream in = textio::InStream::open(file);
  return read_start_structure(in, t, sizes);
}

UnreadNote read_start_structure(textio::InStream& in, Matrix<double>& t, const SizeNames& sizes) {
  RecordReader records = start_state_reader(in, t.cols(), sizes);
  // Each read refills this with the text of that record's values, row i at index i - 1.
  std::vector<std::string> written;
  for (int j = 1; j <= t.cols(); ++j) {
    records.read(j, t.column(j), &written);
    for (int i = 1; i <= t.rows(); ++i) {
      // Each column is checked right after it is read, so the first bad entry stops the run before
      // later columns are read.
      if (is_start_link_value(t(i, j), i == j)) continue;
      const std::string value = entry(i, j) + " = '" + textio::shown(written[static_cast<std::size_t>(i - 1)]) + "'";
      process::runtime_stop(
          i == j ? "diagonal entry " + value + " of a start structure must truncate to 0 while reading"
                 : "entry " + value + " of a start structure must truncate to 0 or 1 while reading",
          records.name());
    }
  }
  return records.finish();
}

bool is_start_link_value(double x, bool on_diagonal) {
  // Truncation toward zero gives 0 on (-1, 1) and 1 on [1, 2); a NaN is in neither.
  if (x > -1.0 && x < 1.0) return true;
  // Example: 1.7 passes off the diagonal but stops on it; 2.0 and -1.0 fail everywhere.
  return !on_diagonal && x >= 1.0 && x < 2.0;
}

}  // namespace quorix
