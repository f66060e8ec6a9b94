// The command line and the program as a user starts it: each case of the
// option table runs in a child process (the options redirect the process's
// own streams), and the program itself runs out of process under Qt's
// offscreen platform with a temporary HOME.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <string>
#include <vector>

#include "core/dbo_manager.h"
#include "startup.h"
#include "utils/testing/wait_until.h"

namespace {

struct ChildRun {
  std::string out;
  std::string err;
  std::string log;  // Harmovanta.log afterwards, empty when absent
  bool logExists = false;
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

std::string readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::string();
  return file.readAll().toStdString();
}

// Runs start-up settings and the command line `args` (program path first)
// in a child process whose HOME is a fresh folder; then opens a library
// connection, which traces its statements when logging is on.
ChildRun runCommandLine(std::vector<std::string> args) {
  QTemporaryDir home;
  const QByteArray homePath = QFile::encodeName(home.path());
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    setenv("HOME", homePath.constData(), 1);
    unsetenv("XDG_DATA_HOME");
    initDefaultSettings();
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    parseCommandLine(static_cast<int>(argv.size()), argv.data());
    core2::dbo_manager::instance().dbo();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  ChildRun run;
  // Small outputs: read one pipe after the other.
  run.out = readAll(out[0]);
  run.err = readAll(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  const QString log = home.path() + QStringLiteral("/.local/share/Harmovanta/Harmovanta.log");
  run.logExists = QFile::exists(log);
  run.log = readFile(log);
  return run;
}

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

const char kHelpFirstLine[] = "Harmovanta player command line options:\n";

TEST(CommandLine, OptionTable) {
  struct Case {
    std::vector<std::string> args;
    int helpOnConsole;
    int helpInLog;
    bool redirected;
    bool sqlTrace;
  };
  const Case cases[] = {
      {{"harmovanta"}, 0, 0, false, false},
      {{"harmovanta", "--help", "--help"}, 1, 1, false, false},
      {{"harmovanta", "-h"}, 1, 1, false, false},
      {{"harmovanta", "/?"}, 1, 1, false, false},
      {{"harmovanta", "-HELP", "-help", "--Help"}, 0, 0, false, false},
      {{"harmovanta", "--redirect-output", "--help"}, 0, 2, true, false},
      {{"harmovanta", "--enable-logging"}, 0, 0, false, true},
      {{"harmovanta", "--Enable-Logging", "-enable-logging"}, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    SCOPED_TRACE(label);
    const ChildRun run = runCommandLine(c.args);
    EXPECT_EQ(occurrences(run.out, kHelpFirstLine), c.helpOnConsole);
    EXPECT_EQ(occurrences(run.log, kHelpFirstLine), c.helpInLog);
    EXPECT_EQ(run.err.find("SQL_EXEC(") != std::string::npos, c.sqlTrace);
    if (c.args.size() == 1) {
      EXPECT_FALSE(run.logExists);
    }
    if (!c.redirected) continue;
    // The console sees only the announcement; the log starts with the
    // redirect lines, then the help twice (redirected and appended).
    EXPECT_EQ(run.out.rfind("Redirecting program output to file ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("Harmovanta.log.\n"), std::string::npos);
    EXPECT_EQ(occurrences(run.out, "\n"), 1);
    EXPECT_EQ(run.log.rfind("Local time and date: ", 0), 0u) << run.log;
    const size_t redirected = run.log.find("Program output redirected to file \"");
    ASSERT_NE(redirected, std::string::npos);
    EXPECT_LT(redirected, run.log.find(kHelpFirstLine));
    EXPECT_NE(run.log.find("Harmovanta.log.\"\n\n"), std::string::npos);
  }
}

TEST(CommandLine, ServiceBaseFollowsTheEnvironment) {
  unsetenv("HARMOVANTA_SERVICE_URL");
  EXPECT_EQ(serviceBaseUrl(), "http://127.0.0.1:" + std::to_string(kServicePort));
  setenv("HARMOVANTA_SERVICE_URL", "http://192.168.1.5:8080/", 1);
  EXPECT_EQ(serviceBaseUrl(), "http://192.168.1.5:8080");
  EXPECT_EQ(serviceHost(serviceBaseUrl()), "192.168.1.5");
  unsetenv("HARMOVANTA_SERVICE_URL");
  EXPECT_EQ(serviceHost(serviceBaseUrl()), "127.0.0.1");
}

TEST(CommandLine, RendezvousPortFollowsTheEnvironment) {
  const struct {
    const char* value;  // nullptr: unset
    int port;
  } table[] = {{nullptr, 42428}, {"43000", 43000}, {"", 42428},  {"0", 42428},
               {"65536", 42428}, {"42x", 42428},   {"-5", 42428}};
  for (const auto& row : table) {
    if (row.value == nullptr)
      unsetenv("HARMOVANTA_RENDEZVOUS_PORT");
    else
      setenv("HARMOVANTA_RENDEZVOUS_PORT", row.value, 1);
    EXPECT_EQ(rendezvousPort(), row.port) << (row.value != nullptr ? row.value : "unset");
  }
  unsetenv("HARMOVANTA_RENDEZVOUS_PORT");
}

// Reads one column of the library's kv_store for `key`; empty when absent.
std::string storedSetting(const QString& db, const char* key) {
  sqlite3* handle = nullptr;
  std::string value;
  if (sqlite3_open_v2(QFile::encodeName(db).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT kv_value FROM kv_store WHERE kv_key = ?", -1, &statement,
                           nullptr) == SQLITE_OK) {
      sqlite3_bind_text(statement, 1, key, -1, SQLITE_STATIC);
      if (sqlite3_step(statement) == SQLITE_ROW) {
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      }
      sqlite3_finalize(statement);
    }
  }
  sqlite3_close(handle);
  return value;
}

// The program's environment for a run under the offscreen platform with
// `home` as its HOME; nothing of the run reaches another service.
QProcessEnvironment offscreenEnvironment(const QTemporaryDir& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.remove(QStringLiteral("XDG_DATA_HOME"));
  env.remove(QStringLiteral("XDG_CONFIG_HOME"));
  env.insert(QStringLiteral("HARMOVANTA_SERVICE_URL"), QStringLiteral("http://127.0.0.1:9"));
  return env;
}

TEST(Program, HelpUnderTheOffscreenPlatform) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess program;
  program.setProcessEnvironment(offscreenEnvironment(home));
  program.start(QStringLiteral(HARMOVANTA_PROGRAM), {QStringLiteral("--help")});
  ASSERT_TRUE(program.waitForStarted(10000));

  const QString data = home.path() + QStringLiteral("/.local/share/Harmovanta");
  const QString db = data + QStringLiteral("/harmovanta.db");
  QByteArray out;
  QElapsedTimer clock;
  clock.start();
  // The program keeps running (the help does not end it): wait until it
  // has printed the help and reached its window (the first-run mark is in
  // the library), then end it.
  while (clock.elapsed() < 60000) {
    program.waitForReadyRead(100);
    out += program.readAllStandardOutput();
    if (out.contains(kHelpFirstLine) && QFile::exists(db) &&
        storedSetting(db, "has_app_been_run_before") == "true") {
      break;
    }
  }
  program.terminate();
  if (!program.waitForFinished(10000)) {
    program.kill();
    program.waitForFinished(5000);
  }
  EXPECT_EQ(out.count(kHelpFirstLine), 1) << out.constData();
  for (const char* sub : {"artworks", "search", "identify", "cache", "crash"}) {
    EXPECT_TRUE(QDir(data + QLatin1Char('/') + QLatin1String(sub)).exists()) << sub;
  }
  ASSERT_TRUE(QFile::exists(db));
  EXPECT_EQ(storedSetting(db, "has_app_been_run_before"), "true");
  for (const char* key :
       {"db_file_name", "mood_map_file", "artworks_path", "harmovanta_path", "identify_path",
        "fuzzy_search_directory", "fuzzy_search_filename", "p2p_path", "crash_path", "server_url",
        "server_upload_url", "social_server_url", "error_server_url", "p2p_server_name",
        "p2p_server_port", "p2p_port", "supported_extensions"}) {
    EXPECT_EQ(storedSetting(db, key), "") << key;
  }
}

// Two programs on one library would each keep their own lists and
// settings: a second start on the same data folder asks the first to come
// forward and ends at once, while the first runs on.
TEST(Program, ASecondStartOnTheSameDataFolderEndsAndTheFirstRunsOn) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QProcessEnvironment env = offscreenEnvironment(home);
  const QString db = home.path() + QStringLiteral("/.local/share/Harmovanta/harmovanta.db");
  QProcess first;
  first.setProcessEnvironment(env);
  first.start(QStringLiteral(HARMOVANTA_PROGRAM), QStringList());
  ASSERT_TRUE(first.waitForStarted(10000));
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 60000 && first.state() == QProcess::Running &&
         !(QFile::exists(db) && storedSetting(db, "has_app_been_run_before") == "true")) {
    first.waitForFinished(100);
  }
  ASSERT_EQ(first.state(), QProcess::Running);

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(QStringLiteral(HARMOVANTA_PROGRAM), QStringList());
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  const QByteArray err = second.readAllStandardError();
  EXPECT_TRUE(err.contains("already running")) << err.constData();
  EXPECT_TRUE(err.contains("brought forward")) << err.constData();
  EXPECT_EQ(first.state(), QProcess::Running);

  first.terminate();
  if (!first.waitForFinished(10000)) {
    first.kill();
    first.waitForFinished(5000);
  }
}

// A pipe whose reader went (here the program's own output; as well a sound
// device piped to a program that ended, or a dead sound server) makes the
// writes fail: the program, logged out so that no web server of its own
// has the signal ignored, runs on through its start and its logging.
TEST(Program, AClosedOutputPipeFailsTheWritesAndTheProgramRunsOn) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString db = home.path() + QStringLiteral("/.local/share/Harmovanta/harmovanta.db");
  const QByteArray homePath = QFile::encodeName(home.path());
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    setenv("HOME", homePath.constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("HARMOVANTA_SERVICE_URL", "http://127.0.0.1:9", 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    signal(SIGPIPE, SIG_DFL);
    execl(HARMOVANTA_PROGRAM, "harmovanta", "--enable-logging", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Nobody reads: every line the program logs is a write to a closed pipe.
  close(out[1]);
  close(out[0]);
  int status = 0;
  bool ended = false;
  const bool started = core2::testing::wait_until(
      [&] {
        ended = waitpid(child, &status, WNOHANG) == child;
        return ended ||
               (QFile::exists(db) && storedSetting(db, "has_app_been_run_before") == "true");
      },
      std::chrono::milliseconds(60000), std::chrono::milliseconds(100));
  if (!ended) {
    kill(child, SIGTERM);
    ASSERT_TRUE(
        core2::testing::wait_until([&] { return waitpid(child, &status, WNOHANG) == child; },
                                   std::chrono::milliseconds(10000), std::chrono::milliseconds(20)))
        << "the program does not end";
  }
  EXPECT_FALSE(ended) << (WIFSIGNALED(status) ? "killed by signal " : "ended with code ")
                      << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  EXPECT_TRUE(started);
}

TEST(Program, NoDisplaySaysSoInOneLine) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    env.remove(QLatin1String(name));
  }
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(HARMOVANTA_PROGRAM), QStringList());
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_EQ(program.exitCode(), 1);
  const QByteArray err = program.readAllStandardError();
  EXPECT_EQ(err.count('\n'), 1) << err.constData();
  EXPECT_TRUE(err.contains("no display")) << err.constData();
}

// Asked for its help without a display, the program prints the help, then
// the line about the display, and stops as without the option.
TEST(Program, HelpWithoutADisplayComesBeforeTheDisplayLine) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    env.remove(QLatin1String(name));
  }
  env.insert(QStringLiteral("HOME"), home.path());
  env.remove(QStringLiteral("XDG_DATA_HOME"));
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(QStringLiteral(HARMOVANTA_PROGRAM), {QStringLiteral("-h")});
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_EQ(program.exitCode(), 1);
  const QByteArray all = program.readAll();
  const int help = all.indexOf(kHelpFirstLine);
  const int display = all.indexOf("no display");
  ASSERT_GE(help, 0) << all.constData();
  ASSERT_GE(display, 0) << all.constData();
  EXPECT_LT(help, display) << all.constData();
  EXPECT_EQ(all.count(kHelpFirstLine), 1) << all.constData();
}

}  // namespace
