#include "communication/http_client.h"

#include <curl/curl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <boost/filesystem.hpp>

#include "communication/curl_handles.h"
#include "utils/case_mapping.h"
#include "utils/log.h"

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

// Where a transfer's reply body goes.
struct reply_sink {
  std::string* text = nullptr;
  std::vector<std::uint8_t>* bytes = nullptr;
  // The most bytes accepted; 0: no limit.
  std::size_t limit = 0;
  bool too_large = false;
};

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<reply_sink*>(user);
  if (sink->text == nullptr && sink->bytes == nullptr) return 0;
  std::size_t n = size * count;
  std::size_t have = sink->text != nullptr ? sink->text->size() : sink->bytes->size();
  if (sink->limit != 0 && n > sink->limit - have) {
    sink->too_large = true;
    return 0;  // makes libcurl fail the transfer
  }
  if (sink->text != nullptr)
    sink->text->append(data, n);
  else
    sink->bytes->insert(sink->bytes->end(), data, data + n);
  return n;
}

int on_progress(void* abort_flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(abort_flag)->load() ? 1 : 0;
}

// The options of every transfer.
void set_common_options(CURL* handle, const std::string& url, reply_sink* sink,
                        const std::atomic<bool>* abort_flag, char* error_buffer) {
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kAllowedSchemes);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, abort_flag);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, sink);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(handle, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
}

void set_cookie_file(CURL* handle, const std::string& cookie_file) {
  if (cookie_file.empty()) return;
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, cookie_file.c_str());
  curl_easy_setopt(handle, CURLOPT_COOKIEJAR, cookie_file.c_str());
}

// A new transfer handle, or null (with an error line) when the client was
// aborted or libcurl cannot make one.
curl::easy_handle open_transfer(const std::atomic<bool>& abort_flag, const std::string& url) {
  if (abort_flag.load()) {
    write_error_log("cURL: %s on host: %s", curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK),
                    url.c_str());
    return nullptr;
  }
  curl::easy_handle handle(curl_easy_init());
  if (!handle) write_error_log("cURL is not initialized");
  return handle;
}

// Runs the transfer and turns libcurl's outcome into the client's result.
int perform(CURL* handle, const char* error_buffer, const std::string& url,
            CURLcode* outcome = nullptr) {
  CURLcode code = curl_easy_perform(handle);
  if (outcome != nullptr) *outcome = code;
  if (code == CURLE_OK) return 0;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  write_error_log("cURL: %s on host: %s",
                  error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code), url.c_str());
  return status != 0 ? static_cast<int>(status) : -1;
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
                      const std::string& body, std::string& reply) {
  return post(url, content_type, std::string(), std::string(), body, reply);
}

int http_client::post(const std::string& url, const std::string& content_type,
                      const std::string& user, const std::string& password, const std::string& body,
                      std::string& reply) {
  reply.clear();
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
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (!user.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  set_common_options(h, url, &sink, &_abort, error_buffer);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kPostTimeoutSeconds);
  return perform(h, error_buffer, url);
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
  set_common_options(h, url, &sink, &_abort, error_buffer);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kGetTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_get_bytes));
  set_cookie_file(h, _cookie_file);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  CURLcode code = CURLE_OK;
  int result = perform(h, error_buffer, url, &code);
  if (result != 0) {
    // A reply over the limit is no reply, whatever status came with it.
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) result = -1;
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
  set_common_options(h, url, &sink, &_abort, error_buffer);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kMultipartTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  set_cookie_file(h, _cookie_file);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_MIMEPOST, form.get());
  int result = perform(h, error_buffer, url);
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
