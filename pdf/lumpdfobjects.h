// The value objects a PDF file is made of (booleans, integers, names, strings,
// arrays, dictionaries, streams) and the numbered-object entry TPDFXRef.
// Every object writes itself by appending bytes to a std::string; the string's
// length is the file position, which the cross-reference table records.
//
// Ownership: arrays and dictionaries own their items; a stream owns its items
// unless it was created for page contents (the page owns those). Objects keep
// a plain pointer to their document, which outlives them.
//
// Serialised forms (every line of a dictionary ends in CR LF):
//   boolean     true | false          reference   N 0 R
//   integer     decimal               name        /Name (bytes <= 32, > 126 and
//   string      (text) or <FEFF...>                the delimiters as #XX)
//   hex string  <hex>                 array       [a b c]
//   dictionary  <<CRLF /Key valueCRLF ... >>      xref line  oooooooooo 00000 nCRLF
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/lumpdftypes.h"

namespace lum::pdf {

class TPDFDocument;

class TPDFObject {
 public:
  // Counts the object in the document's statistics when a document is given.
  explicit TPDFObject(TPDFDocument* document);
  virtual ~TPDFObject() = default;
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;
  // Appends the object's serialised form; the base writes nothing.
  virtual void Write(std::string& out);
  // True for a drawn image (TPDFImage): a page with one needs an XObject
  // dictionary. A virtual answer is cheaper than a dynamic_cast per object.
  virtual bool IsImage() const { return false; }
  // True for a Q that brings back an older graphics state.
  virtual bool RestoresState() const { return false; }
};

class TPDFDocumentObject : public TPDFObject {
 public:
  explicit TPDFDocumentObject(TPDFDocument* document);
  TPDFDocument* Document() const { return FDocument; }
  TPDFLineCapStyle LineCapStyle() const { return FLineCapStyle; }
  // Writes "<cap> J" and "<w> w" lines when the width differs from the last
  // one written into the current stream.
  void SetWidth(float width, std::string& out);

 protected:
  TPDFDocument* FDocument;
  TPDFLineCapStyle FLineCapStyle;
};

class TPDFBoolean : public TPDFDocumentObject {
 public:
  TPDFBoolean(TPDFDocument* document, bool value) : TPDFDocumentObject(document), FValue(value) {}
  void Write(std::string& out) override;
  bool Value() const { return FValue; }

 private:
  bool FValue;
};

class TPDFInteger : public TPDFDocumentObject {
 public:
  TPDFInteger(TPDFDocument* document, int64_t value) : TPDFDocumentObject(document), FInt(value) {}
  void Write(std::string& out) override;
  int64_t Value() const { return FInt; }
  void SetValue(int64_t v) { FInt = v; }
  void Inc() { ++FInt; }

 private:
  int64_t FInt;
};

class TPDFReference : public TPDFDocumentObject {
 public:
  TPDFReference(TPDFDocument* document, int32_t value)
      : TPDFDocumentObject(document), FValue(value) {}
  void Write(std::string& out) override;
  int32_t Value() const { return FValue; }

 private:
  int32_t FValue;
};

class TPDFName : public TPDFDocumentObject {
 public:
  TPDFName(TPDFDocument* document, std::string name, bool mustEscape = true)
      : TPDFDocumentObject(document), FName(std::move(name)), FMustEscape(mustEscape) {}
  void Write(std::string& out) override;
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
  bool FMustEscape;
};

class TPDFAbstractString : public TPDFDocumentObject {
 public:
  using TPDFDocumentObject::TPDFDocumentObject;
};

// How a literal string's UTF-8 text reaches the 8-bit file.
enum TPDFStringEncoding {
  // A PDF text string: plain bytes when ASCII, else UTF-16BE with a byte-order
  // mark (information entries, outline titles).
  seTextString,
  // Windows-1252, the WinAnsiEncoding that standard fonts declare; characters
  // outside it become '?'.
  seWinAnsi,
  // The bytes unchanged (link targets).
  seBytes
};

class TPDFString : public TPDFAbstractString {
 public:
  TPDFString(TPDFDocument* document, std::string text, TPDFStringEncoding enc = seTextString);
  void Write(std::string& out) override;
  // The text with "\", "(" and ")" escaped (as stored at creation).
  const std::string& Value() const { return FValue; }
  // The text as given.
  const std::string& Text() const { return FText; }
  TPDFStringEncoding Encoding() const { return FEncoding; }

 private:
  std::string FText;
  std::string FValue;
  TPDFStringEncoding FEncoding;
};

// Text in an embedded font: written as the glyph ids of its characters.
class TPDFUTF8String : public TPDFAbstractString {
 public:
  TPDFUTF8String(TPDFDocument* document, std::string text, int32_t fontIndex)
      : TPDFAbstractString(document), FValue(std::move(text)), FFontIndex(fontIndex) {}
  void Write(std::string& out) override;
  const std::string& Value() const { return FValue; }
  int32_t FontIndex() const { return FFontIndex; }

 private:
  std::string FValue;
  int32_t FFontIndex;
};

// Text written as is, without delimiters (operators, free-form array values).
class TPDFFreeFormString : public TPDFAbstractString {
 public:
  TPDFFreeFormString(TPDFDocument* document, std::string text)
      : TPDFAbstractString(document), FValue(std::move(text)) {}
  void Write(std::string& out) override;
  const std::string& Value() const { return FValue; }

 private:
  std::string FValue;
};

class TPDFRawHexString : public TPDFDocumentObject {
 public:
  TPDFRawHexString(TPDFDocument* document, std::string hex)
      : TPDFDocumentObject(document), FValue(std::move(hex)) {}
  void Write(std::string& out) override;
  const std::string& Value() const { return FValue; }

 private:
  std::string FValue;
};

class TPDFArray : public TPDFDocumentObject {
 public:
  using TPDFDocumentObject::TPDFDocumentObject;
  void Write(std::string& out) override;
  // Takes ownership; returns the item.
  TPDFObject* AddItem(std::unique_ptr<TPDFObject> item);
  // Space-separated integers become integer items; EPDF on a non-integer.
  void AddIntArray(std::string_view text);
  void AddFreeFormArrayValues(std::string text);
  size_t Count() const { return FItems.size(); }
  TPDFObject* Item(size_t i) const { return FItems.at(i).get(); }

 private:
  std::vector<std::unique_ptr<TPDFObject>> FItems;
};

// A sequence of content objects written one after another, or the final
// bytes of a content stream encoded earlier (see SetEncoded).
class TPDFStream : public TPDFDocumentObject {
 public:
  TPDFStream(TPDFDocument* document, bool ownsItems)
      : TPDFDocumentObject(document), FOwnsItems(ownsItems) {}
  void Write(std::string& out) override;
  // The stream's data is these bytes as they are (Flate data when
  // `deflated`), written in place of the items and never compressed again.
  // The bytes stay with the caller and must outlive the stream.
  void SetEncoded(const std::string* bytes, bool deflated) {
    FEncoded = bytes;
    FEncodedDeflated = deflated;
  }
  const std::string* Encoded() const { return FEncoded; }
  bool EncodedDeflated() const { return FEncodedDeflated; }
  // Owned streams take ownership; non-owning streams only refer to it.
  void AddItem(TPDFObject* item);
  void AddItem(std::unique_ptr<TPDFObject> item);
  size_t Count() const { return FItems.size(); }
  TPDFObject* Item(size_t i) const { return FItems.at(i); }
  bool CompressionProhibited() const { return FCompressionProhibited; }
  void SetCompressionProhibited(bool v) { FCompressionProhibited = v; }
  bool OwnsItems() const { return FOwnsItems; }

 private:
  std::vector<TPDFObject*> FItems;
  std::vector<std::unique_ptr<TPDFObject>> FOwned;
  bool FOwnsItems;
  bool FCompressionProhibited = false;
  const std::string* FEncoded = nullptr;
  bool FEncodedDeflated = false;
};

// Raw bytes (an ICC profile, a font program).
class TPDFMemoryStream : public TPDFDocumentObject {
 public:
  TPDFMemoryStream(TPDFDocument* document, std::string bytes)
      : TPDFDocumentObject(document), FBuffer(std::move(bytes)) {}
  void Write(std::string& out) override { out += FBuffer; }
  const std::string& Buffer() const { return FBuffer; }

 private:
  std::string FBuffer;
};

class TPDFDictionaryItem : public TPDFDocumentObject {
 public:
  TPDFDictionaryItem(TPDFDocument* document, std::string key, std::unique_ptr<TPDFObject> value);
  void Write(std::string& out) override;
  TPDFName& Key() { return FKey; }
  const std::string& KeyName() const { return FKey.Name(); }
  TPDFObject* Value() const { return FObj.get(); }
  void SetValue(std::unique_ptr<TPDFObject> v) { FObj = std::move(v); }

 private:
  TPDFName FKey;
  std::unique_ptr<TPDFObject> FObj;
};

class TPDFDictionary : public TPDFDocumentObject {
 public:
  using TPDFDocumentObject::TPDFDocumentObject;
  // The plain form: "<<", the entries, ">>" (no stream data).
  void Write(std::string& out) override;
  // With objectNumber >= 0 also appends the image or font data that belongs
  // to this numbered object (see the implementation for the three cases).
  void WriteDictionary(int32_t objectNumber, std::string& out);

  TPDFDictionaryItem* AddElement(std::string key, std::unique_ptr<TPDFObject> value);
  TPDFDictionaryItem* AddName(std::string key, std::string name, bool mustEscape = true);
  TPDFDictionaryItem* AddInteger(std::string key, int64_t value);
  TPDFDictionaryItem* AddReference(std::string key, int32_t objectNumber);
  TPDFDictionaryItem* AddString(std::string key, std::string text,
                                TPDFStringEncoding enc = seTextString);
  // Replaces the value of the first entry with this key, or appends one.
  TPDFDictionaryItem* SetElement(const std::string& key, std::unique_ptr<TPDFObject> value);
  // Removes every entry with this key.
  void RemoveElements(const std::string& key);

  size_t ElementCount() const { return FElements.size(); }
  TPDFDictionaryItem* Element(size_t i) const { return FElements.at(i).get(); }
  TPDFDictionaryItem* LastElement() const {
    return FElements.empty() ? nullptr : FElements.back().get();
  }
  int IndexOfKey(std::string_view key) const;
  TPDFDictionaryItem* FindElement(std::string_view key) const;
  TPDFObject* FindValue(std::string_view key) const;
  // EPDF "Error: Dictionary element \"%s\" not found." when missing.
  TPDFDictionaryItem* ElementByName(std::string_view key) const;
  TPDFObject* ValueByName(std::string_view key) const;
  // The nested dictionary or array stored under key; EPDF as above when the
  // key is missing or holds another type.
  TPDFDictionary& DictionaryByName(std::string_view key) const;
  TPDFArray& ArrayByName(std::string_view key) const;
  TPDFInteger& IntegerByName(std::string_view key) const;

 private:
  std::vector<std::unique_ptr<TPDFDictionaryItem>> FElements;
};

// One numbered object: always a dictionary, optionally a stream.
class TPDFXRef : public TPDFDocumentObject {
 public:
  explicit TPDFXRef(TPDFDocument* document);
  // The cross-reference line of this object.
  void Write(std::string& out) override;
  int64_t Offset() const { return FOffset; }
  void SetOffset(int64_t v) { FOffset = v; }
  TPDFDictionary& Dict() { return *FDict; }
  TPDFStream* Stream() const { return FStream.get(); }
  void SetStream(std::unique_ptr<TPDFStream> s) { FStream = std::move(s); }

 private:
  int64_t FOffset = 0;
  std::unique_ptr<TPDFDictionary> FDict;
  std::unique_ptr<TPDFStream> FStream;
};

}  // namespace lum::pdf
