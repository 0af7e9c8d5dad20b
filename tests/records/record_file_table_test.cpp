#include "records/record_file_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config/session_settings.h"
#include "module_texts.h"
#include "platform/files.h"
#include "platform/text_translator.h"
#include "recman/record_manager.h"
#include "record_test_support.h"
#include "records/module_record_files.h"
#include "records/record_file_messages.h"
#include "records/record_layouts.h"
#include "ui/window_stack.h"

namespace {

// 40-byte records; key 0 two bytes of text, key 1 a 4-byte binary segment and 6 of text.
FileLayout smallLayout() {
  return makeLayout(40, {{{0, 2, 0}}, {{2, 4, SegmentFlag::Binary}, {10, 6, 0}}});
}

using RecordFileTableTest = RecordFilesTest;

TEST_F(RecordFileTableTest, SlotsAreTakenFromTheTopUntilNoneIsFree) {
  writeDescription("Small", smallLayout());
  std::array<std::array<uint8_t, 40>, 42> buffers{};
  EXPECT_EQ(findRecordFile(0), 1) << "file id 0 matches the first free slot";
  EXPECT_EQ(open(0, "Small", buffers[0]), RecordStatusFileIdInUse);

  for (int16_t id = 1; id <= RecordFileSlotCount; ++id) {
    ASSERT_EQ(open(id, "Small", buffers[id]), 0) << id;
    EXPECT_EQ(findRecordFile(id), RecordFileSlotCount + 1 - id) << id;
  }

  RecordFileSlot before = recordFileTable.slots[40];
  EXPECT_EQ(open(1, "Other", buffers[41]), RecordStatusFileIdInUse);
  const RecordFileSlot& after = recordFileTable.slots[40];
  EXPECT_EQ(after.fileId, 1);
  EXPECT_EQ(after.positionBlock, before.positionBlock);
  EXPECT_EQ(after.recordBuffer.data(), buffers[1].data());
  EXPECT_FALSE(fileExists(rootDir() + "DADES/Other.dat"));

  EXPECT_EQ(findRecordFile(41), 0);
  EXPECT_EQ(open(41, "Small", buffers[41]), RecordStatusNoFreeSlot);
  EXPECT_EQ(findRecordFile(41), 0);

  int16_t status = -1;
  resetRecordFiles(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(findRecordFile(1), -RecordFileSlotCount) << "every slot free again";
}

TEST_F(RecordFileTableTest, MissingFileIsCreatedFromTheRootsDescriptionFile) {
  writeDescription("Small", smallLayout());
  std::filesystem::create_directories(root.path() + "/elsewhere/x.y");
  std::array<uint8_t, 40> buffer{};
  int16_t status = -1;
  openRecordFile(9, rootDir() + "elsewhere\\x.y\\Small", buffer, status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(fileExists(rootDir() + "elsewhere/x.y/Small.dat"));
  EXPECT_FALSE(fileExists(rootDir() + "DADES/Small.dat"));

  const RecordFileSlot& slot = recordFileTable.slots[40];
  EXPECT_EQ(slot.fileId, 9);
  EXPECT_EQ(slot.recordLength, 40);
  EXPECT_EQ(slot.keyNumber, 0);
  EXPECT_EQ(slot.keyValue, std::string(2, '\0'));
  EXPECT_EQ(slot.lockMode, 0);
  EXPECT_EQ(slot.recordBuffer.data(), buffer.data());

  // A name with its own extension keeps it.
  openRecordFile(10, rootDir() + "elsewhere\\Small.btr", buffer, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fileExists(rootDir() + "elsewhere/Small.btr"));

  // An existing file is opened as it is: its description file is no longer needed.
  resetRecordFiles(status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(removeFile(rootDir() + "ddf/Small.xdf"));
  openRecordFile(9, rootDir() + "elsewhere\\x.y\\Small", buffer, status);
  EXPECT_EQ(status, 0);
}

TEST_F(RecordFileTableTest, StatKeyLengthSumsTheSegmentsOfTheKey) {
  writeDescription("Small", smallLayout());
  std::array<uint8_t, 40> buffer{};
  ASSERT_EQ(open(5, "Small", buffer), 0);
  const struct {
    int16_t fileId, keyNumber, keyLength;
    int32_t recordLength;
  } cases[] = {
      {5, 0, 2, 40}, {5, 1, 10, 40}, {5, 2, 0, 40}, {5, -1, 0, 40}, {6, 0, 0, 0},
  };
  for (const auto& c : cases) {
    int16_t keyLength = -1;
    int32_t recordLength = -1;
    statKeyLength(c.fileId, c.keyNumber, keyLength, recordLength);
    EXPECT_EQ(keyLength, c.keyLength) << c.fileId << " key " << c.keyNumber;
    EXPECT_EQ(recordLength, c.recordLength) << c.fileId << " key " << c.keyNumber;
  }
}

TEST_F(RecordFileTableTest, DescriptionAnnouncingMoreThanTheDataBufferPassesOnlyWhatFits) {
  std::string bytes = descriptionBytes(smallLayout());
  int16_t announced = 20000;
  std::memcpy(bytes.data(), &announced, 2);
  bytes.resize(2 + 20000, 'Z');
  writeDescription("Small", bytes);
  std::array<uint8_t, 40> buffer{};
  EXPECT_EQ(open(5, "Small", buffer), 0);
  EXPECT_EQ(recordFileTable.slots[40].recordLength, 40);
}

TEST_F(RecordFileTableTest, ModuleFilesOpenInOrderFromTheInstalledDescriptions) {
  for (const char* name : {"FinquesV", "DepartaV", "TVRebut"}) copyInstalledDescription(name);
  openModuleRecordFiles();
  const struct {
    int16_t fileId, slot;
    const uint8_t* variable;
    size_t size;
  } files[] = {
      {506, 40, propertyRecord.bytes.data(), propertyRecord.bytes.size()},
      {507, 39, apartmentRecord.bytes.data(), apartmentRecord.bytes.size()},
      {503, 38, conceptRecord.bytes.data(), conceptRecord.bytes.size()},
  };
  for (const auto& f : files) {
    ASSERT_EQ(findRecordFile(f.fileId), f.slot) << f.fileId;
    const RecordFileSlot& slot = recordFileTable.slots[f.slot];
    EXPECT_EQ(slot.recordBuffer.data(), f.variable) << f.fileId;
    EXPECT_GT(slot.recordLength, 0) << f.fileId;
    EXPECT_LE(static_cast<size_t>(slot.recordLength), f.size) << f.fileId;
  }
  EXPECT_TRUE(fileExists(rootDir() + "DADES/FinquesV.dat"));
  EXPECT_TRUE(fileExists(rootDir() + "DADES/DepartaV.dat"));
  EXPECT_TRUE(fileExists(rootDir() + "DADES/TVRebut.dat"));
}

// The fatal path runs in a child: it ends the process.

struct FatalRun {
  int fd = -1;
  MemoryConsole* screen = nullptr;
  bool seen = false;
};
FatalRun fatalRun;

void reportWhatIsLeftAtExit() {
  std::string out = "END suspends=" + std::to_string(fatalRun.screen->suspendCount()) +
                    " slot=" + std::to_string(findRecordFile(507)) + "\n" +
                    fatalRun.screen->screenText() + "\n";
  writeAll(fatalRun.fd, out);
}

// Opens 507 (a good file), then `name` as 506, which must fail; what the screen showed while
// the key was awaited, and what was left at the end, come back through the pipe.
ChildOutcome openFailingFile(MemoryConsole& screen, const std::string& root,
                             const std::string& name) {
  return runInChild([&](int fd) {
    fatalRun = {fd, &screen, false};
    std::array<uint8_t, 40> good{};
    int16_t status = -1;
    openRecordFile(507, root + "DADES\\Small", good, status);
    if (status != 0) return;
    setPlainFileCloser([] { writeAll(fatalRun.fd, "PLAIN FILES CLOSED\n"); });
    screen.pushChars("x");  // typed before the message: must not answer it
    screen.setIdleHandler([](MemoryConsole& console) {
      if (fatalRun.seen) return;
      fatalRun.seen = true;
      writeAll(fatalRun.fd, "WAIT beeps=" + std::to_string(console.beepCount()) +
                                " top=" + std::to_string(windowBox.windowTop) + "\n" +
                                console.screenText() + "\n");
      console.pushKey(13);
    });
    std::atexit(reportWhatIsLeftAtExit);
    openRecordFile(506, name, propertyRecord.bytes, status);
    writeAll(fd, "RETURNED\n");
  });
}

// A change across the record files left unfinished, which the module could not complete
// itself: its message says what to run.
TEST_F(RecordFileTableTest, OpenFailureWithAnUnfinishedChangeSaysWhatToRun) {
  ASSERT_TRUE(writeFileBytes(rootDir() + "DADES/kiv-journal", "half a journal"));
  const std::string name = rootDir() + "DADES\\FinquesV";
  const std::string shown = rootDir() + "DADES/FinquesV";
  ModuleTexts texts(root.path());
  ASSERT_TRUE(texts.installed());
  const struct {
    const char* language;
    std::string text;
  } cases[] = {
      {"CAT", "NO ES POT ACCEDIR AL FITXER " + shown +
                  " (2). CANVI INACABAT ALS FITXERS: EXECUTEU kivdata check"},
      {"SPA", "NO SE PUEDE ACCEDER AL FICHERO " + shown +
                  " (2). CAMBIO SIN TERMINAR EN LOS FICHEROS: EJECUTE kivdata check"},
      {"GLG", "NOM SE PODE ACEDER AO FICHEIRO " + shown +
                  " (2). CAMBIO SEN REMATAR NOS FICHEIROS: EXECUTE kivdata check"},
      {"OCI", "NON SE P\xE3T ACCEDIR ATH FICH\xD4R " + shown +
                  " (2). CAMBI SENSE ACABAR EN FICH\xD4RS: EXECUTATZ kivdata check"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    sessionSettings.languageCode = c.language;
    EXPECT_EQ(recordFileOpenFailureText(name, 2), c.text);
  }
  ASSERT_EQ(::unlink((rootDir() + "DADES/kiv-journal").c_str()), 0);
  sessionSettings.languageCode = "CAT";
  EXPECT_EQ(recordFileOpenFailureText(name, 2), "NO ES POT ACCEDIR AL FITXER " + shown + " (2)");
}

TEST_F(RecordFileTableTest, UnopenableFileShowsItsMessageInTheSessionLanguageAndEndsTheRun) {
  writeDescription("Small", smallLayout());
  ASSERT_TRUE(writeFileBytes(rootDir() + "DADES/FinquesV.dat", "not a record file at all"));
  const std::string name = rootDir() + "DADES\\FinquesV";
  const std::string shown = rootDir() + "DADES/FinquesV";  // one separator in the message
  // The translations come from the language file, as start-up has them read.
  ModuleTexts texts(root.path());
  ASSERT_TRUE(texts.installed());
  const struct {
    const char* language;
    std::string text;
  } cases[] = {
      {"CAT", "NO ES POT ACCEDIR AL FITXER " + shown + " (30)"},
      {"   ", "NO ES POT ACCEDIR AL FITXER " + shown + " (30)"},
      {"SPA", "NO SE PUEDE ACCEDER AL FICHERO " + shown + " (30)"},
      {"GLG", "NOM SE PODE ACEDER AO FICHEIRO " + shown + " (30)"},
      {"OCI", "NON SE P\xE3T ACCEDIR ATH FICH\xD4R " + shown + " (30)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    sessionSettings.languageCode = c.language;
    EXPECT_EQ(recordFileOpenFailureText(name, 30), c.text);

    ChildOutcome outcome = openFailingFile(screen, rootDir(), name);
    EXPECT_EQ(outcome.exitCode, 0);
    const std::string& out = outcome.output;
    // A one-line message window centred on row 12 spans rows 9 to 11.
    size_t wait = out.find("WAIT beeps=1 top=9\n");
    size_t plain = out.find("PLAIN FILES CLOSED\n");
    size_t end = out.find("END suspends=1 slot=-40\n");
    ASSERT_NE(wait, std::string::npos) << out;
    ASSERT_NE(plain, std::string::npos) << out;
    ASSERT_NE(end, std::string::npos) << out;
    EXPECT_LT(wait, plain);
    EXPECT_LT(plain, end);
    // The text stands in the window while the key is awaited; afterwards the window is gone.
    EXPECT_NE(out.substr(wait, plain - wait).find(c.text), std::string::npos) << out;
    EXPECT_EQ(out.substr(end).find("ACCEDIR"), std::string::npos);
    EXPECT_EQ(out.substr(end).find("ACCEDER"), std::string::npos);
    EXPECT_EQ(out.find("RETURNED"), std::string::npos);
  }
}

// The record layer's two messages are built into the programs, byte for byte in each
// language, whatever the installation's language file says: a copy of it that rewords them
// (as one did for Galician) changes nothing.
TEST_F(RecordFileTableTest, RecordFileMessagesAreTheBuiltInTextsOfEachLanguage) {
  const std::string name = rootDir() + "DADES\\FinquesV";
  const std::string shown = rootDir() + "DADES/FinquesV";
  const struct {
    const char* language;
    std::string openFailure;
    std::string locked;
  } cases[] = {
      {"CAT", "NO ES POT ACCEDIR AL FITXER ", "FITXER BLOQUEJAT. ESPEREU UN MOMENT."},
      {"   ", "NO ES POT ACCEDIR AL FITXER ", "FITXER BLOQUEJAT. ESPEREU UN MOMENT."},
      {"ENG", "NO ES POT ACCEDIR AL FITXER ", "FITXER BLOQUEJAT. ESPEREU UN MOMENT."},
      {"SPA", "NO SE PUEDE ACCEDER AL FICHERO ", "FICHERO BLOQUEADO. ESPERE UN MOMENTO."},
      {"GLG", "NOM SE PODE ACEDER AO FICHEIRO ", "FICHEIRO BLOQUEADO. ESPERE UM MOMENTO."},
      {"OCI", "NON SE P\xE3T ACCEDIR ATH FICH\xD4R ", "FICH\xD4R BLOQUEJAT. ESPERATZ UN MOMENT."},
  };
  auto expectBuiltInTexts = [&](const char* where) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(where) + " " + c.language);
      sessionSettings.languageCode = c.language;
      EXPECT_EQ(recordFileOpenFailureText(name, 20), c.openFailure + shown + " (20)");
      EXPECT_EQ(recordLockedText(), c.locked);
    }
  };
  expectBuiltInTexts("without a language file");

  ModuleTexts texts(root.path());
  ASSERT_TRUE(texts.installed());
  expectBuiltInTexts("with the distributed language file");

  // An installation's language file made while these texts were taken from it.
  ASSERT_TRUE(writeFileBytes(
      rootDir() + "LOCALE/HORTELIX.LNG",
      "\"NO ES POT ACCEDIR AL FITXER \",\"NON SE PODE ACCEDER AO FICHEIRO \","
      "\"NON SE POT ACCEDIR \",\"NO SE PUEDE ENTRAR AL FICHERO \"\r\n"
      "\"FITXER BLOQUEJAT. ESPEREU UN MOMENT.\",\"FICHEIRO BLOQUEADO. AGARDE UN MOMENTO.\","
      "\"FICHER BLOCAT\",\"FICHERO CERRADO\"\r\n"));
  sessionSettings.languageCode = "GLG";
  ASSERT_EQ(localText("FITXER BLOQUEJAT. ESPEREU UN MOMENT."),
            "FICHEIRO BLOQUEADO. AGARDE UN MOMENTO.")
      << "the translator reads the older file";
  expectBuiltInTexts("with an older language file");
  sessionSettings.languageCode = "CAT";
}

// A server installation has no file under DADES: the message names the table and the server
// (host and database, never user, port or password). A failure the system caused (no
// descriptor left) gives its reason in the session's language, never a damaged file's status.
TEST_F(RecordFileTableTest, OpenFailureNamesTheServersTableAndTheSystemsReason) {
  const std::string name = rootDir() + "DADES\\FinquesV";
  ModuleTexts texts(root.path());
  ASSERT_TRUE(texts.installed());
  const struct {
    const char* language;
    std::string onServer;
    std::string noDescriptor;
  } cases[] = {
      {"CAT", "NO ES POT ACCEDIR AL FITXER FinquesV DEL SERVIDOR host=db.example dbname=kiv (20)",
       "NO ES POT ACCEDIR AL FITXER " + rootDir() + "DADES/FinquesV (86): Massa fitxers oberts"},
      {"SPA",
       "NO SE PUEDE ACCEDER AL FICHERO FinquesV DEL SERVIDOR host=db.example dbname=kiv (20)",
       "NO SE PUEDE ACCEDER AL FICHERO " + rootDir() +
           "DADES/FinquesV (86): Demasiados ficheros abiertos"},
      {"GLG", "NOM SE PODE ACEDER AO FICHEIRO FinquesV DO SERVIDOR host=db.example dbname=kiv (20)",
       "NOM SE PODE ACEDER AO FICHEIRO " + rootDir() +
           "DADES/FinquesV (86): Demasiados ficheiros abertos"},
      {"OCI",
       "NON SE P\xE3T ACCEDIR ATH FICH\xD4R FinquesV DETH SERVIDOR host=db.example dbname=kiv (20)",
       "NON SE P\xE3T ACCEDIR ATH FICH\xD4R " + rootDir() +
           "DADES/FinquesV (86): Tr\x95p de fich\x8Ars dub\x8Arts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    sessionSettings.languageCode = c.language;
    ASSERT_TRUE(writeFileBytes(rootDir() + "Quon.ini", ""));
    noteRecordFailureCause(RecordStatus::NoFileDescriptors, EMFILE, "");
    EXPECT_EQ(recordFileOpenFailureText(name, RecordStatus::NoFileDescriptors), c.noDescriptor);
    // The reason belongs to the status it came with.
    EXPECT_EQ(recordFileOpenFailureText(name, 30).find(':'), std::string::npos);

    ASSERT_TRUE(writeFileBytes(rootDir() + "Quon.ini",
                               "[Dades]\r\nServidor=host=db.example port=5433 user=kiv"
                               " password=s3cret dbname=kiv\r\n"));
    EXPECT_EQ(recordFileOpenFailureText(name, 20), c.onServer);
  }
  clearRecordFailureCause();
}

// The wait for the server: its message on row 24 in the session's language from the first
// call on, the wait going on while no key or another key comes, given up by Esc or Ctrl+C,
// and the message gone at its end.
TEST_F(RecordFileTableTest, ServerWaitShowsItsMessageAndEndsOnEscOrCtrlC) {
  ModuleTexts texts(root.path());
  ASSERT_TRUE(texts.installed());
  const std::pair<const char*, const char*> texts4[] = {
      {"CAT", "ESPERANT EL SERVIDOR DE DADES. ESC PER DEIXAR-HO."},
      {"SPA", "ESPERANDO AL SERVIDOR DE DATOS. ESC PARA DEJARLO."},
      {"GLG", "AGARDANDO POLO SERVIDOR DE DATOS. ESC PARA DEIXALO."},
      {"OCI", "ESPERANT ETH SERVIDOR DE DONADES. ESC ENT\xB7 DEISHAR-HO."},
  };
  for (const auto& [language, text] : texts4) {
    sessionSettings.languageCode = language;
    EXPECT_EQ(serverWaitText(), text) << language;
  }
  sessionSettings.languageCode = "CAT";
  for (int16_t giveUpKey : {int16_t(27), int16_t(3)}) {
    SCOPED_TRACE(giveUpKey);
    const std::string before = screen.screenText();
    EXPECT_TRUE(waitForServerGoesOn());
    EXPECT_NE(screen.screenText().find("ESPERANT EL SERVIDOR DE DADES"), std::string::npos);
    screen.pushChars("a");
    EXPECT_TRUE(waitForServerGoesOn());
    screen.pushKey(giveUpKey);
    EXPECT_FALSE(waitForServerGoesOn());
    endServerWaitMessage();
    EXPECT_EQ(screen.screenText(), before);
  }
}

TEST_F(RecordFileTableTest, OverlongPathIsAnOpenFailureNotAnOverrun) {
  writeDescription("Small", smallLayout());
  std::string directory = rootDir() + "DADES\\";
  // 256 bytes with ".dat": one more than the key buffer holds with its ending zero.
  std::string name = directory + std::string(256 - directory.size() - 4, 'P');
  sessionSettings.languageCode = "CAT";
  ChildOutcome outcome = openFailingFile(screen, rootDir(), name);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_NE(outcome.output.find("WAIT beeps=1"), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("(1005)"), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.output.find("RETURNED"), std::string::npos);
}

TEST_F(RecordFileTableTest, PathOfExactlyTheLimitStillOpens) {
  writeDescription("Small", smallLayout());
  std::string directory = rootDir() + "DADES\\";
  // 255 bytes with ".dat": the longest path the key buffer holds with its ending zero.
  std::string base(255 - directory.size() - 4, 'L');
  ASSERT_LT(base.size(), 256u);
  writeDescription(base, smallLayout());
  std::array<uint8_t, 40> buffer{};
  int16_t status = -1;
  openRecordFile(5, directory + base, buffer, status);
  EXPECT_EQ(status, 0);
}

}  // namespace
