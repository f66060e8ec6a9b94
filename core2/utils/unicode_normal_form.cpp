/*
 * Both conversions share one function that hands back a plain copy of its input whenever there is
 * nothing to change or ICU reports an error, so a caller gets a text in every case and learns of
 * no failure. The comparison converts both sides and compares the resulting bytes.
 */
#include "utils/unicode_normal_form.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <algorithm>

namespace core2 {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string normalized(std::string_view text, bool composed) {
  if (is_ascii(text)) return std::string(text);
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* form =
      composed ? icu::Normalizer2::getNFCInstance(error) : icu::Normalizer2::getNFDInstance(error);
  if (U_FAILURE(error) || form == nullptr) return std::string(text);
  const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
  if (form->isNormalizedUTF8(piece, error) && U_SUCCESS(error)) return std::string(text);
  // The check above may have left a failure code, and ICU functions do nothing when they are
  // entered with one.
  error = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
  form->normalizeUTF8(0, piece, sink, nullptr, error);
  return U_SUCCESS(error) ? out : std::string(text);
}

}  // namespace

std::string utf8_nfc(std::string_view text) { return normalized(text, true); }

std::string utf8_nfd(std::string_view text) { return normalized(text, false); }

bool same_nfc(std::string_view a, std::string_view b) {
  // Byte-equal texts need no conversion.
  return a == b || utf8_nfc(a) == utf8_nfc(b);
}

}  // namespace core2
