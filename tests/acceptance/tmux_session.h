// A detached tmux session of the tests' own (its own server socket, no configuration file),
// driven with tmux's key names and read back with capture-pane (UTF-8): the terminal nobody
// here wrote that the smoke tests run the installed programs in.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "installed_system.h"

class TmuxSession {
 public:
  explicit TmuxSession(const std::string& socket) : socket_(socket) {}
  ~TmuxSession() { tmux({"kill-server"}); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  ProgramRun tmux(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(argv);
  }
  std::string screen() const { return tmux({"capture-pane", "-p", "-t", "kiv"}).output; }
  bool alternateScreen() const {
    return tmux({"display-message", "-p", "-t", "kiv", "#{alternate_on}"}).output == "1\n";
  }
  bool keys(const std::vector<std::string>& names) const {
    std::vector<std::string> arguments = {"send-keys", "-t", "kiv"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    return tmux(arguments).exitCode == 0;
  }

 private:
  std::string socket_;
};

// Polls until the condition holds, a few times a second, up to timeoutMs.
inline bool pollUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}
