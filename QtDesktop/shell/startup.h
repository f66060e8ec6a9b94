// The program's start-up and shut-down, as functions that tests can drive
// without running the whole program:
//
//   initDefaultSettings   the memory-only start-up settings (paths in the
//                         data folder, service endpoints, ports, the
//                         supported file extensions) and the data folder's
//                         sub-folders;
//   parseCommandLine      the three options "--enable-logging",
//                         "--redirect-output" and "--help" (aliases "-h",
//                         "/h", "/?"), each acting at most once, in the
//                         order they appear, matched case-sensitively;
//   runProgram            everything main() does, in its fixed order.
//
// The web service endpoints point at the stand-in service on 127.0.0.1 at
// kServicePort; the environment variable HARMOVANTA_SERVICE_URL (for
// example "http://192.168.1.5:8080") replaces that base.
//
// Threads: GUI thread, before the event loop starts or after it ends.
#ifndef HARMOVANTA_QTDESKTOP_SHELL_STARTUP_H_
#define HARMOVANTA_QTDESKTOP_SHELL_STARTUP_H_

#include <string>

// The port the stand-in web service listens on when `make run` starts it.
constexpr int kServicePort = 47080;

// The base address of the web service ("http://host:port", no trailing
// slash): HARMOVANTA_SERVICE_URL when set and not empty, else the stand-in.
std::string serviceBaseUrl();
// The host part of a base address ("127.0.0.1" for the stand-in).
std::string serviceHost(const std::string& baseUrl);
// The UDP port of the first rendezvous server, on the service's host:
// HARMOVANTA_RENDEZVOUS_PORT when it holds a port number, else 42428 (the
// stand-in's under `make run`).
int rendezvousPort();

void initDefaultSettings();
int parseCommandLine(int argc, char** argv);
int enableLogging();
int redirectOutput();
int printHelp();
// Whether `argument` is one of the help option's aliases.
bool isHelpOption(const char* argument);
// Starts the core (QCppCore) and selects the dark theme, as the program
// does before it makes its main window.
void startCoreAndTheme();
// Clears the handled flags of the options (tests run the table repeatedly).
void resetCommandLineOptions();

// The whole program: start-up, the event loop, shut-down. Returns the event
// loop's exit code.
int runProgram(int argc, char** argv);

#endif  // HARMOVANTA_QTDESKTOP_SHELL_STARTUP_H_
