// The print program on a damaged print file whose listing starts with one line of 200 MB: on
// every device it cuts the line at the page's last column, says so, writes the listing, and
// its peak resident memory stays within 32 MB. The memory of each run is read when it ends
// (wait4's ru_maxrss); the viewer's from /proc while it waits for a key, once it has counted
// every page (and so read the whole line). Under the address sanitizer, whose shadow memory
// and quarantine the program does not own, the bound is 32 MB above the same run on the
// listing without the long line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "paths.h"
#include "platform/address_sanitizer.h"
#include "platform/files.h"

#ifdef KIV_HAVE_VTERM
#include "vterm_screen.h"
#endif

extern char** environ;

namespace {

constexpr long BoundKb = 32 * 1024;
constexpr size_t LongLineBytes = size_t{200} << 20;
// The device line is written over in place for each device, padded with blanks (which the
// program ignores around the device) so that the rest of the file stays where it is.
constexpr size_t DeviceLineBytes = 64;
// The text of the long line, over and over: what a page shows of it is its first 255 columns.
const std::string Pattern = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

#ifdef KIV_ADDRESS_SANITIZER
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

std::string deviceLine(const std::string& device) {
  std::string line = "DEVICE" + device;
  line.resize(DeviceLineBytes - 2, ' ');
  return line + "\r\n";
}

// The listing fixture after its device line.
std::string listingLines() {
  const std::string listing =
      readFileBytes(sourceDir() + "/tests/fixtures/zideruva/listing.tmp").value_or("");
  return listing.substr(listing.find("\r\n") + 2);
}

class LongLine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared = new TempDir;
    // The long line, then the listing: a page of the long line and the listing's pages.
    std::ofstream out(shared->file("long.tmp"), std::ios::binary);
    out << deviceLine("") << " 1 ,";
    std::string chunk;
    while (chunk.size() < (size_t{1} << 20)) chunk += Pattern;
    for (size_t written = 0; written < LongLineBytes; written += chunk.size()) out << chunk;
    out << ", 1 \r\n" << listingLines();
    ASSERT_TRUE(out.good());
  }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }

  void SetUp() override {
    // A spooler that takes what it is given, for the printer device.
    ASSERT_TRUE(writeFileBytes(bin.file("lp"), "#!/bin/sh\necho 'request id is oficina-7'\n"));
    ASSERT_EQ(::chmod(bin.file("lp").c_str(), 0755), 0);
  }

  // The session's print file sent to `device`: the long one, or the listing alone.
  void printFile(const std::string& device, bool withLongLine) {
    const std::string name = session.file("zideruva.tmp");
    ::unlink(name.c_str());
    if (!withLongLine) {
      ASSERT_TRUE(writeFileBytes(name, deviceLine(device) + listingLines()));
      return;
    }
    ASSERT_EQ(::link(shared->file("long.tmp").c_str(), name.c_str()), 0);
    const int fd = ::open(name.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string line = deviceLine(device);
    EXPECT_EQ(::pwrite(fd, line.data(), line.size(), 0), static_cast<ssize_t>(line.size()));
    ::close(fd);
  }

  // The test's environment with the session, a UTF-8 locale, Catalan texts and the spooler.
  std::vector<std::string> environment() const {
    std::vector<std::string> kept;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('='));
      if (name != "KIVTMP" && name != "KIVROOT" && name != "LC_ALL" && name != "PATH")
        kept.push_back(text);
    }
    kept.push_back("KIVTMP=" + session.path() + "/");
    kept.push_back("LC_ALL=C.UTF-8");
    kept.push_back("PATH=" + bin.path() + ":/usr/bin:/bin");
    return kept;
  }

  // Runs the program to its end in the session directory; its exit code (-1 when it did not
  // exit), its peak resident memory in kilobytes and its error output.
  int run(long& peakKb) {
    std::vector<std::string> settings = environment();
    std::vector<char*> envp;
    for (std::string& entry : settings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = programPath("ZIDERUVA");
    const std::string errors = spool.file("stderr");
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Outside the sanitizer, whose shadow needs terabytes of address space, a program
      // that would take gigabytes fails soon instead of taking the machine's memory.
      if (!Sanitized) {
        const rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
        ::setrlimit(RLIMIT_AS, &limit);
      }
      const int in = ::open("/dev/null", O_RDONLY);
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || err < 0 || ::chdir(session.path().c_str()) != 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(err, 1);
      ::dup2(err, 2);
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      ::execve(program.c_str(), argv, envp.data());
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return -1;
    peakKb = usage.ru_maxrss;
    stderrText = readFileBytes(errors).value_or("");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  long boundKb(long listingAlonePeakKb) const {
    return Sanitized ? BoundKb + listingAlonePeakKb : BoundKb;
  }

  static TempDir* shared;
  TempDir session, bin, spool;
  std::string stderrText;
};

TempDir* LongLine::shared = nullptr;

const std::string CutNotice =
    "s'han retallat les l\xC3\xADnies m\xC3\xA9s llargues que la p\xC3\xA0gina";

TEST_F(LongLine, EveryFileAndPrinterDeviceStaysWithin32Mb) {
  struct Case {
    std::string device, output;
  };
  std::vector<Case> cases = {
      {"TXT:llistat.txt", "llistat.txt"}, {"PDF:llistat.pdf", "llistat.pdf"},
      {"CSV:llistat.csv", "llistat.csv"}, {"LP:oficina", ""},
  };
#ifdef KIV_HAVE_XLSXWRITER
  cases.push_back({"XLSX:llistat.xlsx", "llistat.xlsx"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    long alone = 0, peak = 0;
    printFile(c.device, false);
    ASSERT_EQ(run(alone), 0) << stderrText;
    printFile(c.device, true);
    ASSERT_EQ(run(peak), 0) << stderrText;
    EXPECT_LE(peak, boundKb(alone)) << "peak " << peak << " kB, the listing alone " << alone;
    EXPECT_NE(stderrText.find(CutNotice), std::string::npos) << stderrText;
    if (c.output.empty()) continue;
    const std::string written = readFileBytes(session.file(c.output)).value_or("");
    if (c.output == "llistat.txt") {
      // The first line of the page is the long line's first 255 columns.
      std::string shown;
      while (shown.size() < 255) shown += Pattern;
      shown.resize(255);
      EXPECT_EQ(written.substr(0, 256), shown + "\n");
      EXPECT_NE(written.find("C/ MAJOR, 12"), std::string::npos);
    } else if (c.output == "llistat.csv") {
      EXPECT_NE(written.find("001001"), std::string::npos) << written;
    } else {
      EXPECT_GT(written.size(), 100u);
    }
  }
}

#ifdef KIV_HAVE_VTERM

// The viewer reads the print file with the same reader and layout; it is run here too, as
// the operator sees it: the notice on its message line and the pages counted.
TEST_F(LongLine, ViewerStaysWithin32Mb) {
  long alone = 0;
  for (bool withLongLine : {false, true}) {
    SCOPED_TRACE(withLongLine ? "long line" : "listing alone");
    printFile("", withLongLine);
    VtermScreen terminal(25, 100);
    std::vector<std::string> settings = environment();
    ASSERT_TRUE(terminal.start({programPath("ZIDERUVA")}, settings, session.path()));
    // Every page counted ("de 3", no "+" after it), the long line's page on the screen.
    const std::string counted = withLongLine ? "P\x85gina 1 de 3 " : "P\x85gina 1 de 2 ";
    ASSERT_TRUE(terminal.waitUntil(
        [&] { return terminal.rowText(25).find(counted) != std::string::npos; }, 120000))
        << terminal.screenText();
    if (withLongLine) {
      EXPECT_EQ(terminal.rowText(1).substr(0, 10), "0123456789") << terminal.screenText();
      EXPECT_TRUE(terminal.contains("l\xA1nies m\x82s llargues que la")) << terminal.screenText();
    }
    const std::string status =
        readFileBytes("/proc/" + std::to_string(terminal.pid()) + "/status").value_or("");
    const size_t at = status.find("VmHWM:");
    ASSERT_NE(at, std::string::npos) << status;
    const long peak = std::stol(status.substr(at + 6));
    if (withLongLine)
      EXPECT_LE(peak, boundKb(alone)) << "peak " << peak << " kB, the listing alone " << alone;
    else
      alone = peak;
    terminal.sendKeys("\x1b");
    const int ended = terminal.waitForExit(60000);
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
  }
}

#else

TEST_F(LongLine, ViewerStaysWithin32Mb) { GTEST_SKIP() << "built without libvterm"; }

#endif

}  // namespace
