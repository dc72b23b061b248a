// What the bad-input tables of both programs share: a directory of good inputs
// that one case spoils, a picture of the directory to show that a refused run
// changed, removed and created nothing, and messages matched with gaps.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace quorix::e2e::bad_input {

// How a case spoils one path of the good inputs.
struct Spoil {
  std::string path;
  std::optional<std::string> text;  // the file's new contents; nothing: no file at all
  bool directory = false;           // a directory stands in place of the file
};

inline Spoil replace(std::string path, std::string text) { return {std::move(path), std::move(text), false}; }
inline Spoil remove(std::string path) { return {std::move(path), std::nullopt, false}; }
inline Spoil directory(std::string path) { return {std::move(path), std::nullopt, true}; }

inline void apply(const fs::path& dir, const std::vector<Spoil>& spoils) {
  for (const Spoil& s : spoils) {
    fs::remove_all(dir / s.path);
    if (s.directory) {
      fs::create_directories(dir / s.path);
    } else if (s.text) {
      write_file(dir / s.path, *s.text);
    }
  }
}

// Every entry under `dir` with its bytes ("<directory>" for a directory).
using Snapshot = std::map<std::string, std::string>;

inline Snapshot snapshot(const fs::path& dir) {
  Snapshot s;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    s[name] = entry.is_directory() ? std::string("<directory>") : read_file(entry.path());
  }
  return s;
}

// Names that appeared, disappeared or changed between two snapshots.
inline std::vector<std::string> differences(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : before) {
    const auto it = after.find(name);
    if (it == after.end()) {
      names.push_back("removed " + name);
    } else if (it->second != bytes) {
      names.push_back("changed " + name);
    }
  }
  for (const auto& [name, bytes] : after)
    if (!before.contains(name)) names.push_back("created " + name);
  return names;
}

// `pattern` with every "{...}" standing for any text, matched against the
// whole of `line`.
inline bool matches(const std::string& pattern, const std::string& line) {
  const std::string gap = "{...}";
  std::vector<std::string> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t at = pattern.find(gap, from);
    pieces.push_back(pattern.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + gap.size();
  }
  if (pieces.size() == 1) return line == pattern;
  if (line.size() < pieces.front().size() || line.compare(0, pieces.front().size(), pieces.front()) != 0)
    return false;
  std::size_t at = pieces.front().size();
  for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
    at = line.find(pieces[k], at);
    if (at == std::string::npos) return false;
    at += pieces[k].size();
  }
  const std::string& last = pieces.back();
  return line.size() >= at + last.size() && line.compare(line.size() - last.size(), last.size(), last) == 0;
}

// Inputs that no reader can take: a few control and high bytes, a NUL among them.
inline std::string binary_bytes() { return std::string("\x01\x7f\xff\xfe\x00\x80\x1b[2J\x9c\xc3", 12); }

// A line of a million characters: one number of a million digits.
inline std::string million_digits() { return std::string(1000000, '7'); }
// How a refusal shows that number: its first 60 digits and an ellipsis.
inline std::string million_digits_shown() { return std::string(60, '7') + "..."; }

// A genes x genes start-state file, one record per column as a user might
// write it by hand: `value` off the diagonal, 0.0 on it, and entry (i, j),
// element i of record j, written as `entry` when one is given.
inline std::string start_state(int genes, const std::string& value, int i = 0, int j = 0,
                               const std::string& entry = "") {
  std::string text;
  for (int col = 1; col <= genes; ++col) {
    for (int row = 1; row <= genes; ++row) text += " " + (row == i && col == j ? entry : row == col ? "0.0" : value);
    text += "\n";
  }
  return text;
}

}  // namespace quorix::e2e::bad_input
