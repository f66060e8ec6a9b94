/*
 * Takes Windows device ids apart by fixed prefixes and positions and keeps the results as narrow
 * strings and numbers. The two id setters store the raw id first and then parse it, so an id that
 * does not parse is still kept. Copying relies on this: it hands the stored ids to the setters
 * again instead of copying the parsed values. Parse failures are printed and do not throw.
 */
#include "synchronization/usb_device.h"

#include <iostream>

#include "utils/assertion.h"

namespace {

// Windows ids are ASCII; each character is kept by its low byte.
std::string narrow(const std::wstring& text) {
  // A character above 0xFF loses its upper bits: 0x20AC becomes the byte 0xAC.
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

// Gives 0 to 15, with letters in either case (L'b' is 1 + 10 = 11), and -1 for other characters.
int hex_digit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// Four hexadecimal digits, or -1 (reported) when one is not a digit.
int parse_hex4(const std::wstring& text) {
  // Each digit shifts the value by one hexadecimal place: "1A2B" goes through 1, 26 and 418 to
  // 6699.
  int value = 0;
  for (wchar_t c : text) {
    const int digit = hex_digit(c);
    if (text.size() != 4 || digit < 0) {
      std::cout << "cannot hex parse string " << narrow(text) << std::endl;
      return -1;
    }
    value = value * 16 + digit;
  }
  // An empty text never enters the loop, so it is caught here and gives -1 without a report.
  return text.size() == 4 ? value : -1;
}

// `at` must not be past the end of `text`, or compare throws std::out_of_range. A text that ends
// within the prefix just compares unequal.
bool starts_with(const std::wstring& text, std::size_t at, const std::wstring& prefix) {
  return text.compare(at, prefix.size(), prefix) == 0;
}

}  // namespace

// The fields start from their defaults, and copyFrom then fills them. An id that does not parse is
// therefore reported again with each copy.
UsbDeviceWin::UsbDeviceWin(const UsbDeviceWin& other) { copyFrom(other); }

std::string UsbDeviceWin::id() const { return m_usbStorId ? narrow(*m_usbStorId) : std::string(); }

void UsbDeviceWin::copyFrom(const core2::usb_device& other) {
  // The pointer form of dynamic_cast gives null for another kind of device, which then passes on
  // only its friendly name and mount point. An id the other lacks leaves this device's own id as
  // it is.
  if (const auto* win = dynamic_cast<const UsbDeviceWin*>(&other)) {
    if (win->m_usbId) setUsbId(*win->m_usbId);
    if (win->m_usbStorId) setUsbStorId(*win->m_usbStorId);
  }
  _friendlyName = other.friendlyName();
  _mountPoint = other.mountPoint();
}

void UsbDeviceWin::setUsbId(const std::wstring& usb_id) {
  static const std::wstring vendor_prefix = L"USB\\VID_";
  static const std::wstring product_prefix = L"&PID_";
  m_usbId = usb_id;
  const char* missing = nullptr;
  if (!starts_with(usb_id, 0, vendor_prefix)) {
    missing = " [vendor]";
  } else {
    const std::size_t at = vendor_prefix.size();
    // The prefix takes 8 characters, so the vendor digits are at 8 to 11 and "&PID_" is expected
    // at 12. An id that ends early gives a shorter piece, which parse_hex4 turns into -1.
    _vendorNumber = parse_hex4(usb_id.substr(at, 4));
    const std::size_t product = at + 4;
    // The length is tested first because starts_with needs a position inside the text:
    // "USB\VID_12" has 10 characters, fewer than 16, and counts as missing its product.
    if (usb_id.size() >= product + 4 && starts_with(usb_id, product, product_prefix))
      _productNumber = parse_hex4(usb_id.substr(product + product_prefix.size(), 4));
    else
      missing = " [product]";
  }
  if (missing != nullptr)
    std::cout << "UsbDeviceWin::setUsbId"
              << "Cannot parse usbId with value " << narrow(usb_id) << missing << std::endl;
}

bool UsbDeviceWin::setUsbStorId(const std::wstring& usb_stor_id) {
  static const std::wstring prefixes[] = {L"USBSTOR\\DISK&VEN_",
                                          L"STORAGE\\VOLUME\\_??_USBSTOR#DISK&VEN_"};
  static const std::wstring separator = L"&PROD_";
  m_usbStorId = usb_stor_id;
  // With "USBSTOR\DISK&VEN_XY&PROD_STICK&REV_1" the vendor starts at 17 and ends at the '&' at 19,
  // and the product runs from 25 to the '&' at 30, giving "XY" and "STICK".
  for (const std::wstring& prefix : prefixes) {
    if (!starts_with(usb_stor_id, 0, prefix)) continue;
    const std::size_t vendor_end = usb_stor_id.find(L'&', prefix.size());
    if (vendor_end == std::wstring::npos || !starts_with(usb_stor_id, vendor_end, separator))
      continue;
    const std::size_t product = vendor_end + separator.size();
    const std::size_t product_end = usb_stor_id.find(L'&', product);
    // The '&' after the product name is required; an id that stops at the name does not parse. The
    // names are set only after this last test, so a failed parse leaves the earlier ones in place.
    if (product_end == std::wstring::npos) continue;
    _vendorName = narrow(usb_stor_id.substr(prefix.size(), vendor_end - prefix.size()));
    _productName = narrow(usb_stor_id.substr(product, product_end - product));
    return true;
  }
  std::cout << "UsbDeviceWin::setUsbStorId"
            << "Cannot parse usbStorId with value " << narrow(usb_stor_id) << std::endl;
  return false;
}

void UsbDeviceWin::setFriendlyName(const std::wstring& name) { _friendlyName = narrow(name); }

void UsbDeviceWin::setMountPoint(wchar_t letter) {
  // The explicit ranges admit ASCII letters only, so the cast to char below loses nothing. The
  // case is kept: L'e' gives "e:\".
  const bool is_letter = (letter >= L'a' && letter <= L'z') || (letter >= L'A' && letter <= L'Z');
  if (!is_letter) {
    std::cout << "ERROR: the letter is not a letter" << std::endl;
    return;
  }
  _mountPoint = std::string(1, static_cast<char>(letter)) + ":\\";
}

void UsbDeviceWin::dump() const {
  int filled = 0;
  std::cout << "device {" << std::endl;
  // Prints one field and counts it, so the total below matches the lines written. A number counts
  // as filled unless it is -1, so 0 is shown.
  auto line = [&](const char* label, const std::string& value) {
    std::cout << label << value << std::endl;
    ++filled;
  };
  if (!_friendlyName.empty()) line("    1.friendlyName:  ", _friendlyName);
  if (m_usbId) line("    2.m_usbId:       ", narrow(*m_usbId));
  if (m_usbStorId) line("    3.m_usbStorId:   ", narrow(*m_usbStorId));
  if (!_vendorName.empty()) line("    4.vendorName:    ", _vendorName);
  if (!_productName.empty()) line("    5.productName:   ", _productName);
  if (!_mountPoint.empty()) line("    6.mountPoint:    ", _mountPoint);
  if (_vendorNumber != -1) line("    7.vendorNumber:  ", std::to_string(_vendorNumber));
  if (_productNumber != -1) line("    8.productNumber: ", std::to_string(_productNumber));
  std::cout << "    <filled fields>:    " << filled << "/8" << std::endl;
  std::cout << "}" << std::endl;
}
