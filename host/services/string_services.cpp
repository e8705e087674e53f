// Categories 17 and 18: host byte strings (UTF-8) and wide strings (UTF-16).
#include <cstdio>
#include <cstring>
#include <string>

#include "core/host.h"
#include "unicode/utf.h"

namespace {

// Looks the handle up among the host's byte strings. A null handle quietly gives null, while a
// non-null one that is not found also adds one to badHandles, so the services below need only test
// the result.
HostByteStringObject* Bytes(PhByteString handle) {
  HostByteStringObject* s = CurrentHost().Objects().byteStrings.Find(handle);
  if (!s && handle) ++CurrentHost().Objects().badHandles;
  return s;
}

// The same rule for wide strings, counting into the same badHandles as Bytes.
HostWideStringObject* Wide(PhWideString handle) {
  HostWideStringObject* s = CurrentHost().Objects().wideStrings.Find(handle);
  if (!s && handle) ++CurrentHost().Objects().badHandles;
  return s;
}

// A u16string must not be built from a null pointer, so null becomes the empty text.
std::u16string WideText(const PhWChar* text) { return text ? std::u16string(text) : std::u16string(); }

// ---- 17: byte strings

PhByteString Svc_17_0() {
  LogServiceCall(17, 0);
  return reinterpret_cast<PhByteString>(CurrentHost().Objects().byteStrings.Create());
}

// A negative length means that chars ends with a zero. Otherwise exactly length bytes are taken,
// zeros included. With null chars the length is ignored and the new string stays empty.
PhByteString Svc_17_2(const char* chars, int length) {
  LogServiceCall(17, 2, chars, length);
  HostByteStringObject* s = CurrentHost().Objects().byteStrings.Create();
  if (chars) s->bytes.assign(chars, length < 0 ? std::strlen(chars) : static_cast<size_t>(length));
  return reinterpret_cast<PhByteString>(s);
}

// Only the capacity grows: with 10 bytes held and an extra of 90, room for 100 is reserved and the
// size stays 10.
void Svc_17_3(PhByteString handle, size_t extra) {
  LogServiceCall(17, 3, handle, extra);
  if (HostByteStringObject* s = Bytes(handle)) s->bytes.reserve(s->bytes.size() + extra);
}

void Svc_17_4(PhByteString out, const PhWChar* text) {
  LogServiceCall(17, 4, out, text);
  if (HostByteStringObject* s = Bytes(out)) s->bytes = unicode::Utf16ToUtf8(WideText(text));
}

void Svc_17_5(PhByteString out, PhWideString in) {
  LogServiceCall(17, 5, out, in);
  // Both handles are looked up before either is tested, so two unknown ones are both counted. The
  // output keeps its old bytes unless both are found.
  HostByteStringObject* s = Bytes(out);
  HostWideStringObject* w = Wide(in);
  if (s && w) s->bytes = unicode::Utf16ToUtf8(w->text);
}

void Svc_17_6(PhByteString handle) {
  LogServiceCall(17, 6, handle);
  if (!CurrentHost().Objects().byteStrings.Release(handle) && handle) ++CurrentHost().Objects().badHandles;
}

// Counts bytes, not characters: "é" is two bytes in UTF-8 and gives 2.
size_t Svc_17_7(PhByteString handle) {
  LogServiceCall(17, 7, handle);
  HostByteStringObject* s = Bytes(handle);
  return s ? s->bytes.size() : 0;
}

// A null or unknown handle reads as empty and gives 1, in line with the size 0 from Svc_17_7.
int Svc_17_8(PhByteString handle) {
  LogServiceCall(17, 8, handle);
  HostByteStringObject* s = Bytes(handle);
  return !s || s->bytes.empty();
}

int Svc_17_9(PhByteString a, PhByteString b) {
  LogServiceCall(17, 9, a, b);
  HostByteStringObject* x = Bytes(a);
  HostByteStringObject* y = Bytes(b);
  // A string that is not found compares as an empty one. compare promises only a sign, so the
  // result is reduced to -1, 0 or 1: "ab" against "abc" gives -1.
  int order = (x ? x->bytes : std::string()).compare(y ? y->bytes : std::string());
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Null text empties the string here, whereas Svc_17_14 and Svc_17_15 leave it unchanged on null.
void Svc_17_13(PhByteString handle, const char* text) {
  LogServiceCall(17, 13, handle, text);
  if (HostByteStringObject* s = Bytes(handle)) s->bytes = text ? text : "";
}

// Takes length bytes as they are, so zeros can be appended; Svc_17_15 stops at the first zero.
void Svc_17_14(PhByteString handle, const void* data, size_t length) {
  LogServiceCall(17, 14, handle, data, length);
  HostByteStringObject* s = Bytes(handle);
  if (s && data) s->bytes.append(static_cast<const char*>(data), length);
}

void Svc_17_15(PhByteString handle, const char* text) {
  LogServiceCall(17, 15, handle, text);
  HostByteStringObject* s = Bytes(handle);
  if (s && text) s->bytes += text;
}

// The pointer leads into the string's own storage. It holds only until the string is next changed
// or released, so a caller that needs the text longer must copy it.
const char* Svc_17_42(PhByteString handle) {
  LogServiceCall(17, 42, handle);
  HostByteStringObject* s = Bytes(handle);
  return s ? s->bytes.c_str() : nullptr;
}

// The result tells only whether both handles were found; on 0 the output string is unchanged.
int Svc_17_43(PhByteString in, PhWideString out) {
  LogServiceCall(17, 43, in, out);
  HostByteStringObject* s = Bytes(in);
  HostWideStringObject* w = Wide(out);
  if (!s || !w) return 0;
  w->text = unicode::Utf8ToUtf16(s->bytes);
  return 1;
}

// ---- 18: wide strings

PhWideString Svc_18_0() {
  LogServiceCall(18, 0);
  return reinterpret_cast<PhWideString>(CurrentHost().Objects().wideStrings.Create());
}

// The length counts UTF-16 units, so a character outside the basic plane counts as two. Negative
// length and null chars work as in Svc_17_2.
PhWideString Svc_18_2(const PhWChar* chars, int length) {
  LogServiceCall(18, 2, chars, length);
  HostWideStringObject* w = CurrentHost().Objects().wideStrings.Create();
  if (chars) w->text.assign(chars, length < 0 ? std::char_traits<char16_t>::length(chars) : size_t(length));
  return reinterpret_cast<PhWideString>(w);
}

void Svc_18_3(PhWideString handle) {
  LogServiceCall(18, 3, handle);
  if (!CurrentHost().Objects().wideStrings.Release(handle) && handle) ++CurrentHost().Objects().badHandles;
}

void Svc_18_11(PhWideString handle, const PhWChar* text) {
  LogServiceCall(18, 11, handle, text);
  if (HostWideStringObject* w = Wide(handle)) w->text = WideText(text);
}

// One printf conversion starting at format[i] ('%'): its length, and
// its conversion character (0 when the text is cut short).
size_t ScanConversion(std::u16string_view format, size_t i, char16_t& conversion) {
  // Walks flags, width, precision and length letters in printf's order. For "%-5.2ld" j passes
  // "-", "5", ".2" and "l", stops at "d", and the length returned is 7.
  size_t j = i + 1;
  while (j < format.size() && std::u16string_view(u"-+ #0").find(format[j]) != std::u16string_view::npos) ++j;
  while (j < format.size() && format[j] >= u'0' && format[j] <= u'9') ++j;
  if (j < format.size() && format[j] == u'.') {
    ++j;
    while (j < format.size() && format[j] >= u'0' && format[j] <= u'9') ++j;
  }
  while (j < format.size() && (format[j] == u'l' || format[j] == u'h')) ++j;
  // For a format ending in "%5" nothing follows the width: the conversion is 0 and the length is
  // 2, which keeps the caller's index within the format.
  conversion = j < format.size() ? format[j] : 0;
  return (j < format.size() ? j + 1 : j) - i;
}

// Formats `format` with at most one argument: `number` for the first integer
// conversion (when `text` is null), or `text` for the first %s. Every other
// conversion is copied as it stands, so no conversion reads a missing argument.
std::u16string FormatOne(const PhWChar* formatChars, int number, const PhWChar* text) {
  std::u16string_view format = formatChars ? formatChars : u"";
  std::u16string out;
  // Set once the argument has been placed: "%d of %d" with 3 gives "3 of %d".
  bool used = false;
  for (size_t i = 0; i < format.size();) {
    if (format[i] != u'%') {
      out += format[i++];
      continue;
    }
    char16_t conversion = 0;
    size_t length = ScanConversion(format, i, conversion);
    std::u16string_view conversionText = format.substr(i, length);
    i += length;
    // Length 2 admits only a bare "%%"; a form such as "%5%" is copied unchanged.
    if (conversion == u'%' && length == 2) {
      out += u'%';
    } else if (!used && !text && std::u16string_view(u"diuxX").find(conversion) != std::u16string_view::npos) {
      // The value passed is an int, so l and h are dropped: "%ld" becomes "%d". Left in, the l
      // would make snprintf read a long that was not passed. Flags, width and precision stay, so
      // "%05d" with 42 gives "00042".
      std::string narrow;
      for (char16_t c : conversionText)
        if (c != u'l' && c != u'h') narrow += static_cast<char>(c);
      // snprintf cuts a longer result, such as one from "%100d", to 63 characters and a
      // terminator.
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, narrow.c_str(), number);
      out += unicode::Utf8ToUtf16(buffer);
      used = true;
    } else if (!used && text && conversion == u's' && length == 2) {
      // The text goes straight to the output and is not scanned again, so percent signs in it stay
      // literal.
      out += text;
      used = true;
    } else {
      out += conversionText;
    }
  }
  return out;
}

void Svc_18_19(PhWideString out, const PhWChar* format, int value) {
  LogServiceCall(18, 19, out, format, value);
  if (HostWideStringObject* w = Wide(out)) w->text = FormatOne(format, value, nullptr);
}

void Svc_18_20(PhWideString out, const PhWChar* format, const PhWChar* text) {
  LogServiceCall(18, 20, out, format, text);
  // Null text must become an empty string, because FormatOne takes null as the sign for number
  // mode and would then turn "%d" into "0".
  if (HostWideStringObject* w = Wide(out)) w->text = FormatOne(format, 0, text ? text : u"");
}

void Svc_18_40(PhWideString in, PhByteString out) {
  LogServiceCall(18, 40, in, out);
  HostWideStringObject* w = Wide(in);
  HostByteStringObject* s = Bytes(out);
  if (w && s) s->bytes = unicode::Utf16ToUtf8(w->text);
}

const PhWChar* Svc_18_42(PhWideString handle) {
  LogServiceCall(18, 42, handle);
  HostWideStringObject* w = Wide(handle);
  return w ? w->text.c_str() : nullptr;
}

// The same conversion as Svc_17_43, but with the output first and no result to tell whether it
// took place.
void Svc_18_45(PhWideString out, PhByteString in) {
  LogServiceCall(18, 45, out, in);
  HostWideStringObject* w = Wide(out);
  HostByteStringObject* s = Bytes(in);
  if (w && s) w->text = unicode::Utf8ToUtf16(s->bytes);
}

// A handle that is not found and null text both compare as empty text.
int Svc_18_46(PhWideString a, const PhWChar* b) {
  LogServiceCall(18, 46, a, b);
  HostWideStringObject* w = Wide(a);
  return unicode::CompareIgnoringCase(w ? w->text : std::u16string(), WideText(b));
}

}  // namespace

// The numbers given here are repeated in each function's LogServiceCall and in its PhSvc type, so
// a new or renumbered service must change in all these places.
void RegisterStringServices(ServiceTable& t) {
  t.Add<PhSvc_17_0>(17, 0, &Svc_17_0);
  t.Add<PhSvc_17_2>(17, 2, &Svc_17_2);
  t.Add<PhSvc_17_3>(17, 3, &Svc_17_3);
  t.Add<PhSvc_17_4>(17, 4, &Svc_17_4);
  t.Add<PhSvc_17_5>(17, 5, &Svc_17_5);
  t.Add<PhSvc_17_6>(17, 6, &Svc_17_6);
  t.Add<PhSvc_17_7>(17, 7, &Svc_17_7);
  t.Add<PhSvc_17_8>(17, 8, &Svc_17_8);
  t.Add<PhSvc_17_9>(17, 9, &Svc_17_9);
  t.Add<PhSvc_17_13>(17, 13, &Svc_17_13);
  t.Add<PhSvc_17_14>(17, 14, &Svc_17_14);
  t.Add<PhSvc_17_15>(17, 15, &Svc_17_15);
  t.Add<PhSvc_17_42>(17, 42, &Svc_17_42);
  t.Add<PhSvc_17_43>(17, 43, &Svc_17_43);
  t.Add<PhSvc_18_0>(18, 0, &Svc_18_0);
  t.Add<PhSvc_18_2>(18, 2, &Svc_18_2);
  t.Add<PhSvc_18_3>(18, 3, &Svc_18_3);
  t.Add<PhSvc_18_11>(18, 11, &Svc_18_11);
  t.Add<PhSvc_18_19>(18, 19, &Svc_18_19);
  t.Add<PhSvc_18_20>(18, 20, &Svc_18_20);
  t.Add<PhSvc_18_40>(18, 40, &Svc_18_40);
  t.Add<PhSvc_18_42>(18, 42, &Svc_18_42);
  t.Add<PhSvc_18_45>(18, 45, &Svc_18_45);
  t.Add<PhSvc_18_46>(18, 46, &Svc_18_46);
}
