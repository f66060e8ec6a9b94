/*
 * Turns JSON text into scripted replies and recorded requests into JSON, and holds both lists for
 * the threads that share a test_hooks. Replies enter through add and leave through take, which
 * searches them in the order they were added and counts down their uses. Requests enter through
 * record, which wakes the threads sleeping in wait_for_requests. One mutex guards both lists; take
 * and requests return copies, so a caller can use the result without the lock.
 */
#include "test_hooks.h"

#include <strings.h>

#include <cmath>
#include <limits>

#include "utils/json_text.h"

namespace stand_in {

boost::optional<std::string> request_record::header(const std::string& name) const {
  for (const auto& h : headers)
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
  return boost::none;
}

picojson::value to_json(const request_record& record) {
  picojson::object o;
  o["method"] = picojson::value(record.method);
  o["path"] = picojson::value(record.path);
  o["query"] = picojson::value(record.query);
  picojson::array headers;
  // An array of pairs rather than an object, so that repeated header names and their order
  // survive.
  for (const auto& h : record.headers)
    headers.emplace_back(picojson::array{picojson::value(h.first), picojson::value(h.second)});
  o["headers"] = picojson::value(headers);
  o["body"] = picojson::value(record.body);
  picojson::array parts;
  for (const form_part& p : record.parts) {
    picojson::object part;
    part["name"] = picojson::value(p.name);
    part["filename"] = p.filename ? picojson::value(*p.filename) : picojson::value();
    part["data"] = picojson::value(p.data);
    parts.emplace_back(part);
  }
  o["parts"] = picojson::value(parts);
  return picojson::value(o);
}

picojson::value to_json(const std::vector<request_record>& records) {
  picojson::array a;
  for (const request_record& r : records) a.push_back(to_json(r));
  return picojson::value(a);
}

namespace {

// An absent key succeeds and leaves *out alone, so the default in scripted_reply stands. Fractions
// are cut off: 1.9 reads as 1.
template <typename T>
bool read_number(const picojson::object& o, const char* key, T* out, std::string* error) {
  auto it = o.find(key);
  if (it == o.end()) return true;
  if (!it->second.is<double>()) {
    *error = std::string(key) + " must be a number";
    return false;
  }
  double v = it->second.get<double>();
  // -1 cast to T is positive only when T is unsigned. The range test below would not catch this
  // case: its lower bound for a 64-bit size_t is -2^64, so -5 would pass.
  if (v < 0 && static_cast<T>(-1) > 0) {
    *error = std::string(key) + " must not be negative";
    return false;
  }
  // A value that T cannot hold must not reach the cast: 2^digits is the
  // first value above T's range, and (negated) T's lowest when T is signed.
  const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
  // For a 32-bit int the limit is 2147483648: 2147483647 passes, 2147483648 fails. Written as a
  // negation so that NaN, which fails every comparison, is refused too.
  if (!(v < limit && v >= -limit)) {
    *error = std::string(key) + " is out of range";
    return false;
  }
  *out = static_cast<T>(v);
  return true;
}

bool read_bool(const picojson::object& o, const char* key, bool* out, std::string* error) {
  auto it = o.find(key);
  if (it == o.end()) return true;
  if (!it->second.is<bool>()) {
    *error = std::string(key) + " must be true or false";
    return false;
  }
  *out = it->second.get<bool>();
  return true;
}

bool read_string(const picojson::object& o, const char* key, std::string* out, std::string* error) {
  auto it = o.find(key);
  if (it == o.end()) return true;
  if (!it->second.is<std::string>()) {
    *error = std::string(key) + " must be a string";
    return false;
  }
  *out = it->second.get<std::string>();
  return true;
}

}  // namespace

// Fills a local reply and moves it to *out only at the end, so a failure leaves *out unchanged.
// Unknown keys are ignored, and {} gives the default reply: status 200, any path, once.
bool from_json(const std::string& text, scripted_reply* out, std::string* error) {
  picojson::value v;
  std::string parse_error;
  core2::parse_json(text, v, &parse_error);
  if (!parse_error.empty() || !v.is<picojson::object>()) {
    *error = "the script must be a JSON object";
    return false;
  }
  const picojson::object& o = v.get<picojson::object>();
  scripted_reply r;
  if (!read_string(o, "path", &r.path, error) ||
      !read_string(o, "rpc_method", &r.rpc_method, error) ||
      !read_number(o, "status", &r.status, error) || !read_string(o, "body", &r.body, error) ||
      !read_number(o, "filler_bytes", &r.filler_bytes, error) ||
      !read_bool(o, "omit_length", &r.omit_length, error) ||
      !read_number(o, "delay_ms", &r.delay_ms, error) || !read_bool(o, "drop", &r.drop, error) ||
      !read_bool(o, "pass_through", &r.pass_through, error) ||
      !read_number(o, "drip_ms", &r.drip_ms, error) ||
      !read_bool(o, "endless", &r.endless, error) || !read_bool(o, "stall", &r.stall, error) ||
      !read_number(o, "cut_after", &r.cut_after, error) ||
      !read_number(o, "times", &r.times, error))
    return false;
  // Three cases: an absent key keeps text/plain, null removes the header, a string replaces it.
  auto type = o.find("content_type");
  if (type != o.end()) {
    if (type->second.is<picojson::null>()) {
      r.content_type = boost::none;
    } else if (type->second.is<std::string>()) {
      r.content_type = type->second.get<std::string>();
    } else {
      *error = "content_type must be a string or null";
      return false;
    }
  }
  auto headers = o.find("headers");
  if (headers != o.end()) {
    if (!headers->second.is<picojson::object>()) {
      *error = "headers must be an object";
      return false;
    }
    for (const auto& h : headers->second.get<picojson::object>()) {
      if (!h.second.is<std::string>()) {
        *error = "header values must be strings";
        return false;
      }
      r.headers.emplace_back(h.first, h.second.get<std::string>());
    }
  }
  // filler_bytes and cut_after are unsigned, so read_number has already refused negative values
  // for them.
  if (r.status < 100 || r.status > 999 || r.times < 0 || r.delay_ms < 0 || r.drip_ms < 0) {
    *error = "status must be 100 to 999, times, delay_ms and drip_ms not negative";
    return false;
  }
  *out = std::move(r);
  return true;
}

void test_hooks::add(scripted_reply reply) {
  std::lock_guard<std::mutex> guard(_lock);
  _script.push_back(std::move(reply));
}

void test_hooks::clear_script() {
  std::lock_guard<std::mutex> guard(_lock);
  _script.clear();
}

// A batch (a JSON array) or a "method" that is not a string also gives an empty name, which in
// take fits only replies whose rpc_method is empty.
std::string json_rpc_method(const std::string& body) {
  picojson::value call;
  std::string error;
  core2::parse_json(body, call, &error);
  if (!error.empty() || !call.is<picojson::object>()) return std::string();
  const picojson::object& o = call.get<picojson::object>();
  auto method = o.find("method");
  if (method == o.end() || !method->second.is<std::string>()) return std::string();
  return method->second.get<std::string>();
}

boost::optional<scripted_reply> test_hooks::take(const std::string& path,
                                                 const std::string& rpc_method) {
  std::lock_guard<std::mutex> guard(_lock);
  for (auto it = _script.begin(); it != _script.end(); ++it) {
    if (!it->path.empty() && it->path != path) continue;
    if (!it->rpc_method.empty() && it->rpc_method != rpc_method) continue;
    // Copied before the erase below, which destroys the element. The copy carries the count from
    // before this use.
    scripted_reply reply = *it;
    // With times 2, the first call leaves 1 and the second removes the reply. Zero enters neither
    // branch, so the reply stays and hides later ones that fit the same requests.
    if (it->times == 1)
      _script.erase(it);
    else if (it->times > 1)
      --it->times;
    return reply;
  }
  return boost::none;
}

void test_hooks::record(request_record request) {
  {
    std::lock_guard<std::mutex> guard(_lock);
    _requests.push_back(std::move(request));
  }
  // Notified after the lock is released, so a woken thread need not block on it. All are woken
  // because each may wait for a different count.
  _recorded.notify_all();
}

std::vector<request_record> test_hooks::requests() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _requests;
}

void test_hooks::clear_requests() {
  std::lock_guard<std::mutex> guard(_lock);
  _requests.clear();
}

bool test_hooks::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(_lock);
  // The condition is tested before sleeping and after every wake-up. It counts all requests since
  // the last clear_requests, including those recorded before this call.
  return _recorded.wait_for(guard, timeout, [&] { return _requests.size() >= count; });
}

}  // namespace stand_in
