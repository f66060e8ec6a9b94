// RAII owners of libcurl's C handles, one per kind: the easy handle of a
// transfer, a header list, a MIME form and a string that libcurl allocated.
// For the HTTP client's own use.
#ifndef HARMOVANTA_CORE2_WEB_CLIENT_CURL_HANDLES_H_
#define HARMOVANTA_CORE2_WEB_CLIENT_CURL_HANDLES_H_

#include <curl/curl.h>

#include <memory>

namespace core2 {
namespace curl {

struct easy_cleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct slist_free {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct mime_free {
  void operator()(curl_mime* form) const { curl_mime_free(form); }
};
struct string_free {
  void operator()(char* text) const { curl_free(text); }
};

using easy_handle = std::unique_ptr<CURL, easy_cleanup>;
using header_list = std::unique_ptr<curl_slist, slist_free>;
using mime_form = std::unique_ptr<curl_mime, mime_free>;
using curl_string = std::unique_ptr<char, string_free>;

// A list of the given header lines; null when libcurl runs out of memory.
inline header_list make_header_list(std::initializer_list<const char*> lines) {
  curl_slist* list = nullptr;
  for (const char* line : lines) {
    curl_slist* longer = curl_slist_append(list, line);
    if (longer == nullptr) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = longer;
  }
  return header_list(list);
}

}  // namespace curl
}  // namespace core2

#endif  // HARMOVANTA_CORE2_WEB_CLIENT_CURL_HANDLES_H_
