/*
 * Runs each process's start-up in a fixed order: the worker count, degree lists, INPUT_DATA group
 * and histogram line are read and checked, counts derived and memory tested, arrays allocated,
 * start state and expression data read, and only then are the outputs checked and opened. Every
 * failed check of the description returns before any output is checked. The JobLinks callbacks are
 * where processes meet, so each process must reach them in the same order, even one whose own
 * outputs are refused.
 */
#include "startup.hpp"

#include "degree_lists.hpp"
#include "exact_fit.hpp"
#include "init_mpi.hpp"
#include "input_files.hpp"
#include "output_check.hpp"
#include "process/process_end.hpp"
#include "run_log.hpp"
#include "textio/param_group.hpp"

namespace quorix::parallel {

namespace {

// Passed to each file reader with the matrix it fills.
const SizeNames size_names{"GENE", "SAMPLE"};

// What a read of a file left unread goes to the error stream, once for the
// job: every process reads the same files.
void write_note(int rank, const UnreadNote& note) {
  if (rank == 0) write_unread_note(note);
}

StartupOutcome failed(Refusal refusal) {
  return {StartupStatus::check_failed, std::move(refusal.line), std::move(refusal.reason)};
}

void allocate_arrays(Run& run) {
  const int gene = run.desc.gene;
  // Allocated only after check_memory has passed: the data is SAMPLE x GENE, the four parameter
  // matrices GENE x GENE, all filled with zero.
  run.arrays.data_mat = Matrix<double>(run.desc.sample, gene, 0.0);
  run.arrays.percent_mat = Matrix<double>(gene, gene, 0.0);
  run.arrays.beta_mat = Matrix<double>(gene, gene, 0.0);
  run.arrays.trans_mat = Matrix<double>(gene, gene, 0.0);
  run.arrays.cbeta_mat = Matrix<double>(gene, gene, 0.0);
}

void set_up_state(Run& run) {
  const RunDescription& d = run.desc;
  InitMpiArgs a;
  a.sampling = d.sampling;
  a.gene = d.gene;
  a.sample = d.sample;
  a.burn_in = run.counts.burn_in;
  a.degs1 = &d.degs1;
  a.degs2 = &d.degs2;
  a.degs3 = &d.degs3;
  a.max_no = d.max_no;
  a.rank = run.rank;
  a.verbose = d.verbose;
  a.measure = d.measure;
  a.verbose_measure = d.verbose_measure;
  a.verbose_parameter = d.verbose_parameter;
  a.verbose_histogram = d.verbose_histogram;
  a.ulimit = d.ulimit;
  a.llimit = d.llimit;
  a.hstep = d.hstep;
  init_mpi(run.g, a);
}

std::vector<std::string> output_names(const Run& run) {
  // Rank 0 checks the log and results files; a worker checks the trace file names that its VERBOSE
  // level gives.
  if (run.rank == 0) return {log_file_name, results_file_name};
  return trace_file_names(run.rank, run.desc.verbose);
}

void open_master_files(Run& run) {
  run.log.emplace(textio::OutStream::open(log_file_name));
  write_run_header(*run.log, run.desc, run.counts, false);
  run.results.emplace(textio::OutStream::open(results_file_name));
  write_run_header(*run.results, run.desc, run.counts, true);
  // Flushing here puts both headers into their files before the sampling starts.
  write_out_written_lines();
}

}  // namespace

StartupOutcome start_up(textio::InStream& in, int processes, int rank, std::span<const std::string> args, Run& run) {
  // Without a job, the memory bound is this machine's own and both callbacks are empty, so no
  // meeting takes place and each process answers for its outputs alone.
  return start_up(in, processes, rank, args, JobLinks{physical_memory_bytes(), {}, {}}, run);
}

StartupOutcome start_up(textio::InStream& in, int processes, int rank, std::span<const std::string> args,
                        const JobLinks& job, Run& run) {
  RunDescription& d = run.desc;
  run.rank = rank;

  // The worker count is read first because it is tested against the number of processes before
  // anything else.
  in.read({&d.max_no});
  if (auto f = check_process_count(processes, d.max_no)) return failed(*f);
  if (auto f = check_workers(d.max_no)) return failed(*f);

  write_note(rank, read_degree_lists(in, d));

  std::string refusal;
  std::string after_group;
  const textio::GroupStatus group_status = textio::read_group(in, input_data_group(d), &refusal, &after_group);
  // A run description without the group would otherwise be refused for its
  // first missing key, which points at the wrong thing.
  if (group_status == textio::GroupStatus::malformed || group_status == textio::GroupStatus::not_found)
    return {StartupStatus::malformed_group, refusal, {}};
  if (rank == 0 && !after_group.empty()) process::write_error_line(after_group);
  if (auto f = check_keys_and_values(d)) return failed(*f);

  if (d.verbose == 2) {
    in.read({&d.llimit, &d.ulimit, &d.hstep});
    if (auto f = check_histogram_line(d)) return failed(*f);
  }

  if (auto f = derive_burn_in(d, run.counts)) return failed(*f);
  if (auto f = check_recording_intervals(d, run.counts.total_sampling)) return failed(*f);
  // n_record comes from SAMPLING and VERBOSE_MEASURE and feeds the memory test, so it is set
  // before check_memory.
  run.counts.n_record = n_record(d.sampling, d.verbose_measure);
  if (auto f = check_memory(d, run.counts.n_record, job.memory)) return failed(*f);

  allocate_arrays(run);

  // Every process parses the arguments, but only rank 0 writes the line about those it ignored.
  const StartStateNames names = parse_start_state_options(args);
  if (rank == 0) {
    if (const auto line = ignored_arguments_line(names)) process::write_error_line(*line);
  }
  if (auto f = check_start_state_names(names)) return failed(*f);
  if (rank == 0) {
    if (const auto line = exact_fit_warning("GENE", d.gene, "SAMPLE", d.sample))
      process::write_error_line(array_data_name(d) + ": " + *line);
  }
  // A non-empty CMAT name brings in both the structure and the coefficient file.
  if (!names.cmat.empty()) {
    write_note(rank, read_start_structure(names.cmat, run.arrays.trans_mat, size_names));
    write_note(rank, read_start_coefficients(names.cbet, run.arrays.cbeta_mat, size_names));
    run.state_given = 1;
  }

  set_up_state(run);

  // Defined values for the master even in a cycle without a recording step.
  run.arrays.log_max = Vec<double>(run.counts.n_record, 0.0);
  run.arrays.post_prob = Vec<double>(3, 0.0);

  write_note(rank, read_expression_data(array_data_name(d), run.arrays.data_mat, size_names));
  refuse_unexpressed_genes(array_data_name(d), run.arrays.data_mat);
  if (job.reads_done) job.reads_done();

  OutputCheck outputs(output_names(run));
  if (outputs.refusal()) process::write_error_line(*outputs.refusal());
  // Every process takes part in the agreement, even one whose own check was refused, so no process
  // waits on it; a single false answer makes every process return.
  const bool all_can_write = job.all_can_write ? job.all_can_write(!outputs.refusal()) : !outputs.refusal();
  // Returning before keep() lets the OutputCheck destructor remove the files it created, so
  // earlier outputs stay as they were.
  if (!all_can_write) return {StartupStatus::outputs_refused, {}, {}};
  outputs.keep();

  if (rank == 0) {
    // The master's outputs are opened only now that every process has agreed they can be written.
    open_master_files(run);
  } else if (d.verbose >= 1) {
    run.trace = open_trace_files(rank, d.verbose, d.measure, d.llimit, d.ulimit, d.hstep);
  }
  return {};
}

}  // namespace quorix::parallel
