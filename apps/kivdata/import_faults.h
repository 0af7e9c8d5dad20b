// The rows an import refuses. The whole file is checked before anything is told, so that an
// office corrects every mistake at once: each fault keeps its line, what it concerns (a
// column, or the row's fields) and its message, and they are told in line order.
#pragma once

#include <map>
#include <string>
#include <vector>

class ImportFaults {
 public:
  // At most this many messages are told; the rest are counted.
  static constexpr size_t kShown = 100;

  void add(int line, const std::string& what, std::string message);
  // Takes over the faults of another check of the same file.
  void merge(ImportFaults&& other);
  bool empty() const { return cells_ == 0; }

  // The messages in line order (those of one line in the order found), at most kShown, then
  // a line saying how many more there are.
  std::vector<std::string> messages() const;
  // "3 rows of in.csv refused, for amount1 (2), property (1)": the rows, and what the faults
  // concern, each with how many.
  std::string summary(const std::string& csvName) const;

 private:
  struct Fault {
    int line;
    std::string message;
  };
  // Keeps the first kShown faults by line, so that a file of a million bad rows does not
  // hold a million messages.
  void trim();
  static void sortByLine(std::vector<Fault>& faults);

  std::vector<Fault> faults_;
  std::vector<int> lines_;                // the line of every fault, for the rows refused
  std::map<std::string, size_t> byWhat_;  // faults by what they concern
  size_t cells_ = 0;                      // every fault
};
