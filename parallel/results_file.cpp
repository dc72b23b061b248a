/*
 * Writes the result section: a header with the EXCHANGE value, then for each replica its degree
 * line, mean T and B matrices and its final measure.
 */
#include <string>
#include <string_view>

#include "run_log.hpp"

namespace quorix::parallel {

void write_results(textio::OutStream& out, const RunDescription& d, const DerivedCounts& counts,
                   const MasterRows& rows) {
  const std::string rule79(79, '#');
  const double n_counted = static_cast<double>(counts.n_counted);
  out.edit("(A)", {rule79});
  out.edit("(A,I4)", {"# Sampling :", d.exchange});
  out.edit("(A)", {rule79});
  out.edit("(A)", {std::string_view{}});
  for (int k = 1; k <= rows.max_no(); ++k) {
    write_replica_line(out, d, k);
    out.edit("(A)", {"# Mean of transition(T)"});
    // Dividing the sums by the counted step count gives the means.
    write_matrix_block(out, rows.percent(k), "F5.2", n_counted);
    out.edit("(A)", {"# Mean of beta(B)"});
    write_matrix_block(out, rows.beta_sums(k), "F6.2", n_counted);
    // MEASURE = 1 prints the second post_prob entry of the row; any other value prints the last
    // log_max entry, at n_record.
    if (d.measure == 1) {
      out.edit("(A)", {"# Log posterior probability"});
      out.edit("(A,F16.4)", {" final : ", rows.post_prob(k, 2)});
    } else {
      out.edit("(A)", {"# Log likhood"});
      out.edit("(A,F12.4)", {" final : ", rows.log_max(k, rows.n_record())});
    }
    out.edit("(A)", {std::string_view{}});
  }
}

}  // namespace quorix::parallel
