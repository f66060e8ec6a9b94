// Test helper: the stand-in web service started on 127.0.0.1 with its test
// hooks, and the settings pointed at it as far as the test asks: not at all
// (another server, elsewhere), the endpoint ("server_url", its
// "/service.php"), and the user "user-1". The service knows the device
// "user-1" in every case.
//
//   server_ = testing::start_stand_in(testing::service_settings::url_and_user);
//   ASSERT_TRUE(server_);
#ifndef HARMOVANTA_CORE2_CORE_TESTING_STAND_IN_SERVICE_H_
#define HARMOVANTA_CORE2_CORE_TESTING_STAND_IN_SERVICE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "web_service.h"

namespace core2 {
namespace testing {

enum class service_settings { none, url, url_and_user };

// Null (and a test failure saying why) when the service does not start.
inline std::unique_ptr<stand_in::web_service> start_stand_in(service_settings settings) {
  stand_in::web_service_options options;
  options.test_hooks = true;
  options.known_devices = {"user-1"};
  auto service = std::make_unique<stand_in::web_service>(options);
  std::string error;
  if (!service->start(&error)) {
    ADD_FAILURE() << "the stand-in web service did not start: " << error;
    return nullptr;
  }
  if (settings == service_settings::none) return service;
  settings_store& s = settings_store::instance();
  s.set_string(settings_keys::server_url, service->url("/service.php"), false);
  if (settings == service_settings::url_and_user)
    s.set_string(settings_keys::user_id, "user-1", false);
  return service;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_TESTING_STAND_IN_SERVICE_H_
