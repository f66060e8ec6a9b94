#include "web_client/http_multipart_form_field.h"

#include <curl/curl.h>

#include "utils/log.h"

namespace core2 {
namespace {

// File parts are named "file" whatever the name on disk.
constexpr char kPartFileName[] = "file";

}  // namespace

http_multipart_form_field_base::~http_multipart_form_field_base() = default;

void http_multipart_form_field_string::add_to_form(curl_mime* form) {
  curl_mimepart* part = curl_mime_addpart(form);
  if (part == nullptr || curl_mime_name(part, name().c_str()) != CURLE_OK ||
      curl_mime_data(part, _value.data(), _value.size()) != CURLE_OK) {
    write_error_log("curl_formadd string failed!");
  }
}

void http_multipart_form_field_binary::add_to_form(curl_mime* form) {
  curl_mimepart* part = curl_mime_addpart(form);
  if (part == nullptr || curl_mime_name(part, name().c_str()) != CURLE_OK ||
      curl_mime_filename(part, kPartFileName) != CURLE_OK ||
      curl_mime_data(part, reinterpret_cast<const char*>(_data.data()), _data.size()) != CURLE_OK) {
    write_error_log("curl_formadd binary failed!");
  }
}

void http_multipart_form_field_file::add_to_form(curl_mime* form) {
  _stream.open(_file_name, std::ios::binary | std::ios::in);
  std::streamoff size = -1;
  if (_stream.is_open() && _stream.seekg(0, std::ios::end)) {
    size = _stream.tellg();
    _stream.seekg(0, std::ios::beg);
  }
  if (size < 0 || !_stream) {
    write_error_log("curl_formadd file failed!");
    return;
  }
  auto read = [](char* buffer, std::size_t size, std::size_t count, void* self) -> std::size_t {
    std::ifstream& in = static_cast<http_multipart_form_field_file*>(self)->_stream;
    in.read(buffer, static_cast<std::streamsize>(size * count));
    if (in.bad()) return CURL_READFUNC_ABORT;
    return static_cast<std::size_t>(in.gcount());
  };
  auto seek = [](void* self, curl_off_t offset, int origin) -> int {
    std::ifstream& in = static_cast<http_multipart_form_field_file*>(self)->_stream;
    in.clear();
    std::ios::seekdir dir = origin == SEEK_SET   ? std::ios::beg
                            : origin == SEEK_CUR ? std::ios::cur
                                                 : std::ios::end;
    return in.seekg(offset, dir) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  };
  curl_mimepart* part = curl_mime_addpart(form);
  if (part == nullptr || curl_mime_name(part, name().c_str()) != CURLE_OK ||
      curl_mime_filename(part, kPartFileName) != CURLE_OK ||
      curl_mime_data_cb(part, static_cast<curl_off_t>(size), read, seek, nullptr, this) !=
          CURLE_OK) {
    write_error_log("curl_formadd file failed!");
  }
}

}  // namespace core2
