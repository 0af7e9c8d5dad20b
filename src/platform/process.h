// Starting another program and waiting for it.
//
// The program gets this process's environment and current directory and only the standard
// input, output and error; nothing else is inherited. The terminal is given back to it while
// it runs (the console is flushed and suspended, and resumed with a full repaint after it
// ends), and the hook a higher layer set is run first (the record layer ends its read
// snapshot there, so that a long wait does not hold up other processes). The wait has no time limit. While the program runs, this process
// ignores the terminal's interrupt and quit keys (Ctrl+C belongs to the program).
#pragma once

#include <string>
#include <vector>

// Result of runProgram: the program's exit code (128 + signal number when a signal ended it),
// or -1 when it could not be started (startError then holds the errno). endSignal tells a
// signal apart from a program that chose such an exit code: the signal's number, else 0.
struct ProgramResult {
  int exitCode = -1;
  int startError = 0;
  int endSignal = 0;
  bool started() const { return exitCode >= 0; }
};

// What must happen before another program starts and this process waits for it; one hook,
// set by the layer that knows (nullptr for none).
void setBeforeProgramStart(void (*hook)());

// Runs the program at path (a module-style name, resolved through the path layer) with no
// arguments; argv[0] is the path itself.
ProgramResult runProgram(const std::string& path);
// The same with arguments (argv[1] onwards).
ProgramResult runProgram(const std::string& path, const std::vector<std::string>& arguments);
// The same with the program's standard output read into `output` (its first 64 KiB) instead
// of going to this process's; its standard error still goes where this process's goes.
ProgramResult runProgramWithOutput(const std::string& path,
                                   const std::vector<std::string>& arguments,
                                   std::string& output);

// The directory of the running program's file, ending with "/"; empty when the system does
// not tell.
std::string runningProgramDirectory();

// The full name of a program found on PATH (as the shell would find it), or empty.
std::string findProgramOnPath(const std::string& name);
