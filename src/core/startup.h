// The module's run: start-up, the operator loop and shut-down.
#pragma once

// Settings, current directory (rootDir when set), module name, form and record files.
void startUp();

// Start-up (settings, current directory, module name, form, record files), the operator
// loop and shut-down; returns the process's exit code, which is always 0.
int runModule();

// The run without a terminal: says on the standard error, in the session's language, that
// the module needs one (and how to get it over ssh), and gives the exit code 1.
int refuseWithoutTerminal();

// Form, listing and print program, again and again, until Esc on the form.
void operatorLoop();

// Closes every plain file still open, then the record files.
void closeAllFiles();
