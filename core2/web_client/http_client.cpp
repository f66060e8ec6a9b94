#include "web_client/http_client.h"

#include <curl/curl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <boost/filesystem.hpp>

#include "utils/case_mapping.h"
#include "utils/log.h"
#include "utils/log_text.h"
#include "web_client/curl_handles.h"

namespace core2 {
namespace {

// libcurl's process-wide state: set up before the first client, torn down
// at exit after the last.
struct curl_library {
  curl_library() { curl_global_init(CURL_GLOBAL_ALL); }
  ~curl_library() { curl_global_cleanup(); }
};

void ensure_curl_library() { static curl_library library; }

constexpr char kUserAgent[] = "harmovanta";
// The only schemes a transfer or a redirect may use: a reply must never
// make the client read a local file or speak another protocol.
constexpr char kAllowedSchemes[] = "http,https";
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kPostTimeoutSeconds = 120;
constexpr long kGetTimeoutSeconds = 120;
constexpr long kMultipartTimeoutSeconds = 30;
constexpr long kMaxRedirects = 5;

// Where a transfer's reply body goes.
struct reply_sink {
  std::string* text = nullptr;
  std::vector<std::uint8_t>* bytes = nullptr;
  // The most bytes accepted.
  std::size_t limit = 0;
  // Whether the head of the last reply (status line and headers) arrived
  // up to its closing blank line: libcurl takes a reply that breaks off in
  // its head for a complete one without a body.
  bool head_complete = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<reply_sink*>(user);
  const std::size_t n = size * count;
  if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0)
    sink->head_complete = false;  // a new reply begins (interim, redirect or final)
  else if ((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n'))
    sink->head_complete = true;
  return n;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<reply_sink*>(user);
  if (sink->text == nullptr && sink->bytes == nullptr) return 0;
  std::size_t n = size * count;
  std::size_t have = sink->text != nullptr ? sink->text->size() : sink->bytes->size();
  if (n > sink->limit - have) return 0;  // makes libcurl fail the transfer
  if (sink->text != nullptr)
    sink->text->append(data, n);
  else
    sink->bytes->insert(sink->bytes->end(), data, data + n);
  return n;
}

int on_progress(void* abort_flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(abort_flag)->load() ? 1 : 0;
}

// Sets the options of one transfer. The first option libcurl refuses fails
// the transfer: the options after it are not set, and `taken` answers
// false with an error line.
class transfer_options {
 public:
  explicit transfer_options(CURL* handle) : _handle(handle) {}

  template <typename T>
  transfer_options& set(CURLoption option, T value) {
    if (_refused != CURLE_OK) return *this;
    CURLcode code = curl_easy_setopt(_handle, option, value);
    if (code != CURLE_OK) {
      _refused = code;
      _option = option;
    }
    return *this;
  }

  bool taken(const std::string& url) const {
    if (_refused == CURLE_OK) return true;
    const curl_easyoption* known = curl_easy_option_by_id(_option);
    std::string name = known != nullptr ? known->name : std::to_string(_option);
    write_error_log("cURL: option %s refused: %s on host: %s", name.c_str(),
                    curl_easy_strerror(_refused), log_text(url).c_str());
    return false;
  }

 private:
  CURL* _handle;
  CURLcode _refused = CURLE_OK;
  CURLoption _option = CURLOPT_URL;
};

// The options of every transfer.
void set_common_options(transfer_options& options, const std::string& url, reply_sink* sink,
                        const std::atomic<bool>* abort_flag, std::chrono::seconds low_speed_window,
                        char* error_buffer) {
  const long window = std::max<long>(1, static_cast<long>(low_speed_window.count()));
  options.set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_URL, url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, kAllowedSchemes)
      .set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes)
      .set(CURLOPT_MAXREDIRS, kMaxRedirects)
      .set(CURLOPT_NOPROGRESS, 0L)
      .set(CURLOPT_XFERINFOFUNCTION, on_progress)
      .set(CURLOPT_XFERINFODATA, abort_flag)
      .set(CURLOPT_WRITEFUNCTION, on_write)
      .set(CURLOPT_WRITEDATA, sink)
      .set(CURLOPT_HEADERFUNCTION, on_header)
      .set(CURLOPT_HEADERDATA, sink)
      .set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink->limit))
      .set(CURLOPT_USERAGENT, kUserAgent)
      .set(CURLOPT_ERRORBUFFER, error_buffer)
      .set(CURLOPT_FAILONERROR, 1L)
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4)
      .set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds)
      // Less than low_speed_bytes in the window, as an average speed.
      .set(CURLOPT_LOW_SPEED_LIMIT, std::max<long>(1, http_client::low_speed_bytes / window))
      .set(CURLOPT_LOW_SPEED_TIME, window);
}

void set_cookie_file(transfer_options& options, const std::string& cookie_file) {
  if (cookie_file.empty()) return;
  options.set(CURLOPT_COOKIEFILE, cookie_file.c_str()).set(CURLOPT_COOKIEJAR, cookie_file.c_str());
}

// A new transfer handle, or null (with an error line) when the client was
// aborted or libcurl cannot make one.
curl::easy_handle open_transfer(const std::atomic<bool>& abort_flag, const std::string& url) {
  if (abort_flag.load()) {
    write_error_log("cURL: %s on host: %s", curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK),
                    log_text(url).c_str());
    return nullptr;
  }
  curl::easy_handle handle(curl_easy_init());
  if (!handle) write_error_log("cURL is not initialized");
  return handle;
}

// Runs the transfer and turns libcurl's outcome into the client's result:
// the status only when the server's status itself failed the transfer; a
// status line followed by a cut, a stall or an oversized body is -1, and
// so is a reply that sends the call elsewhere (a redirect that was not
// followed): its body is no answer to the call.
int perform(CURL* handle, const reply_sink& sink, const char* error_buffer,
            const std::string& url) {
  CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_OK && !sink.head_complete) {
    write_error_log("cURL: reply cut off in its head on host: %s", log_text(url).c_str());
    return -1;
  }
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status <= 399) {
      write_error_log("cURL: the reply redirects (%ld), which is not followed, on host: %s", status,
                      log_text(url).c_str());
      return -1;
    }
    return 0;
  }
  long status = 0;
  if (code == CURLE_HTTP_RETURNED_ERROR) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  write_error_log(
      "cURL: %s on host: %s",
      log_text(error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code)).c_str(),
      log_text(url).c_str());
  return status >= 400 && status <= 999 ? static_cast<int>(status) : -1;
}

// True when `type` begins with `prefix`, compared without regard to case
// (the program's own folding, whatever the C locale says of 'I').
bool has_prefix_nocase(const std::string& type, const std::string& prefix) {
  if (type.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower_codepoint(static_cast<unsigned char>(type[i])) !=
        lower_codepoint(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// Deletes the fields and empties the vector on every way out of
// post_multipart.
class field_owner {
 public:
  explicit field_owner(std::vector<http_multipart_form_field_base*>& fields) : _fields(fields) {}
  ~field_owner() {
    for (http_multipart_form_field_base* field : _fields) delete field;
    _fields.clear();
  }

 private:
  std::vector<http_multipart_form_field_base*>& _fields;
};

}  // namespace

http_client& http_client::instance() {
  static http_client client;
  return client;
}

http_client::http_client() {
  ensure_curl_library();
  // The cookie file lives in a folder only this user can enter, under a
  // name nobody can guess or take first.
  const char* tmp = std::getenv("TMPDIR");
  std::string folder =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/harmovanta-http-XXXXXX";
  if (mkdtemp(&folder[0]) == nullptr) {
    write_error_log("http_client: no folder for the cookie file: %s", std::strerror(errno));
    return;
  }
  _cookie_dir = folder;
  std::string file = _cookie_dir + "/cookies-XXXXXX";
  int fd = mkstemp(&file[0]);
  if (fd < 0) {
    write_error_log("http_client: no cookie file: %s", std::strerror(errno));
    return;
  }
  close(fd);
  _cookie_file = file;
}

http_client::~http_client() {
  if (_cookie_dir.empty()) return;
  // libcurl rewrites the jar through temporary files beside it: take the
  // whole folder.
  boost::system::error_code ignored;
  boost::filesystem::remove_all(_cookie_dir, ignored);
}

int http_client::post(const std::string& url, const std::string& content_type,
                      const std::string& body, std::string& reply, std::size_t limit) {
  return post_with_date(url, content_type, std::string(), std::string(), body, reply, nullptr,
                        limit);
}

int http_client::post(const std::string& url, const std::string& content_type,
                      const std::string& body, std::string& reply, std::int64_t& date,
                      std::size_t limit) {
  return post_with_date(url, content_type, std::string(), std::string(), body, reply, &date, limit);
}

int http_client::post(const std::string& url, const std::string& content_type,
                      const std::string& user, const std::string& password, const std::string& body,
                      std::string& reply) {
  return post_with_date(url, content_type, user, password, body, reply, nullptr, max_reply_bytes);
}

int http_client::post_with_date(const std::string& url, const std::string& content_type,
                                const std::string& user, const std::string& password,
                                const std::string& body, std::string& reply, std::int64_t* date,
                                std::size_t limit) {
  reply.clear();
  if (date != nullptr) *date = 0;
  curl::easy_handle handle = open_transfer(_abort, url);
  if (!handle) return -1;
  // An empty "Content-Type:" line keeps libcurl from sending its default
  // form type, so that no Content-Type header goes out at all.
  std::string type_line = "Content-Type: " + content_type;
  curl::header_list headers =
      curl::make_header_list({content_type.empty() ? "Content-Type:" : type_line.c_str()});
  char error_buffer[CURL_ERROR_SIZE] = {};
  reply_sink sink;
  sink.text = &reply;
  sink.limit = std::min(limit, max_reply_bytes);
  CURL* h = handle.get();
  transfer_options options(h);
  options.set(CURLOPT_HTTPHEADER, headers.get());
  if (!user.empty()) {
    options.set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC))
        .set(CURLOPT_USERNAME, user.c_str())
        .set(CURLOPT_PASSWORD, password.c_str());
  }
  options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()))
      .set(CURLOPT_POSTFIELDS, body.data());
  set_common_options(options, url, &sink, &_abort, _low_speed_window.load(), error_buffer);
  options.set(CURLOPT_TIMEOUT, kPostTimeoutSeconds);
  if (!options.taken(url)) return -1;
  int result = perform(h, sink, error_buffer, url);
  if (result != 0) reply.clear();
  curl_header* stated = nullptr;
  if (result == 0 && date != nullptr &&
      curl_easy_header(h, "Date", 0, CURLH_HEADER, -1, &stated) == CURLHE_OK && stated != nullptr &&
      stated->value != nullptr) {
    const time_t seconds = curl_getdate(stated->value, nullptr);
    if (seconds > 0) *date = static_cast<std::int64_t>(seconds);
  }
  return result;
}

int http_client::get(const std::string& url, std::vector<std::uint8_t>& bytes,
                     const std::string& expected_content_type) {
  bytes.clear();
  curl::easy_handle handle = open_transfer(_abort, url);
  if (!handle) return -1;
  char error_buffer[CURL_ERROR_SIZE] = {};
  reply_sink sink;
  sink.bytes = &bytes;
  sink.limit = max_get_bytes;
  CURL* h = handle.get();
  transfer_options options(h);
  set_common_options(options, url, &sink, &_abort, _low_speed_window.load(), error_buffer);
  options.set(CURLOPT_TIMEOUT, kGetTimeoutSeconds).set(CURLOPT_FOLLOWLOCATION, 1L);
  set_cookie_file(options, _cookie_file);
  if (!options.taken(url)) return -1;
  int result = perform(h, sink, error_buffer, url);
  if (result != 0) {
    bytes.clear();
    return result;
  }
  if (!expected_content_type.empty()) {
    // A Content-Type header that is present but empty fails the check; a
    // reply without the header passes.
    curl_header* type = nullptr;
    if (curl_easy_header(h, "Content-Type", 0, CURLH_HEADER, -1, &type) == CURLHE_OK &&
        type != nullptr) {
      std::string value = type->value != nullptr ? type->value : "";
      if (value.empty() || !has_prefix_nocase(value, expected_content_type)) result = -2;
    }
  }
  return result;
}

int http_client::post_multipart(const std::string& url,
                                std::vector<http_multipart_form_field_base*>& fields,
                                std::string& reply) {
  field_owner owner(fields);
  curl::easy_handle handle = open_transfer(_abort, url);
  if (!handle) return -1;
  CURL* h = handle.get();
  curl::mime_form form(curl_mime_init(h));
  if (!form) {
    write_error_log("cURL is not initialized");
    return -1;
  }
  for (http_multipart_form_field_base* field : fields) field->add_to_form(form.get());
  // An empty Expect header: send the body at once instead of waiting for an
  // interim 100 reply.
  curl::header_list headers = curl::make_header_list({"Expect:"});
  char error_buffer[CURL_ERROR_SIZE] = {};
  reply_sink sink;
  sink.text = &reply;
  // The reply is appended to what `reply` holds: its own bytes are capped,
  // and a failed transfer leaves nothing of its own behind.
  const std::size_t kept = reply.size();
  sink.limit = kept + max_reply_bytes;
  transfer_options options(h);
  set_common_options(options, url, &sink, &_abort, _low_speed_window.load(), error_buffer);
  // A form goes to the service alone: a redirect (which would send the
  // form on to wherever the reply names) fails the upload.
  options.set(CURLOPT_TIMEOUT, kMultipartTimeoutSeconds).set(CURLOPT_FOLLOWLOCATION, 0L);
  set_cookie_file(options, _cookie_file);
  options.set(CURLOPT_HTTPHEADER, headers.get()).set(CURLOPT_MIMEPOST, form.get());
  int result = options.taken(url) ? perform(h, sink, error_buffer, url) : -1;
  if (result != 0) reply.resize(kept);
  // The handle goes before the form and the form before the fields whose
  // streams it reads.
  handle.reset();
  form.reset();
  return result;
}

std::string http_client::escape(const std::string& text) {
  curl::easy_handle handle(curl_easy_init());
  if (!handle) return std::string();
  curl::curl_string escaped(
      curl_easy_escape(handle.get(), text.data(), static_cast<int>(text.size())));
  return escaped ? std::string(escaped.get()) : std::string();
}

std::string http_client::unescape(const std::string& text) {
  curl::easy_handle handle(curl_easy_init());
  if (!handle) return std::string();
  int length = 0;
  curl::curl_string decoded(
      curl_easy_unescape(handle.get(), text.data(), static_cast<int>(text.size()), &length));
  return decoded ? std::string(decoded.get(), static_cast<std::size_t>(length)) : std::string();
}

}  // namespace core2
