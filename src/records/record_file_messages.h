// The two messages of the record-file layer, in the session's language, and the end of
// the module after a file that cannot be opened.
#pragma once

#include <cstdint>
#include <string>

// How the record layer's messages name a record file: its path as shown (shownPath), or on
// a server installation its table and the server ("FinquesV DEL SERVIDOR host=db ...").
std::string shownRecordFileName(const std::string& name);

// "NO ES POT ACCEDIR AL FITXER " (or its Spanish, Galician or Aranese text) + name as shown
// (shownPath) + " (" + status + ")". On an installation whose record files are on a database
// server, the name is the table's and the server's: "FinquesV DEL SERVIDOR host=db dbname=kiv".
// When the system gave the reason for the status (no file descriptor left, no memory, access
// refused), it follows in the session's language: "... (86): Massa fitxers oberts".
std::string recordFileOpenFailureText(const std::string& name, int16_t status);
// "ESPERANT EL SERVIDOR DE DADES. ESC PER DEIXAR-HO." or its translation.
std::string serverWaitText();

// The record manager's hooks for a wait for the database server (registered at the first
// open): the first call shows serverWaitText on row 24; each call reads the keys typed
// meanwhile, and Esc or Ctrl+C gives the wait up (false). The end closes the window.
bool waitForServerGoesOn();
void endServerWaitMessage();
// "FITXER BLOQUEJAT. ESPEREU UN MOMENT." or its Spanish, Galician or Aranese text. These two
// are built in, chosen by the session's language code; the language file does not change them.
std::string recordLockedText();

// Shows the open failure on row 12, beeps, discards pending keys, waits for one key,
// closes the window and ends the module.
[[noreturn]] void showRecordFileOpenFailure(const std::string& name, int16_t status);

// Shows the lock message on row 24; its window stays open until the caller closes it.
void showRecordLockedMessage();

// The one way the module ends after a fatal message: plain files closed, record files
// reset, the terminal given back, exit code 0.
[[noreturn]] void endModuleAfterFatalMessage();

// Installed by the program's start-up: closes the plain files that are still open (the
// record layer does not know them). Without one, exit() still flushes and closes every
// stdio stream.
void setPlainFileCloser(void (*closer)());
