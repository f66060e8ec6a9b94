// Test and benchmark helper: the two stand-ins (rendezvous servers and web
// service) started as child processes on 127.0.0.1 with free ports, their
// logs in a folder of the caller's, and the addresses a sync_peer device
// is given.
//
//   testing::stand_in_processes servers(dir, {"--immediate-pongs"}, {"--test-hooks"});
//   if (!servers.start()) ...
//   {HV_SYNC_PEER, home, "--service", servers.service_url(), "--rendezvous",
//    servers.rendezvous_address(), ...}
//
// Threads: one thread.
#ifndef HARMOVANTA_CORE2_CORE_TESTING_STAND_IN_PROCESSES_H_
#define HARMOVANTA_CORE2_CORE_TESTING_STAND_IN_PROCESSES_H_

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "core/testing/peer_process.h"

namespace core2 {
namespace testing {

class stand_in_processes {
 public:
  // `rendezvous_args` and `web_args` are added to each server's command.
  stand_in_processes(boost::filesystem::path log_folder, std::vector<std::string> rendezvous_args,
                     std::vector<std::string> web_args)
      : _logs(std::move(log_folder)),
        _rendezvous_args(std::move(rendezvous_args)),
        _web_args(std::move(web_args)) {}

  // Starts both and waits for their ports; false when either did not come.
  bool start(const std::string& rendezvous_server, const std::string& web_server) {
    const std::string control = (_logs / "rendezvous.control").string();
    std::vector<std::string> args = {rendezvous_server, "--port1", "0", "--port2", "0",
                                     "--control",       control};
    args.insert(args.end(), _rendezvous_args.begin(), _rendezvous_args.end());
    _rendezvous = std::make_unique<child>(args, (_logs / "rendezvous.log").string());
    std::string line;
    if (!_rendezvous->wait_line("rendezvous on ", &line, std::chrono::seconds(30))) return false;
    unsigned port1 = 0, port2 = 0;
    if (std::sscanf(line.c_str(), "rendezvous on 127.0.0.1:%u and 127.0.0.1:%u, control on ",
                    &port1, &port2) != 2 ||
        line.find(", control on " + control) == std::string::npos)
      return false;
    _rendezvous_address = "127.0.0.1:" + std::to_string(port1);
    _control_path = control;
    args = {web_server, "--port", "0", "--rendezvous", control};
    args.insert(args.end(), _web_args.begin(), _web_args.end());
    _web = std::make_unique<child>(args, (_logs / "webservice.log").string());
    if (!_web->wait_line("webservice: listening on ", &line, std::chrono::seconds(30)))
      return false;
    _service_url = line.substr(std::string("webservice: listening on ").size());
    return true;
  }

  const std::string& service_url() const { return _service_url; }
  const std::string& rendezvous_address() const { return _rendezvous_address; }
  // The socket of the rendezvous stand-in's control channel.
  const std::string& control_path() const { return _control_path; }

 private:
  boost::filesystem::path _logs;
  std::vector<std::string> _rendezvous_args, _web_args;
  std::unique_ptr<child> _rendezvous, _web;
  std::string _rendezvous_address, _control_path, _service_url;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_TESTING_STAND_IN_PROCESSES_H_
