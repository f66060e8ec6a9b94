// The fields of a multipart form POST (http_client::post_multipart): a text
// field, a binary field sent as a file part, and a file field whose content
// is read from a file on disk while the form is sent. File parts carry the
// file name "file" and libcurl's default binary content type.
//
// A field is built, filled and handed to post_multipart, which adds it to
// the form, sends the form and deletes it. One field belongs to one thread
// at a time.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_HTTP_MULTIPART_FORM_FIELD_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_HTTP_MULTIPART_FORM_FIELD_H_

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct curl_mime;

namespace core2 {

class http_multipart_form_field_base {
 public:
  virtual ~http_multipart_form_field_base();

  // Appends this field as one part to `form`. A field that cannot be added
  // writes an error line and adds nothing; the form goes out without it.
  virtual void add_to_form(curl_mime* form) = 0;

  const std::string& name() const { return _name; }
  void set_name(std::string name) { _name = std::move(name); }

 private:
  std::string _name;
};

class http_multipart_form_field_string : public http_multipart_form_field_base {
 public:
  void add_to_form(curl_mime* form) override;

  void set_value(std::string value) { _value = std::move(value); }

 private:
  std::string _value;
};

class http_multipart_form_field_binary : public http_multipart_form_field_base {
 public:
  void add_to_form(curl_mime* form) override;

  void set_data(std::vector<std::uint8_t> data) { _data = std::move(data); }

 private:
  std::vector<std::uint8_t> _data;
};

class http_multipart_form_field_file : public http_multipart_form_field_base {
 public:
  // Opens the file; its bytes are read while the form is sent, so the field
  // must live until the transfer has ended (post_multipart sees to that).
  void add_to_form(curl_mime* form) override;

  // The file's path, UTF-8.
  void set_file_name(std::string file_name) { _file_name = std::move(file_name); }

 private:
  std::string _file_name;
  std::ifstream _stream;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_HTTP_MULTIPART_FORM_FIELD_H_
