#include "import_faults.h"

#include <algorithm>

void ImportFaults::sortByLine(std::vector<Fault>& faults) {
  std::stable_sort(faults.begin(), faults.end(),
                   [](const Fault& one, const Fault& other) { return one.line < other.line; });
}

void ImportFaults::add(int line, const std::string& what, std::string message) {
  faults_.push_back({line, std::move(message)});
  lines_.push_back(line);
  ++byWhat_[what];
  ++cells_;
  if (faults_.size() >= 4 * kShown) trim();
}

void ImportFaults::merge(ImportFaults&& other) {
  for (Fault& fault : other.faults_) faults_.push_back(std::move(fault));
  lines_.insert(lines_.end(), other.lines_.begin(), other.lines_.end());
  for (const auto& [what, count] : other.byWhat_) byWhat_[what] += count;
  cells_ += other.cells_;
  trim();
  other = ImportFaults{};
}

void ImportFaults::trim() {
  sortByLine(faults_);
  if (faults_.size() > kShown) faults_.resize(kShown);
}

std::vector<std::string> ImportFaults::messages() const {
  std::vector<Fault> sorted = faults_;
  sortByLine(sorted);
  std::vector<std::string> texts;
  for (size_t i = 0; i < sorted.size() && i < kShown; ++i) texts.push_back(sorted[i].message);
  if (cells_ > texts.size()) {
    const size_t more = cells_ - texts.size();
    texts.push_back("and " + std::to_string(more) + " more " + (more == 1 ? "fault" : "faults") +
                    " after these");
  }
  return texts;
}

std::string ImportFaults::summary(const std::string& csvName) const {
  std::vector<int> lines = lines_;
  std::sort(lines.begin(), lines.end());
  const size_t rows = static_cast<size_t>(std::unique(lines.begin(), lines.end()) - lines.begin());
  std::string text =
      std::to_string(rows) + (rows == 1 ? " row of " : " rows of ") + csvName + " refused, for ";
  bool first = true;
  for (const auto& [what, count] : byWhat_) {
    text += (first ? "" : ", ") + what + " (" + std::to_string(count) + ")";
    first = false;
  }
  return text;
}
