/*
 * Turns the PDF value objects into bytes: each Write appends its serialised form to one growing
 * output string, and containers call Write on their children in stored order. Strings choose
 * between literal, hexadecimal and encrypted forms at write time, asking the document whether
 * strings are being encrypted. WriteDictionary also hands over to the document when an entry shows
 * that image or font data belongs to the object. Dictionary entries stay in a plain list searched
 * from the front, so insertion order is output order and the first of several equal keys wins a
 * lookup.
 */
#include "pdf/lumpdfobjects.h"

#include <charconv>

#include "pdf/lumpdf.h"
#include "pdf/lumpdfutil.h"

namespace lum::pdf {

namespace {

// The longest int64_t takes 20 characters with its sign, so 24 bytes are enough. to_chars adds no
// terminating zero, hence the append by pointer range.
void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// '#' is in the list because it introduces an escape itself. Bytes of multi-byte UTF-8 characters
// are above 126, so they are escaped one by one.
bool NameByteNeedsEscape(uint8_t b) {
  if (b <= 32 || b > 126) return true;
  switch (b) {
    case '#':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

// Parses the decimal number that follows a one-letter prefix ("I12").
int ParseIndexAfter(const std::string& s, size_t pos) {
  int v = 0;
  auto r = std::from_chars(s.data() + pos, s.data() + s.size(), v);
  // The whole rest of the name must be a number: an empty rest, "12x", "-1" and a value too large
  // for int all end in the exception.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 0)
    throw EPDF("Error: invalid object reference name \"%s\".", s);
  return v;
}

}  // namespace

TPDFObject::TPDFObject(TPDFDocument* document) {
  if (document) document->IncObjectCount();
}

void TPDFObject::Write(std::string&) {}

TPDFDocumentObject::TPDFDocumentObject(TPDFDocument* document)
    : TPDFObject(document),
      FDocument(document),
      FLineCapStyle(document ? document->LineCapStyle() : plcsRoundCap) {}

// The last width lives in the document, so objects that follow one another share it and a repeated
// width writes nothing. Widths are compared as formatted text, so two values that format alike
// count as equal. The cap line goes out only together with a new width. Needs a non-null document.
void TPDFDocumentObject::SetWidth(float width, std::string& out) {
  std::string s = FloatStr(width);
  s += " w";
  std::string& current = FDocument->CurrentWidth();
  if (s == current) return;
  AppendInt(out, static_cast<int>(FLineCapStyle));
  out += " J\r\n";
  out += s;
  out += "\r\n";
  current = std::move(s);
}

void TPDFBoolean::Write(std::string& out) {
  out += FValue ? "true" : "false";
}

void TPDFInteger::Write(std::string& out) {
  AppendInt(out, FInt);
}

void TPDFReference::Write(std::string& out) {
  AppendInt(out, FValue);
  out += " 0 R";
}

void TPDFName::Write(std::string& out) {
  // An empty name leaves no trace, not even the slash. Dictionaries rely on this for an entry that
  // is a bare value without a key.
  if (FName.empty()) return;
  // Font-file dictionaries carry the font number in their key ("Length1 3");
  // in the file the key is the plain Length1.
  if (FName.find("Length1") != std::string::npos) {
    out += "/Length1";
    return;
  }
  out += '/';
  // Without escaping the caller vouches that the name holds only bytes that may stand in a PDF
  // name.
  if (!FMustEscape) {
    out += FName;
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : FName) {
    auto b = static_cast<uint8_t>(c);
    // The high four bits give the first digit and the low four the second: "A B" has a space,
    // 0x20, and becomes "/A#20B".
    if (NameByteNeedsEscape(b)) {
      out += '#';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
}

TPDFString::TPDFString(TPDFDocument* document, std::string text, TPDFStringEncoding enc)
    : TPDFAbstractString(document), FText(std::move(text)), FEncoding(enc) {
  // FValue gets the escaped form once, here: "a(b)" becomes "a\(b\)". Going byte by byte is
  // correct for UTF-8, since bytes of multi-byte characters never equal these three ASCII
  // characters.
  if (FText.find_first_of("()\\") == std::string::npos) {
    FValue = FText;
    return;
  }
  FValue.reserve(FText.size() + 8);
  for (char c : FText) {
    if (c == '\\' || c == '(' || c == ')') FValue += '\\';
    FValue += c;
  }
}

namespace {

std::string HexOf(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Inverse of HexOf that also takes lower-case digits. A character that is no hex digit counts as
// 0, and a missing last digit is taken as 0, as PDF does for hex strings: "ABC" gives the bytes AB
// and C0.
std::string BytesOfHex(std::string_view hex) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
  };
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  if (hex.size() % 2) bytes += static_cast<char>(digit(hex.back()) * 16);
  return bytes;
}

// An encrypted string is written in hexadecimal: its bytes are arbitrary.
void WriteEncrypted(const TPDFDocument& document, std::string_view bytes, std::string& out) {
  out += '<';
  out += HexOf(document.Encryption()->Encrypt(bytes));
  out += '>';
}

}  // namespace

// Encryption works on the final bytes of the string, so the text is converted to its target
// encoding first. That path starts from FText, not FValue: in hexadecimal output nothing needs a
// backslash, and an escape would become part of the string.
void TPDFString::Write(std::string& out) {
  if (FDocument && FDocument->EncryptingStrings()) {
    std::string bytes;
    if (FEncoding == seTextString && !detail::IsASCII(FText))
      bytes = BytesOfHex(detail::UTF8ToUTF16BEHex(FText));
    else if (FEncoding == seWinAnsi && !detail::IsASCII(FText))
      bytes = detail::UTF8ToWinAnsi(FText);
    else
      bytes = FText;
    WriteEncrypted(*FDocument, bytes, out);
    return;
  }
  // The UTF-16 form is hexadecimal and uses the unescaped FText, while the Windows-1252 form sits
  // between parentheses and needs the escaped FValue. ASCII text and seBytes leave the switch and
  // share the literal form below.
  switch (FEncoding) {
    case seTextString:
      if (!detail::IsASCII(FText)) {
        out += '<';
        out += detail::UTF8ToUTF16BEHex(FText);
        out += '>';
        return;
      }
      break;
    case seWinAnsi:
      if (!detail::IsASCII(FValue)) {
        out += '(';
        out += detail::UTF8ToWinAnsi(FValue);
        out += ')';
        return;
      }
      break;
    case seBytes:
      break;
  }
  out += '(';
  out += FValue;
  out += ')';
}

void TPDFUTF8String::Write(std::string& out) {
  out += '(';
  FDocument->Fonts()[static_cast<size_t>(FFontIndex)].AppendGlyphCodes(FValue, out);
  out += ')';
}

void TPDFFreeFormString::Write(std::string& out) {
  out += FValue;
}

// FValue must already be hex digits, as it is copied unchanged between the angle brackets. For
// encryption it is decoded first, so that the bytes and not their digits are encrypted.
void TPDFRawHexString::Write(std::string& out) {
  if (FDocument && FDocument->EncryptingStrings()) {
    WriteEncrypted(*FDocument, BytesOfHex(FValue), out);
    return;
  }
  out += '<';
  out += FValue;
  out += '>';
}

void TPDFArray::Write(std::string& out) {
  out += '[';
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (i > 0) out += ' ';
    FItems[i]->Write(out);
  }
  out += ']';
}

TPDFObject* TPDFArray::AddItem(std::unique_ptr<TPDFObject> item) {
  FItems.push_back(std::move(item));
  return FItems.back().get();
}

// Only spaces separate numbers, and runs of them are skipped: "0 0  595 842" adds four items and
// an empty text adds none. Items before a bad token have already been added when the exception is
// thrown.
void TPDFArray::AddIntArray(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    int64_t v = 0;
    auto r = std::from_chars(text.data() + i, text.data() + j, v);
    if (r.ec != std::errc() || r.ptr != text.data() + j)
      throw EPDF("Error: \"%s\" is not a list of integers.", std::string(text));
    AddItem(std::make_unique<TPDFInteger>(FDocument, v));
    i = j;
  }
}

// The text becomes a single item, so Count grows by one however many values it holds.
void TPDFArray::AddFreeFormArrayValues(std::string text) {
  AddItem(std::make_unique<TPDFFreeFormString>(FDocument, std::move(text)));
}

void TPDFStream::Write(std::string& out) {
  if (FEncoded) {
    out += *FEncoded;
    return;
  }
  // No separator is put between items, so each must bring its own line end or space.
  for (TPDFObject* item : FItems) item->Write(out);
}

// On an owning stream the caller gives up the pointer and must not delete it. FItems keeps the
// writing order in both modes; FOwned only keeps the objects alive.
void TPDFStream::AddItem(TPDFObject* item) {
  if (FOwnsItems) FOwned.emplace_back(item);
  FItems.push_back(item);
}

void TPDFStream::AddItem(std::unique_ptr<TPDFObject> item) {
  TPDFObject* p = item.get();
  if (FOwnsItems) {
    FOwned.push_back(std::move(item));
  } else {
    // A non-owning stream cannot keep an object alive; hand such objects to
    // an owner first.
    throw EPDF("Error: a page content stream does not own its items.");
  }
  FItems.push_back(p);
}

// The key and the entry are counted objects too: with a document set, one AddInteger raises its
// object count by three.
TPDFDictionaryItem::TPDFDictionaryItem(TPDFDocument* document, std::string key,
                                       std::unique_ptr<TPDFObject> value)
    : TPDFDocumentObject(document), FKey(document, std::move(key)), FObj(std::move(value)) {}

void TPDFDictionaryItem::Write(std::string& out) {
  FKey.Write(out);
  out += ' ';
  if (FObj) FObj->Write(out);
  out += "\r\n";
}

void TPDFDictionary::Write(std::string& out) {
  // A first entry with an empty key turns the whole dictionary into that bare value, written
  // without "<<" and ">>". Later entries are then ignored.
  if (!FElements.empty() && FElements.front()->KeyName().empty()) {
    FElements.front()->Write(out);
    return;
  }
  out += "<<\r\n";
  for (auto& e : FElements) e->Write(out);
  out += ">>";
}

void TPDFDictionary::WriteDictionary(int32_t objectNumber, std::string& out) {
  if (!FElements.empty() && FElements.front()->KeyName().empty()) {
    FElements.front()->Write(out);
    return;
  }
  out += "<<\r\n";
  for (auto& e : FElements) e->Write(out);
  if (objectNumber >= 0) {
    // Image, mask and font-program objects carry their data right after the
    // dictionary; the dictionary tells which one it is.
    for (auto& e : FElements) {
      const std::string& key = e->KeyName();
      if (key == "Name") {
        auto* name = dynamic_cast<TPDFName*>(e->Value());
        if (name && !name->Name().empty()) {
          char kind = name->Name()[0];
          if (kind == 'I' || kind == 'M') {
            FDocument->WriteImageData(ParseIndexAfter(name->Name(), 1), kind == 'M', out);
            return;
          }
        }
      } else if (key.find("Length1") != std::string::npos) {
        size_t sp = key.find(' ');
        if (sp == std::string::npos) throw EPDF("Error: font file key \"%s\" has no font.", key);
        FDocument->WriteFontFileData(ParseIndexAfter(key, sp + 1), out);
        return;
      }
    }
  }
  out += ">>";
}

// Does not look for an existing key, so duplicates are possible; SetElement avoids them. The
// returned pointer survives later additions because the list holds pointers to entries.
TPDFDictionaryItem* TPDFDictionary::AddElement(std::string key, std::unique_ptr<TPDFObject> value) {
  FElements.push_back(
      std::make_unique<TPDFDictionaryItem>(FDocument, std::move(key), std::move(value)));
  return FElements.back().get();
}

TPDFDictionaryItem* TPDFDictionary::AddName(std::string key, std::string name, bool mustEscape) {
  return AddElement(std::move(key),
                    std::make_unique<TPDFName>(FDocument, std::move(name), mustEscape));
}

TPDFDictionaryItem* TPDFDictionary::AddInteger(std::string key, int64_t value) {
  return AddElement(std::move(key), std::make_unique<TPDFInteger>(FDocument, value));
}

TPDFDictionaryItem* TPDFDictionary::AddReference(std::string key, int32_t objectNumber) {
  return AddElement(std::move(key), std::make_unique<TPDFReference>(FDocument, objectNumber));
}

TPDFDictionaryItem* TPDFDictionary::AddString(std::string key, std::string text,
                                              TPDFStringEncoding enc) {
  return AddElement(std::move(key), std::make_unique<TPDFString>(FDocument, std::move(text), enc));
}

TPDFDictionaryItem* TPDFDictionary::SetElement(const std::string& key,
                                               std::unique_ptr<TPDFObject> value) {
  if (TPDFDictionaryItem* e = FindElement(key)) {
    // The old value is destroyed here, so pointers obtained earlier from FindValue for this key
    // become invalid.
    e->SetValue(std::move(value));
    return e;
  }
  return AddElement(key, std::move(value));
}

void TPDFDictionary::RemoveElements(const std::string& key) {
  std::erase_if(FElements, [&](const auto& e) { return e->KeyName() == key; });
}

int TPDFDictionary::IndexOfKey(std::string_view key) const {
  for (size_t i = 0; i < FElements.size(); ++i)
    if (FElements[i]->KeyName() == key) return static_cast<int>(i);
  return -1;
}

TPDFDictionaryItem* TPDFDictionary::FindElement(std::string_view key) const {
  int i = IndexOfKey(key);
  return i < 0 ? nullptr : FElements[static_cast<size_t>(i)].get();
}

// Null means either a missing key or an entry without a value.
TPDFObject* TPDFDictionary::FindValue(std::string_view key) const {
  TPDFDictionaryItem* e = FindElement(key);
  return e ? e->Value() : nullptr;
}

TPDFDictionaryItem* TPDFDictionary::ElementByName(std::string_view key) const {
  TPDFDictionaryItem* e = FindElement(key);
  if (!e) throw EPDF("Error: Dictionary element \"%s\" not found.", std::string(key));
  return e;
}

TPDFObject* TPDFDictionary::ValueByName(std::string_view key) const {
  return ElementByName(key)->Value();
}

TPDFDictionary& TPDFDictionary::DictionaryByName(std::string_view key) const {
  // The cast also yields null for an entry without a value, so that case ends in the same
  // exception as a wrong type.
  auto* d = dynamic_cast<TPDFDictionary*>(ValueByName(key));
  if (!d) throw EPDF("Error: Dictionary element \"%s\" not found.", std::string(key));
  return *d;
}

TPDFArray& TPDFDictionary::ArrayByName(std::string_view key) const {
  auto* a = dynamic_cast<TPDFArray*>(ValueByName(key));
  if (!a) throw EPDF("Error: Dictionary element \"%s\" not found.", std::string(key));
  return *a;
}

TPDFInteger& TPDFDictionary::IntegerByName(std::string_view key) const {
  auto* a = dynamic_cast<TPDFInteger*>(ValueByName(key));
  if (!a) throw EPDF("Error: Dictionary element \"%s\" not found.", std::string(key));
  return *a;
}

TPDFXRef::TPDFXRef(TPDFDocument* document)
    : TPDFDocumentObject(document), FDict(std::make_unique<TPDFDictionary>(document)) {}

void TPDFXRef::Write(std::string& out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, FOffset);
  size_t digits = static_cast<size_t>(r.ptr - buf);
  // Padding to ten digits makes the entry exactly 20 bytes, which PDF readers count on to find
  // entries by position: offset 1234 gives "0000001234 00000 n" and CR LF.
  if (digits < 10) out.append(10 - digits, '0');
  out.append(buf, r.ptr);
  out += " 00000 n\r\n";
}

}  // namespace lum::pdf
