/*
 * Launches a probe program as a child process and checks which crash dumps it posts to a test web
 * service and which files it leaves in the crash folder. The fixture starts the service and
 * creates the folder; a test then writes dumps, scripts refusals or dropped connections where it
 * needs them, and only then launches the probe. As the upload happens outside the test process,
 * the tests judge it by exit status and printed text, by the requests the service recorded and by
 * the file names left over. The option check alone is called directly, without a child.
 */
#include "crash/crash_reporter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/optional/optional_io.hpp>

#include "crash/tests/run_probe.h"
#include "utils/testing/temp_dir.h"
#include "web_service.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;
using testing::probe_result;
using testing::run_probe;

constexpr const char* kErrorPath = "/error_service.php";

TEST(CrashReporterOptionTest, UploadOptionIsExactAndComesAfterTheProgramName) {
  struct option_case {
    std::vector<std::string> args;
    bool upload;
  };
  // The third row puts the option at index 0, the program name's place, so it must not count. The
  // next three differ from it by case, a trailing space and a single dash, which rules out
  // case-blind and prefix matching.
  const option_case cases[] = {
      {{"player", "--upload-crash-reports"}, true},
      {{"player", "--enable-logging", "--upload-crash-reports"}, true},
      {{"--upload-crash-reports"}, false},
      {{"player", "--Upload-Crash-Reports"}, false},
      {{"player", "--upload-crash-reports "}, false},
      {{"player", "-upload-crash-reports"}, false},
      {{"player"}, false},
  };
  // Taken by value because argv needs writable characters: the pointers lead into this copy's
  // strings, which must live until the call returns.
  for (option_case c : cases) {
    std::vector<char*> argv;
    for (std::string& a : c.args) argv.push_back(&a[0]);
    // The array ends with a null pointer, as main gets it, but the count leaves it out: {"player"}
    // gives a count of 1 and two elements.
    argv.push_back(nullptr);
    EXPECT_EQ(CrashReporter::upload_requested(static_cast<int>(c.args.size()), argv.data()),
              c.upload)
        << c.args.back();
  }
}

class CrashReporterTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs against a service
  // that did not start.
  void SetUp() override {
    stand_in::web_service_options options;
    options.test_hooks = true;
    service = std::make_unique<stand_in::web_service>(options);
    std::string error;
    ASSERT_TRUE(service->start(&error)) << error;
    fs::create_directory(crash);
  }

  // The stream is a temporary, closed at the end of the statement, so the content is in the file
  // before the probe starts.
  void write(const std::string& name, const std::string& content) {
    std::ofstream(crash / name, std::ios::binary) << content;
  }

  // Directory order is unspecified, so the names go into a set. Entries are listed whatever they
  // are: a directory or a dangling link counts too.
  std::set<std::string> names() const {
    std::set<std::string> found;
    // Without the uploader's hidden bookkeeping (its lock, refusal counts).
    for (fs::directory_iterator it(crash), end; it != end; ++it)
      if (it->path().filename().string()[0] != '.') found.insert(it->path().filename().string());
    return found;
  }

  // Blocks until the probe has ended. `finished` stays false when it could not be started or was
  // killed at the time-out, so tests assert it before they rely on the status.
  probe_result run(const std::vector<std::string>& args) {
    return run_probe(args, crash.string(), service->url(kErrorPath));
  }

  // Declared before `crash`, which is built from its path. Destruction runs in reverse, so the
  // service goes before this folder.
  core2::testing::temp_dir dir;
  const fs::path crash = dir.path() / "crash";
  std::unique_ptr<stand_in::web_service> service;
};

// The form of one dump: five text fields and the dump, in this order.
void expect_report_form(const stand_in::request_record& request) {
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, kErrorPath);
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"version", "723"},
      {"product", "desktop.linux"},
      {"product_version", "0.7.2.3"},
      {"api_version", "1"},
      {"source_code_revision", "unknown"}};
  // A fatal assertion leaves only this helper and the caller goes on, which is why the upload test
  // checks for 6 parts again before it reads part 5.
  ASSERT_EQ(request.parts.size(), texts.size() + 1);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(request.parts[i].name, texts[i].first);
    EXPECT_EQ(request.parts[i].data, texts[i].second);
    EXPECT_FALSE(request.parts[i].filename);
  }
  EXPECT_EQ(request.parts.back().name, "minidump");
  // The file name sent is a constant, not the dump's own, so tests tell dumps apart by their data.
  EXPECT_EQ(request.parts.back().filename, std::string("file"));
}

TEST_F(CrashReporterTest, UploadSendsEveryDumpAndDeletesOnlyTheAcceptedOnes) {
  write("a.dmp", "first dump");
  // The explicit length, 6 + 1 + 4 bytes, keeps what follows the zero byte; without it the string
  // would end at "second" and a dump cut short on upload would go unnoticed.
  write("b.dmp", std::string("second\0dump", 11));
  stand_in::scripted_reply refuse;
  refuse.path = kErrorPath;
  refuse.status = 500;
  service->script(refuse);

  // The option counts anywhere after the program name.
  probe_result r = run({"something", "--upload-crash-reports"});
  ASSERT_TRUE(r.finished);
  EXPECT_TRUE(r.exited_with(0)) << "status " << r.status;
  EXPECT_EQ(r.out, "");  // the program goes no further

  std::vector<stand_in::request_record> requests = service->requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) expect_report_form(request);
  ASSERT_EQ(requests[0].parts.size(), 6u);
  ASSERT_EQ(requests[1].parts.size(), 6u);
  // The order of upload is left open. The 500 met the first request, whichever dump that carried,
  // so the dump found there must be the one still on disk: "first dump" in requests[0] means a.dmp
  // stays and b.dmp is gone.
  const std::string refused = requests[0].parts[5].data;
  const std::string accepted = requests[1].parts[5].data;
  EXPECT_EQ((std::set<std::string>{refused, accepted}),
            (std::set<std::string>{"first dump", std::string("second\0dump", 11)}));
  EXPECT_EQ(names(), std::set<std::string>{refused == "first dump" ? "a.dmp" : "b.dmp"});
}

// A refused dump is sent again at the next starts and given up (deleted)
// at its third refusal; an accepted one leaves no count behind.
TEST_F(CrashReporterTest, ARefusedDumpIsGivenUpAfterAFewRefusals) {
  write("a.dmp", "refused dump");
  stand_in::scripted_reply refuse;
  refuse.path = kErrorPath;
  refuse.status = 500;
  // With 0 the refusal holds for all three starts instead of being used up by the first.
  refuse.times = 0;
  service->script(refuse);
  for (int start = 1; start <= 3; ++start) {
    probe_result r = run({"--upload-crash-reports"});
    ASSERT_TRUE(r.finished);
    // The service's record grows over the starts, so a total equal to `start` means one attempt
    // per start, with no retry inside a run.
    EXPECT_EQ(service->requests().size(), static_cast<std::size_t>(start));
    EXPECT_EQ(names().count("a.dmp"), start < 3 ? 1u : 0u) << start;
  }
  EXPECT_TRUE(fs::is_empty(crash) || names().empty());
  // names() hides dot files, so the refusal count has to be looked for by its own name.
  EXPECT_FALSE(fs::exists(crash / ".a.dmp.refused"));
}

// The endpoint cannot be reached: the first failure ends the upload, and
// every dump stays.
TEST_F(CrashReporterTest, UploadStopsAtTheFirstTransportFailure) {
  for (const char* name : {"a.dmp", "b.dmp", "c.dmp"}) write(name, name);
  stand_in::scripted_reply drop;
  drop.path = kErrorPath;
  drop.drop = true;
  drop.times = 0;
  service->script(drop);
  probe_result r = run({"--upload-crash-reports"});
  ASSERT_TRUE(r.finished);
  EXPECT_TRUE(r.exited_with(0)) << "status " << r.status;
  // A dropped request is still recorded, so one record for three dumps shows that the other two
  // were not tried.
  EXPECT_EQ(service->requests().size(), 1u);
  EXPECT_EQ(names(), (std::set<std::string>{"a.dmp", "b.dmp", "c.dmp"}));
}

// While another uploader holds the crash folder's lock, an upload sends
// nothing.
TEST_F(CrashReporterTest, OneUploaderAtATime) {
  write("a.dmp", "dump");
  // An flock lock belongs to the open file description, so the one held here shuts out the probe,
  // which opens the file for itself. O_CREAT is needed as no upload has made the file yet.
  const int fd = ::open((crash / CrashReporter::lock_file_name).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  probe_result r = run({"--upload-crash-reports"});
  ASSERT_TRUE(r.finished);
  EXPECT_TRUE(r.exited_with(0)) << "status " << r.status;
  EXPECT_TRUE(service->requests().empty());
  EXPECT_EQ(names(), std::set<std::string>{"a.dmp"});
  ::close(fd);
  // With the descriptor closed the lock is free, and the same dump now goes out: the lock alone
  // had held it back.
  r = run({"--upload-crash-reports"});
  EXPECT_EQ(service->requests().size(), 1u);
  EXPECT_TRUE(names().empty());
}

TEST_F(CrashReporterTest, OnlyFinishedReadableDumpsAreSent) {
  write("good.dmp", "good");
  write("x.DMP", "capitals");
  write("y.dmp.part", "still being written");
  write("z.dmpx", "other extension");
  write("dmp", "no extension");
  // This directory and the link below have the right extension but hold no readable dump. They
  // must be passed over without keeping good.dmp from being sent.
  fs::create_directory(crash / "dir.dmp");
  fs::create_symlink(dir.path() / "missing", crash / "gone.dmp");

  probe_result r = run({"--upload-crash-reports"});
  ASSERT_TRUE(r.finished);
  EXPECT_TRUE(r.exited_with(0)) << "status " << r.status;
  std::vector<stand_in::request_record> requests = service->requests();
  ASSERT_EQ(requests.size(), 1u);
  expect_report_form(requests[0]);
  EXPECT_EQ(requests[0].parts.back().data, "good");
  EXPECT_EQ(names(),
            (std::set<std::string>{"x.DMP", "y.dmp.part", "z.dmpx", "dmp", "dir.dmp", "gone.dmp"}));
}

TEST_F(CrashReporterTest, UploadWithoutCrashFolderEndsAtOnce) {
  fs::remove(crash);
  probe_result r = run({"--upload-crash-reports"});
  ASSERT_TRUE(r.finished);
  EXPECT_TRUE(r.exited_with(0)) << "status " << r.status;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(service->requests().empty());
  // The uploader must not create the folder either, for instance to place its lock file.
  EXPECT_FALSE(fs::exists(crash));
}

TEST_F(CrashReporterTest, NormalStartMakesOneUploadAttemptAndLeavesNoZombie) {
  write("c.dmp", "crashed last time");
  // The option in other letters is no option: this is a normal start.
  probe_result r = run({"--Upload-Crash-Reports", "wait-uploader"});
  ASSERT_TRUE(r.finished);
  EXPECT_TRUE(r.exited_with(0)) << "status " << r.status;
  // "normal start" shows that the program carried on, where an upload run prints nothing; the 0
  // shows that no child was left unreaped.
  EXPECT_EQ(r.out, "normal start\nchildren left: 0\n");

  // The uploading copy has ended: what it sent is all it will send.
  std::vector<stand_in::request_record> requests = service->requests();
  ASSERT_EQ(requests.size(), 1u);
  expect_report_form(requests[0]);
  EXPECT_EQ(requests[0].parts.back().data, "crashed last time");
  EXPECT_TRUE(names().empty());
}

// A start after a run that did not crash (no dump, or only what is not a
// finished dump) starts no uploading copy; one with a dump does.
TEST_F(CrashReporterTest, TheUploaderStartsOnlyWhenThereIsADump) {
  write("notes.txt", "not a dump");
  write("d.dmp.tmp", "an unfinished dump");
  probe_result r = run({"tell-uploader", "wait-uploader"});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.out, "normal start\nuploader started: 0\nchildren left: 0\n");

  // The two earlier files are still there, so this dump is the only difference between the runs.
  write("e.dmp", "crashed last time");
  r = run({"tell-uploader", "wait-uploader"});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.out, "normal start\nuploader started: 1\nchildren left: 0\n");
  EXPECT_EQ(service->requests().size(), 1u);
}

}  // namespace
}  // namespace core2
