// Runs every comparison program on the host and on the real CPython 2.7 and
// wants the same transcript, case by case. Two lists beside the programs
// take cases out of the comparison:
//   deliberate.txt  where the host differs on purpose (host/DIFFERENCES.md
//                   gives the reason); the host's output is written there by
//                   hand and checked instead;
//   awaiting.txt    differences found and not yet fixed, each naming its
//                   finding; these are reported, not failed.
#include "support/process.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::ProcessResult;
using testsupport::run_program;

struct Block {
  std::string name;
  std::string body;
};

// Object addresses differ from run to run and between the two.
std::string without_addresses(const std::string &text) {
  static const std::regex address("0x[0-9a-fA-F]+");
  return std::regex_replace(text, address, "0x?");
}

// The transcript cut at its "--- NAME" lines; the exit status is a last case.
std::vector<Block> transcript(const ProcessResult &result) {
  std::vector<Block> blocks{{"(before the first case)", ""}};
  std::istringstream lines(without_addresses(result.out + result.err));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("--- ", 0) == 0) {
      blocks.push_back({line.substr(4), ""});
    } else {
      blocks.back().body += line + "\n";
    }
  }
  blocks.push_back({"(exit status)", std::to_string(result.status) + "\n"});
  return blocks;
}

std::string join(const std::vector<Block> &blocks) {
  std::string text;
  for (const Block &block : blocks) text += "--- " + block.name + "\n" + block.body;
  return text;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Splits "PROGRAM/CASE | text" into its two sides, trimmed.
std::pair<std::string, std::string> entry_line(const std::string &line) {
  auto trim = [](std::string s) {
    s.erase(0, s.find_first_not_of(" \t"));
    s.erase(s.find_last_not_of(" \t") + 1);
    return s;
  };
  size_t bar = line.find('|');
  if (bar == std::string::npos) return {trim(line), ""};
  return {trim(line.substr(0, bar)), trim(line.substr(bar + 1))};
}

// awaiting.txt: "PROGRAM/CASE | finding" a line each; '#' starts a comment.
std::map<std::string, std::string> awaiting_list() {
  std::map<std::string, std::string> entries;
  std::istringstream lines(read_file(COMPARE_SOURCE_DIR "/awaiting.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    entries.insert(entry_line(line));
  }
  return entries;
}

// deliberate.txt: "PROGRAM/CASE | reason" then the host's output for the
// case, each line indented by four spaces ("    " alone for an empty line).
std::map<std::string, std::string> deliberate_list() {
  std::map<std::string, std::string> entries;
  std::istringstream lines(read_file(COMPARE_SOURCE_DIR "/deliberate.txt"));
  std::string line, current;
  while (std::getline(lines, line)) {
    if (line.rfind("    ", 0) == 0) {
      if (!current.empty()) entries[current] += line.substr(4) + "\n";
    } else if (!line.empty() && line[0] != '#') {
      current = entry_line(line).first;
      entries[current];
    }
  }
  return entries;
}

std::string unified_diff(const std::string &host, const std::string &real) {
  char host_path[] = "/tmp/tonesplit-compare-host-XXXXXX";
  char real_path[] = "/tmp/tonesplit-compare-real27-XXXXXX";
  int host_fd = mkstemp(host_path), real_fd = mkstemp(real_path);
  if (write(host_fd, host.data(), host.size()) != (ssize_t)host.size() ||
      write(real_fd, real.data(), real.size()) != (ssize_t)real.size())
    return "(cannot write the transcripts for diff)";
  close(host_fd);
  close(real_fd);
  ProcessResult diff =
      run_program({"/usr/bin/diff", "-u", "--text", "--label", "host", "--label", "real 2.7", host_path, real_path});
  unlink(host_path);
  unlink(real_path);
  return diff.out + diff.err;
}

std::vector<std::string> programs() {
  std::vector<std::string> names;
  std::istringstream list(COMPARE_PROGRAMS);
  std::string name;
  while (std::getline(list, name, ',')) names.push_back(name);
  return names;
}

ProcessResult run_variant(const std::string &variant, const std::string &program) {
  // Hash randomisation off, as 2.7 has it by default.
  return run_program({COMPARE_DIR "/" + variant + "/" + program}, {"PYTHONHASHSEED=0"});
}

class HostAgainstReal27 : public ::testing::TestWithParam<std::string> {};

TEST_P(HostAgainstReal27, SameTranscript) {
  const std::string program = GetParam();
  const std::map<std::string, std::string> deliberate = deliberate_list();
  const std::map<std::string, std::string> awaiting = awaiting_list();
  std::vector<Block> host = transcript(run_variant("host", program));

  // The host's deliberate differences are checked on the host alone.
  size_t deliberate_seen = 0;
  for (const Block &block : host) {
    auto entry = deliberate.find(program + "/" + block.name);
    if (entry == deliberate.end()) continue;
    deliberate_seen++;
    EXPECT_EQ(block.body, entry->second) << program << "/" << block.name << " differs on purpose, but not as written";
  }

  // A listed case that no longer exists is a typo or a leftover.
  for (const auto *list : {&deliberate, &awaiting}) {
    for (const auto &entry : *list) {
      if (entry.first.rfind(program + "/", 0) != 0) continue;
      bool found = false;
      for (const Block &block : host) found = found || program + "/" + block.name == entry.first;
      EXPECT_TRUE(found) << entry.first << " is listed but names no case of " << program;
    }
  }

  const std::string real27 = COMPARE_REAL27;
  if (real27.empty())
    GTEST_SKIP() << "host not compared with CPython 2.7 in " << program << ": " COMPARE_REAL27_MISSING;

  std::vector<Block> real = transcript(run_variant("real27", program));
  std::map<std::string, std::string> real_by_name;
  for (const Block &block : real) real_by_name[block.name] = block.body;

  std::vector<Block> host_compared, real_compared;
  size_t compared = 0, waiting = 0;
  for (const Block &block : host) {
    const std::string key = program + "/" + block.name;
    if (deliberate.count(key)) continue;
    auto found = real_by_name.find(block.name);
    auto fix = awaiting.find(key);
    if (fix != awaiting.end()) {
      waiting++;
      if (found != real_by_name.end() && found->second == block.body)
        printf("NOW THE SAME as 2.7, remove from awaiting.txt: %s\n", key.c_str());
      else
        printf("awaiting a fix: %s (%s)\n", key.c_str(), fix->second.c_str());
      continue;
    }
    compared++;
    host_compared.push_back(block);
  }
  for (const Block &block : real) {
    const std::string key = program + "/" + block.name;
    if (!deliberate.count(key) && !awaiting.count(key)) real_compared.push_back(block);
  }
  printf("%s: %zu cases compared with CPython 2.7 (%s), %zu awaiting a fix, %zu deliberate\n", program.c_str(),
         compared, real27.c_str(), waiting, deliberate_seen);

  const std::string host_text = join(host_compared), real_text = join(real_compared);
  EXPECT_TRUE(host_text == real_text) << program << ": the host's transcript differs from CPython 2.7's:\n"
                                      << unified_diff(host_text, real_text);
}

INSTANTIATE_TEST_SUITE_P(Programs, HostAgainstReal27, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<std::string> &case_info) { return case_info.param; });

}  // namespace
