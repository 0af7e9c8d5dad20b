// The programs asked from a shell: --help and --version are answered (hortelix and ZIDERUVA
// in the session's language) and end the run, any other argument to hortelix or ZIDERUVA is
// refused with exit code 2, and none of this touches the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <regex>
#include <string>
#include <vector>

#include "module_texts.h"
#include "paths.h"
#include "platform/files.h"
#include "platform/process.h"

#ifdef KIV_HAVE_VTERM
#include "vterm_screen.h"
#endif

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

struct Answer {
  int exitCode = -1;
  std::string out, err;
};

class CommandLine : public ::testing::Test {
 protected:
  // Runs a built program with the arguments, the session directory `session` (KIVTMP, none
  // when empty) and the installation root `root` (KIVROOT, none when empty), its input from
  // /dev/null, in the locale `locale` (LC_ALL).
  Answer ask(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& session = "", const std::string& root = "",
             const std::string& locale = "C.UTF-8") {
    std::string script = "env -u KIVROOT -u KIVTMP LC_ALL=" + quoted(locale) + " ";
    if (!session.empty()) script += "KIVTMP=" + quoted(session + "/") + " ";
    if (!root.empty()) script += "KIVROOT=" + quoted(root + "/") + " ";
    script += quoted(programPath(program));
    for (const std::string& argument : arguments) script += " " + quoted(argument);
    script += " </dev/null >" + quoted(dir.file("out")) + " 2>" + quoted(dir.file("err"));
    Answer answer;
    answer.exitCode = runProgram("/bin/sh", {"-c", script}).exitCode;
    answer.out = readFileBytes(dir.file("out")).value_or("<none>");
    answer.err = readFileBytes(dir.file("err")).value_or("<none>");
    return answer;
  }
  // A session directory whose QuonTerm.ini names the language.
  std::string sessionIn(const std::string& language) {
    const std::string session = dir.file("session-" + language);
    ::mkdir(session.c_str(), 0755);
    writeFileBytes(session + "/QuonTerm.ini", "[Sistema]\r\nIdioma=" + language + "\r\n");
    return session;
  }

  TempDir dir;
};

bool startsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

TEST_F(CommandLine, VersionNamesTheProgramTheProjectVersionAndTheCommit) {
  const std::regex form(
      R"(([A-Za-z]+) ([0-9]+\.[0-9]+(\.[0-9]+)*) \(commit ([0-9a-f]{4,}(-dirty)?|unknown)\)\n)");
  std::string projectVersion;
  for (const char* program : {"hortelix", "ZIDERUVA", "kivdata"}) {
    SCOPED_TRACE(program);
    Answer answer = ask(program, {"--version"});
    EXPECT_EQ(answer.exitCode, 0);
    EXPECT_EQ(answer.err, "");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(answer.out, parts, form)) << answer.out;
    EXPECT_EQ(parts[1], program);
    // The project's version is the same for the three (the commit may differ when they were
    // built at different times).
    if (projectVersion.empty()) projectVersion = parts[2];
    EXPECT_EQ(parts[2], projectVersion);
  }
}

TEST_F(CommandLine, HelpAndWrongArgumentsOfTheModuleAndThePrintProgram) {
  const struct {
    const char* program;
    std::vector<std::string> arguments;
    int exitCode;
    std::string start;  // of the standard output (exit code 0) or error (2), UTF-8
  } cases[] = {
      {"hortelix", {"--help"}, 0, "\xC3\x9As: hortelix [--help | --version]\n"},
      {"hortelix", {"-h"}, 0, "\xC3\x9As: hortelix [--help | --version]\n"},
      {"ZIDERUVA", {"--help"}, 0, "\xC3\x9As: ZIDERUVA [--help | --version]\n"},
      {"hortelix", {"-x"}, 2, "hortelix: argument no reconegut: -x\n\xC3\x9As: hortelix "},
      {"hortelix", {"help"}, 2, "hortelix: argument no reconegut: help\n"},
      {"hortelix", {"--help", "now"}, 2, "hortelix: argument no reconegut: now\n"},
      {"ZIDERUVA", {"--version", "--help"}, 2, "ZIDERUVA: argument no reconegut: --help\n"},
      {"ZIDERUVA", {"zideruva.tmp"}, 2, "ZIDERUVA: argument no reconegut: zideruva.tmp\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments[0]);
    Answer answer = ask(c.program, c.arguments);
    EXPECT_EQ(answer.exitCode, c.exitCode);
    const std::string& said = c.exitCode == 0 ? answer.out : answer.err;
    const std::string& quiet = c.exitCode == 0 ? answer.err : answer.out;
    EXPECT_TRUE(startsWith(said, c.start)) << said;
    EXPECT_EQ(quiet, "");
    // The usage names the environment and the manual page.
    for (const char* variable : {"KIVROOT", "KIVTMP", "ESCDELAY"})
      EXPECT_NE(said.find(std::string("\n  ") + variable + " "), std::string::npos) << said;
    EXPECT_NE(said.find(std::string("Manual: man ") + c.program + "\n"), std::string::npos);
    // Only the module starts the print program from KIVEXE.
    EXPECT_EQ(said.find("KIVEXE") != std::string::npos, std::string(c.program) == "hortelix");
  }
}

TEST_F(CommandLine, KivdataOverviewNamesTheEnvironmentAndTheManualPage) {
  Answer answer = ask("kivdata", {"--help"});
  EXPECT_EQ(answer.exitCode, 0);
  for (const char* text : {"kivdata --help | --version", "KIVROOT", "KIVTMP", "man kivdata"})
    EXPECT_NE(answer.out.find(text), std::string::npos) << text << "\n" << answer.out;
}

TEST_F(CommandLine, UsageIsInTheSessionLanguage) {
  const struct {
    const char* language;
    const char* program;
    std::string start;
  } cases[] = {
      {"SPA", "hortelix", "Uso: hortelix [--help | --version]\nLista los pisos vac\xC3\xADos"},
      {"GLG", "ZIDERUVA", "Uso: ZIDERUVA [--help | --version]\nMostra, garda ou imprime"},
      {"OCI", "hortelix", "Usatge: hortelix [--help | --version]\nLista es departaments"},
      {"CAT", "ZIDERUVA", "\xC3\x9As: ZIDERUVA [--help | --version]\nMostra, desa o imprimeix"},
  };
  // The translations are the installation's language file.
  const std::string root = dir.file("root");
  ASSERT_TRUE(installLanguageFile(root));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Answer answer = ask(c.program, {"--help"}, sessionIn(c.language), root);
    EXPECT_EQ(answer.exitCode, 0);
    EXPECT_TRUE(startsWith(answer.out, c.start)) << answer.out;
  }
  Answer refused = ask("hortelix", {"-v"}, sessionIn("SPA"), root);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_TRUE(startsWith(refused.err, "hortelix: argumento no reconocido: -v\nUso: hortelix"))
      << refused.err;
  // Without an installation there is no language file: the Catalan texts.
  Answer alone = ask("hortelix", {"--help"}, sessionIn("SPA"));
  EXPECT_TRUE(startsWith(alone.out, "\xC3\x9As: hortelix [--help | --version]\nLlista els pisos"))
      << alone.out;
}

// The usage is written in the character set of the locale the program runs in, as the
// terminal it is read on shows it.
TEST_F(CommandLine, UsageIsInTheLocalesCharacterSet) {
  const struct {
    const char* locale;
    const char* program;
    std::vector<std::string> arguments;
    std::string start;  // of the standard output, or of the error for a wrong argument
  } cases[] = {
      {"C.UTF-8", "hortelix", {"--help"}, "\xC3\x9As: hortelix [--help | --version]\n"},
      // Not installed here: the codeset of its name is taken.
      {"xx_YY.ISO-8859-15", "ZIDERUVA", {"--help"}, "\xDAs: ZIDERUVA [--help | --version]\n"},
      {"C", "hortelix", {"--help"}, "Us: hortelix [--help | --version]\n"},
      {"C", "hortelix", {"-x"}, "hortelix: argument no reconegut: -x\nUs: hortelix"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.program);
    Answer answer = ask(c.program, c.arguments, "", "", c.locale);
    EXPECT_TRUE(startsWith(answer.exitCode == 0 ? answer.out : answer.err, c.start))
        << answer.out << answer.err;
  }
  // The middle dot between the two l of "milisegons" (l.l) in ASCII.
  Answer ascii = ask("hortelix", {"--help"}, "", "", "C");
  EXPECT_NE(ascii.out.find("mil.lisegons"), std::string::npos) << ascii.out;
}

// Without a terminal (a cron job, ssh without -t: the input is no terminal and there is none
// to open) the module says so in the session's language and ends with 1, touching nothing.
TEST_F(CommandLine, ModuleWithoutATerminalSaysItNeedsOne) {
  const struct {
    const char* language;
    std::string said;  // UTF-8
  } cases[] = {
      {"CAT", "hortelix: necessita un terminal com a entrada i sortida; per ssh, connecteu amb "
              "ssh -t\n"},
      {"SPA", "hortelix: necesita un terminal como entrada y salida; por ssh, conecte con ssh "
              "-t\n"},
      {"GLG", "hortelix: precisa un terminal como entrada e sa\xC3\xAD" "da; por ssh, conecte con "
              "ssh -t\n"},
      {"OCI", "hortelix: a besonh d'un terminau coma entrada e sortida; per ssh, connectatz damb "
              "ssh -t\n"},
  };
  const std::string root = dir.file("root");
  ASSERT_TRUE(installLanguageFile(root));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const std::string session = sessionIn(c.language);
    Answer answer = ask("hortelix", {}, session, root);
    EXPECT_EQ(answer.exitCode, 1);
    EXPECT_EQ(answer.err, c.said);
    EXPECT_EQ(answer.out, "");
    EXPECT_FALSE(fileExists(root + "/DADES")) << "the record files were opened";
    EXPECT_FALSE(fileExists(session + "/WinPush.tmp")) << "a window was drawn";
  }
}

#ifdef KIV_HAVE_VTERM

// On a terminal, but reading or writing elsewhere (hortelix </dev/null, hortelix > file), or
// with the terminal's descriptors but no controlling terminal to open: the module refuses,
// on the standard error, before it takes the terminal.
TEST_F(CommandLine, ModuleOnATerminalWithoutItsInputOrOutputSaysItNeedsOne) {
  const std::string out = dir.file("out");
  const struct {
    const char* name;
    std::vector<std::string> argv;
  } cases[] = {
      {"input from /dev/null", {"/bin/sh", "-c", "exec \"$0\" </dev/null", programPath("hortelix")}},
      {"output to a file", {"/bin/sh", "-c", "exec \"$0\" >\"$1\"", programPath("hortelix"), out}},
      {"no controlling terminal", {"/usr/bin/setsid", "-w", programPath("hortelix")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!fileExists(c.argv[0])) GTEST_SKIP() << c.argv[0] << " is not installed";
    VtermScreen terminal(25, 80);
    ASSERT_TRUE(terminal.start(c.argv, {"KIVROOT", "KIVTMP=" + sessionIn("CAT") + "/"},
                               dir.path()));
    const int status = terminal.waitForExit(60000);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << terminal.screenText();
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(terminal.output().find("hortelix: necessita un terminal"), std::string::npos)
        << terminal.output();
    EXPECT_EQ(terminal.output().find('\x1b'), std::string::npos) << terminal.output();
  }
  EXPECT_EQ(readFileBytes(out).value_or("<none>"), "");
}

// Asked on a terminal, the programs answer in plain lines: no escape sequence at all (the
// console would switch to the alternate screen and set its modes first).
TEST_F(CommandLine, AnswersLeaveTheTerminalAlone) {
  for (const char* program : {"hortelix", "ZIDERUVA"}) {
    for (const char* argument : {"--help", "--version", "--bogus"}) {
      SCOPED_TRACE(std::string(program) + " " + argument);
      VtermScreen terminal(25, 80);
      ASSERT_TRUE(terminal.start({programPath(program), argument}, {"KIVTMP", "KIVROOT"},
                                 dir.path()));
      const int status = terminal.waitForExit(60000);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), std::string(argument) == "--bogus" ? 2 : 0);
      EXPECT_NE(terminal.output().find(program), std::string::npos) << terminal.output();
      EXPECT_EQ(terminal.output().find('\x1b'), std::string::npos) << terminal.output();
    }
  }
}

#endif

}  // namespace
