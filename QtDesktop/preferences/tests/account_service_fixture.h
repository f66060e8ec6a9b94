// A test fixture for the account forms: the real core in a temporary home,
// started once for the test program, with the stand-in web service. Each
// case waits until the service trusts this device (requests name it then)
// and starts logged out. Accounts are seeded from another device, so that
// this one can log in to them.
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_TESTS_ACCOUNT_SERVICE_FIXTURE_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_TESTS_ACCOUNT_SERVICE_FIXTURE_H_

#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_home.h"
#include "gui_test.h"
#include "sync_line_edit.h"
#include "utils/murmur_hash.h"
#include "web_service.h"
#include "with_dark_theme.h"

class AccountServiceFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new gui_test::TemporaryHome;
    core_ = new gui_test::StartedCore(*home_);
  }
  static void TearDownTestSuite() {
    delete core_;
    delete home_;
    core_ = nullptr;
    home_ = nullptr;
  }

  void SetUp() override {
    namespace keys = core2::settings_keys;
    ASSERT_TRUE(core_->isValid());
    ASSERT_TRUE(gui_test::waitUntil(
        [] {
          core2::settings_store& s = core2::settings_store::instance();
          return s.get_bool(keys::is_trusted) && !s.get_string(keys::user_id).empty();
        },
        30000));
    core2::settings_store::instance().set_bool(keys::is_logged_account, false, true);
    service().clear_script();
  }

  static stand_in::web_service& service() { return core_->service(); }
  static std::string stored(const char* key) {
    return core2::settings_store::instance().get_string(key);
  }

  // The account `name` made from another device.
  static void seedAccount(const std::string& name, const std::string& password) {
    const std::string other = "other-device-" + name;
    service().state().add_device(other);
    picojson::object params;
    params["userId"] = picojson::value(other);
    params["account"] = picojson::value(name);
    params["password"] = picojson::value(static_cast<double>(core2::web_service_hash(password)));
    params["login"] = picojson::value(false);
    params["e-mail"] = picojson::value(name + "@example.org");
    ASSERT_EQ(service().state().call("account_register", params, service().url("")).error_code, 0);
  }

  // The "account_register" calls the service has received.
  static int registerCalls() {
    int count = 0;
    for (const stand_in::request_record& r : service().requests())
      if (r.body.find("\"account_register\"") != std::string::npos) ++count;
    return count;
  }

  // Types into a field as the user does, after clicking into it.
  static void fill(SyncLineEdit* field, const QString& text) {
    field->setFocus();
    gui_test::typeText(field, text);
  }

  WithDarkTheme theme_;
  static inline gui_test::TemporaryHome* home_ = nullptr;
  static inline gui_test::StartedCore* core_ = nullptr;
};

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_TESTS_ACCOUNT_SERVICE_FIXTURE_H_
