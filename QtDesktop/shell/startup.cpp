/*
 * Turns the environment, the data folder and the command line into settings, then runs the program
 * from QApplication to shutdown. runProgram fixes the order: settings first, then the options,
 * whose handlers may open files in the data folder, then the claim on that folder. Only the
 * process that wins the claim starts the core and the window. The handled flags in g_options are
 * shared state that lasts across parseCommandLine calls until resetCommandLineOptions clears them.
 */
#include "startup.h"

#include <QApplication>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_facade/cleaner.h"
#include "core_facade/file_cleaner.h"
#include "crash/crash_reporter.h"
#include "dark_theme.h"
#include "main_window.h"
#include "qcpp_core.h"
#include "single_instance.h"
#include "theme_manager.h"
#include "update_check.h"
#include "utils/data_folder.h"
#include "utils/log.h"

namespace fs = boost::filesystem;
namespace keys = core2::settings_keys;

namespace {

typedef int (*OptionHandler)();

struct CommandLineOption {
  bool handled;
  // Unused slots are null, and the loops over the aliases skip them; a fifth alias needs a larger
  // array.
  const char* aliases[4];
  OptionHandler handler;
};

CommandLineOption g_options[] = {
    {false, {"--enable-logging", nullptr, nullptr, nullptr}, enableLogging},
    {false, {"--redirect-output", nullptr, nullptr, nullptr}, redirectOutput},
    {false, {"--help", "-h", "/h", "/?"}, printHelp},
};

const char kHelpFormat[] =
    "Harmovanta player command line options:\n"
    "    --help, -h, /h, /?   - Show this help message\n"
    "    --redirect-output    - Redirects all enabled log messages to file \"%s\"\n"
    "    --enable-logging     - Print log messages\n";

fs::path logPath() { return core2::data_folder::path() / core2::data_folder::info_log_file; }

}  // namespace

std::string serviceBaseUrl() {
  const char* configured = std::getenv("HARMOVANTA_SERVICE_URL");
  // An unset variable gives null, which a std::string cannot be built from, so it becomes empty
  // text. Trailing slashes are then dropped because callers append paths such as "/service.php"; a
  // value made only of slashes ends up empty and takes the default.
  std::string base = configured != nullptr ? configured : "";
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) base = "http://127.0.0.1:" + std::to_string(kServicePort);
  return base;
}

std::string serviceHost(const std::string& baseUrl) {
  std::string rest = baseUrl;
  const std::string::size_type scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  // A bracketed IPv6 host contains colons itself, so it is cut after the bracket instead:
  // "[::1]:8080" gives "[::1]".
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

int rendezvousPort() {
  const char* configured = std::getenv("HARMOVANTA_RENDEZVOUS_PORT");
  char* end = nullptr;
  const long port = configured != nullptr ? std::strtol(configured, &end, 10) : 0;
  // The null test comes first because end is only set when strtol ran. The next two reject text
  // without digits and trailing characters, so "8080" passes while "80a", "0" and "70000" fall
  // back to the default.
  if (configured == nullptr || end == configured || *end != '\0' || port < 1 || port > 65535)
    return 42428;
  return static_cast<int>(port);
}

void initDefaultSettings() {
  namespace df = core2::data_folder;
  const fs::path data = df::path();
  core2::data_folder::create(data);

  core2::settings_store& s = core2::settings_store::instance();
  s.set_string(keys::db_file_name, (data / df::database_file).string(), false);
  s.set_string(keys::mood_map_file, (data / df::mood_map_file).string(), false);
  s.set_string(keys::artworks_path, (data / df::artworks_dir).string(), false);
  s.set_string(keys::harmovanta_path, data.string(), false);
  s.set_string(keys::identify_path, (data / df::identify_dir).string(), false);
  s.set_string(keys::fuzzy_search_directory, (data / df::search_dir).string(), false);
  s.set_string(keys::fuzzy_search_filename, df::search_index_file, false);
  s.set_string(keys::p2p_path, (data / df::cache_dir).string(), false);
  s.set_string(keys::crash_path, (data / df::crash_dir).string(), false);
  const std::string base = serviceBaseUrl();
  s.set_string(keys::server_url, base + "/service.php", false);
  s.set_string(keys::server_upload_url, base + "/upload_service.php", false);
  s.set_string(keys::social_server_url, base + "/social/service.php", false);
  s.set_string(keys::error_server_url, base + "/error_service.php", false);
  s.set_string(keys::p2p_server_name, serviceHost(base), false);
  s.set_int(keys::p2p_server_port, rendezvousPort(), false);
  s.set_int(keys::p2p_port, 55555, false);
  s.set_string(keys::supported_extensions,
               ".mp3.ogg.oga.flac.mpc.wv.spx.tta.m4a.m4b.m4p.mp4.3g2.wma.asf.aif.aiff.wav.ape",
               false);
}

int parseCommandLine(int argc, char** argv) {
  if (argc <= 1) return 0;
  for (int i = 0; i < argc; ++i) {
    for (CommandLineOption& option : g_options) {
      if (option.handled) continue;
      for (const char* alias : option.aliases) {
        if (alias != nullptr && std::string(argv[i]) == alias) {
          // The flag is set before the handler runs, so in "-h --help" the second argument finds
          // the option used and prints nothing. The handler's return value is dropped, and unknown
          // arguments pass silently.
          option.handled = true;
          option.handler();
          break;
        }
      }
    }
  }
  return 0;
}

void resetCommandLineOptions() {
  for (CommandLineOption& option : g_options) option.handled = false;
}

int enableLogging() {
  core2::enable_info_log();
  core2::enable_error_log();
  // Reads both log states back, so the setting is true only when both logs really are on.
  core2::settings_store::instance().set_bool(
      keys::db_print_debug_info, core2::is_info_log_enabled() && core2::is_error_log_enabled(),
      false);
  return 0;
}

int redirectOutput() {
  const fs::path log = logPath();
  const fs::path err = core2::data_folder::path() / core2::data_folder::error_log_file;
  // Printed before the switch so that it still reaches the original output, telling the user where
  // the rest goes.
  std::printf("Redirecting program output to file %s.\n", log.string().c_str());
  // Mode "w" empties an earlier log. A failure here returns 2 with stderr untouched; a failure on
  // the next stream returns 3 with stdout already moved.
  if (std::freopen(log.string().c_str(), "w", stdout) == nullptr) return 2;
  if (std::freopen(err.string().c_str(), "w", stderr) == nullptr) return 3;
  std::fflush(stdout);
  std::fflush(stderr);
  const std::time_t now = std::time(nullptr);
  // The text from asctime ends in its own newline, so the format has none.
  std::printf("Local time and date: %s", std::asctime(std::localtime(&now)));
  std::printf("Program output redirected to file \"%s.\"\n\n", log.generic_string().c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  return 0;
}

int printHelp() {
  const std::string log = logPath().string();
  std::printf(kHelpFormat, log.c_str());
  std::fflush(stdout);
  // Appends, so text that redirectOutput has put in the same file survives. If the file cannot be
  // opened, the help has already been printed and only the return value tells.
  FILE* file = std::fopen(log.c_str(), "a");
  if (file == nullptr) return 1;
  std::fprintf(file, kHelpFormat, log.c_str());
  std::fclose(file);
  return 0;
}

bool isHelpOption(const char* argument) {
  for (const CommandLineOption& option : g_options) {
    // Finds the help entry by its handler, so the aliases are listed in the table alone.
    if (option.handler != printHelp) continue;
    for (const char* alias : option.aliases) {
      if (alias != nullptr && std::string(argument) == alias) return true;
    }
  }
  return false;
}

void startCoreAndTheme() {
  QCppCore::instance();
  // The theme is added before it is selected by name, and both precede the window because widgets
  // such as TabMenu read pixmaps, fonts and colours in their constructors.
  ThemeManager::instance()->addTheme(new DarkTheme);
  ThemeManager::instance()->setTheme(QStringLiteral("DarkTheme"));
}

int runProgram(int argc, char** argv) {
  QApplication app(argc, argv);
  // Narrow path strings are UTF-8 bytes on this platform as they are: the
  // settings values and the core's paths need no conversion facet.
  initDefaultSettings();
  parseCommandLine(argc, argv);
  // One program per data folder: a second start brings the first one's
  // window forward and ends.
  const std::string folder = core2::data_folder::path().string();
  // Declared outside the block below so that the lock outlives the core's shutdown; a new start
  // cannot claim the folder while this one is still closing.
  SingleInstance instance(QString::fromStdString(folder));
  if (!instance.claim()) {
    const bool raised = instance.askToRaise();
    std::fprintf(stderr, "harmovanta: already running on %s%s\n", folder.c_str(),
                 raised ? "; its window was brought forward" : "");
    return 0;
  }
  QObject::connect(&instance, &SingleInstance::raiseRequested, &raiseMainWindow);
  int result = 0;
  {
    // Destroyed at the end of this block, after stop(), so it exists throughout the run and the
    // shutdown.
    core2::CrashReporter crashReporter(argc, argv);
    // Statics, so both outlive the block. The cleaner is built first and is thus destroyed after
    // the registration that was given it.
    static core2::file_cleaner fileCleaner;
    static const core2::cleaner::handler_registration fileCleanerRegistered(fileCleaner);
    startCoreAndTheme();
    MainWindow::instance();
    update_check::init();
    update_check::check_with_ui(false);
    result = app.exec();
    deleteMainWindow();
    update_check::cleanup();
    // Stopped here while QApplication still exists; the destructor of the static QCppCore would
    // run only after it is gone.
    QCppCore::instance()->stop();
  }
  return result;
}
